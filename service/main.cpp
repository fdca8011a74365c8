// vorla-service: the local stand-in for the hosted service, for development,
// demos and end-to-end tests. It listens on loopback unless told otherwise.
#include "Demo.h"
#include "Service.h"
#include "Tls.h"

#include <httplib.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

using namespace Vorla::Service;

namespace {

const char* kUsage = R"(Usage: vorla-service [options]
  --listen HOST:PORT     address to listen on (default 127.0.0.1:8787; port 0 picks one)
  --allow-remote         allow a HOST that is not a loopback address
  --db FILE              SQLite database file (default: in memory)
  --tls-dir DIR          serve HTTPS with a private authority kept in DIR (ca.pem)
  --clock "YYYY-MM-DD HH:MM"  fix the service's notion of now (UTC)
  --demo                 load demo data
  --demo-password PW     the demo people's password (default: generated and printed)
  --member OWNER:MEMBER  make MEMBER (an e-mail address) a member of OWNER's list
  --dev-endpoints        serve GET /dev/outbox with the mail sent so far
  --quiet                do not echo mail on the console
The first line printed is the base address to give the client.
)";

// Defaults match the usage text: loopback port 8787, plain HTTP, no demo data, mail echoed.
struct TArgs {
    std::string Host = "127.0.0.1";
    int Port = 8787;
    bool AllowRemote = false;
    std::string TlsDir;
    bool Demo = false;
    std::string DemoPassword;
    std::vector<std::pair<std::string, std::string>> Members;
    bool Quiet = false;
    TServiceOptions Options;
};

[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "vorla-service: " << problem << "\n" << kUsage;
    std::exit(2);
}

TArgs ParseArgs(int argc, char** argv) {
    TArgs a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument as this option's value; a trailing option with nothing
        // after it exits through Usage.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value.");
            return argv[++i];
        };
        if (arg == "--listen") {
            const std::string v = value();
            // The last colon splits, so an IPv6 host works: "[::1]:8787" gives "[::1]", trimmed to
            // "::1", and port 8787.
            const auto colon = v.rfind(':');
            if (colon == std::string::npos) Usage("--listen takes HOST:PORT.");
            a.Host = v.substr(0, colon);
            if (a.Host.size() > 2 && a.Host.front() == '[')
                a.Host = a.Host.substr(1, a.Host.size() - 2);
            try {
                a.Port = std::stoi(v.substr(colon + 1));
            } catch (...) {
                Usage("--listen takes HOST:PORT.");
            }
        } else if (arg == "--allow-remote") {
            a.AllowRemote = true;
        } else if (arg == "--db") {
            a.Options.DbFile = value();
        } else if (arg == "--tls-dir") {
            a.TlsDir = value();
        } else if (arg == "--clock") {
            const std::string v = value();
            a.Options.Clock = ParseClock(v);
            if (!a.Options.Clock) Usage("--clock takes \"YYYY-MM-DD HH:MM\".");
        } else if (arg == "--demo") {
            a.Demo = true;
        } else if (arg == "--demo-password") {
            a.DemoPassword = value();
        } else if (arg == "--member") {
            const std::string v = value();
            // The first colon splits, so the owner address cannot contain a colon while the member
            // part may.
            const auto colon = v.find(':');
            if (colon == std::string::npos) Usage("--member takes OWNER:MEMBER.");
            a.Members.emplace_back(v.substr(0, colon), v.substr(colon + 1));
        } else if (arg == "--dev-endpoints") {
            a.Options.DevEndpoints = true;
        } else if (arg == "--quiet") {
            a.Quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            Usage("unknown option " + arg);
        }
    }
    const bool loopback = a.Host == "127.0.0.1" || a.Host == "localhost" || a.Host == "::1" ||
                          a.Host.rfind("127.", 0) == 0;
    if (!loopback && !a.AllowRemote)
        Usage("it listens on loopback only unless --allow-remote is given.");
    return a;
}

std::string RandomPassword() {
    // 32 symbols, lacking l, o, 0 and 1, so randombytes_uniform(32) picks each of the 12
    // characters evenly.
    static const char* alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    std::string pw;
    for (int i = 0; i < 12; ++i)
        pw += alphabet[randombytes_uniform(32)];
    return pw;
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes the base address reach a pipe as soon as it is printed, even when
    // stdout is not a terminal.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    TArgs args = ParseArgs(argc, argv);
    if (sodium_init() < 0) return 1;

    // Signals are taken by one waiting thread, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so every thread inherits the mask and the two signals are
    // only ever taken by sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        if (!args.Quiet) args.Options.Print = [](const std::string& text) { std::cout << text; };
        TLocalService service(args.Options);

        std::unique_ptr<httplib::Server> server;
        std::string scheme = "http";
        if (!args.TlsDir.empty()) {
            const TTlsFiles files = EnsureTlsFiles(args.TlsDir);
            server = std::make_unique<httplib::SSLServer>(files.ServerCert.c_str(),
                                                          files.ServerKey.c_str());
            scheme = "https";
        } else {
            server = std::make_unique<httplib::Server>();
        }
        // False when the TLS files could not be loaded into the server's context.
        if (!server->is_valid()) throw std::runtime_error("the server could not start its TLS");
        service.Install(*server);

        // Port 0 lets the system choose and returns the chosen port; an explicit port is echoed
        // back on success, and either path yields a value of zero or below on failure.
        const int port = args.Port == 0
                             ? server->bind_to_any_port(args.Host)
                             : (server->bind_to_port(args.Host, args.Port) ? args.Port : -1);
        if (port <= 0)
            throw std::runtime_error("could not listen on " + args.Host + ":" +
                                     std::to_string(args.Port));
        // An IPv6 host such as "::1" is printed as "[::1]" so the base address parses as a URL.
        const std::string host =
            args.Host.find(':') != std::string::npos ? "[" + args.Host + "]" : args.Host;
        std::cout << scheme << "://" << host << ":" << port << "\n";

        if (args.Demo) {
            const std::string password =
                args.DemoPassword.empty() ? RandomPassword() : args.DemoPassword;
            LoadDemo(service, password);
            std::cout << "demo: sign in as " << kDemoOwner << " (list owner) or " << kDemoMember
                      << " (member)";
            if (args.DemoPassword.empty()) std::cout << " with the password " << password;
            std::cout << ", or ask for a code: it appears here\n";
        }
        for (const auto& [ownerEmail, memberEmail] : args.Members) {
            const auto owner = service.UserIdOf(ownerEmail);
            if (!owner) throw std::runtime_error("--member: no user " + ownerEmail);
            auto member = service.UserIdOf(memberEmail);
            if (!member) {
                const std::string name = memberEmail.substr(0, memberEmail.find('@'));
                member = service.AddUser(memberEmail, name, "", "free", "", true);
            }
            service.AddMember(*owner, *member);
        }

        // Waits for SIGINT or SIGTERM and stops the server, which makes listen_after_bind return.
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            server->stop();
        });
        server->listen_after_bind();
        // The listener also ends on its own only on an error; let the waiter go.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    } catch (const std::exception& e) {
        // Runtime failures exit with 1, while argument errors have already exited with 2 from
        // Usage.
        std::cerr << "vorla-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
