/*
 * Builds the local service with the fixed test clock, loads the demo data when asked, installs its
 * routes on a plain or TLS server and then starts listening, so no request can reach a server
 * without routes; LastCode reads sign-in codes back out of the service's outbox.
 */
#include "LocalService.h"

#include "Demo.h"

#include <httplib.h>

#include <chrono>
#include <regex>

namespace Vorla::Test {

TRunningService::TRunningService(bool demo, const std::string& tlsDir) {
    Service::TServiceOptions options;
    options.Clock = kTestClock;
    service_ = std::make_unique<Service::TLocalService>(options);
    if (demo) Service::LoadDemo(*service_, kDemoPassword);
    server_ = MakeServer(tlsDir, caFile_);
    service_->Install(*server_);
    listening_ = std::make_unique<TListening>(*server_);
    const int port = listening_->Port();
    baseUrl_ =
        std::string(tlsDir.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port);
}

TRunningService::~TRunningService() {
    // Stops and joins the listener first, while the server and service it serves still exist.
    listening_.reset();
}

std::string TRunningService::LastCode(const std::string& email) {
    // Takes the first run of six digits in a mail; later matching mails overwrite earlier ones, so
    // the last in outbox order wins.
    static const std::regex digits(R"((\d{6}))");
    std::string code;
    for (const auto& mail : service_->Outbox()) {
        std::smatch m;
        if (mail.To == email && std::regex_search(mail.Body, m, digits)) code = m[1];
    }
    return code;
}

} // namespace Vorla::Test
