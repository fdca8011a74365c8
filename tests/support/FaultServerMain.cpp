// Serves the fault routes on an ephemeral port of 127.0.0.1 for the Windows
// suite under Wine: prints the base address, then serves until SIGTERM or SIGINT.
// With --tls-dir DIR it also serves HTTPS with the authority in DIR, asking every
// client for a certificate and going on without one, and prints that base address
// ("https://localhost:PORT") on a second line.
#include "FaultServer.h"
#include "TestServer.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // before any thread starts
    Vorla::Test::TFaultServer server;
    std::unique_ptr<Vorla::Test::TTestServer> asking;
    if (argc == 3 && std::strcmp(argv[1], "--tls-dir") == 0) {
        asking = std::make_unique<Vorla::Test::TTestServer>(argv[2]);
        asking->Script("GET", "/fault/ok", {200, R"({"ok":true})"});
        asking->AskForClientCertificate();
    }
    std::cout << server.BaseUrl() << std::endl;
    if (asking) std::cout << asking->BaseUrl("localhost") << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
