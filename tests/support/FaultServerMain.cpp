// Serves the fault routes on an ephemeral port of 127.0.0.1 for the Windows
// suite under Wine: prints the base address, then serves until SIGTERM or SIGINT.
#include "FaultServer.h"

#include <csignal>
#include <iostream>

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // before any thread starts
    Vorla::Test::TFaultServer server;
    std::cout << server.BaseUrl() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
