// The local service in-process on an ephemeral loopback port, for contract and
// end-to-end tests. Stops with the object.
#pragma once

#include "Service.h"
#include "TestServer.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace Vorla::Test {

// 2026-12-15 10:00 UTC, a Tuesday: every test sees the same "now".
inline constexpr Service::TTime kTestClock = 1797328800;
inline const char* const kDemoPassword = "demo-pass";

class TRunningService {
public:
    explicit TRunningService(bool demo = true, const std::string& tlsDir = "");
    ~TRunningService();

    Service::TLocalService& Service() { return *service_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    const std::string& CaFile() const { return caFile_; }
    // The six digits of the newest code mailed to `email`; empty when none.
    std::string LastCode(const std::string& email);

private:
    std::unique_ptr<Service::TLocalService> service_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<TListening> listening_;
    std::string baseUrl_;
    std::string caFile_;
};

} // namespace Vorla::Test
