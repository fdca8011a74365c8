// A raw-socket HTTP server on 127.0.0.1 that answers each route of FaultCases.h
// with its broken or hostile reply: framing that breaks off, replies that are not
// HTTP, slow and oversized bodies, and redirects that must not be followed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vorla::Test {

class TFaultServer {
public:
    TFaultServer();
    ~TFaultServer();
    TFaultServer(const TFaultServer&) = delete;
    TFaultServer& operator=(const TFaultServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Requests that reached the other origin, which answers 401 to everything.
    int OtherOriginRequests() const { return otherRequests_; }

private:
    void Accept(int listener, bool other);
    void Serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    int otherListener_ = -1; // another port of 127.0.0.1: another origin
    int otherPort_ = 0;
    std::atomic<int> otherRequests_{0};
    int closedPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_, otherAcceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

} // namespace Vorla::Test
