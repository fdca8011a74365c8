/*
 * Runs a loopback HTTP server that answers each request path with a scripted reply that is cut
 * off, stalled, oversized, malformed, redirecting or carries an odd sign-in token, plus a second
 * listener on another port that stands for another origin and answers every request with 401. The
 * constructor opens both listeners and then starts one accept thread for each; every accepted
 * connection gets its own thread, kept in `connections_` under `mutex_`. Serve reads the request
 * head, matches token routes by prefix first, then the other routes exactly, and answers 404
 * otherwise. The destructor sets `stopping_`, which the accept loops and the hold, trickle and
 * flood helpers check, so slow routes end early.
 */
#include "FaultServer.h"

#include "TestServer.h"
#include "Vorla.Api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>

namespace Vorla::Test {

namespace {

// How long a stalled route keeps its connection open: past any test's time-out,
// so that a client that does not give up shows as a test that does not end.
constexpr int kHoldMs = 180000;

// Ends without the blank line: each caller appends its own Content-Length or Transfer-Encoding
// line and then "\r\n\r\n".
constexpr const char* kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Connection: close\r\n";

// Loops because send may write only part of the data; MSG_NOSIGNAL makes a write to a client that
// already closed return an error instead of raising SIGPIPE in the test process. Returns false on
// an error or a zero-byte write.
bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Content-Length 0 makes the head the whole reply; for example Redirect("/fault/ok", 307) yields
// "HTTP/1.1 307 Moved" with "Location: /fault/ok".
std::string Redirect(const std::string& to, int status = 302) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + to +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Listens on an ephemeral port of 127.0.0.1; returns the socket and sets `port`.
int Listen(int& port) {
    // The zeroed address leaves the port at 0, so bind takes a free one, and getsockname reads
    // back the port that was given. Any failed step throws.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("fault server could not listen");
    port = ntohs(addr.sin_port);
    return fd;
}

// A sign-in reply whose token is the JSON value `token`.
std::string SignInReply(const std::string& token) {
    // The token is pasted in as raw JSON, so `token` must already be JSON text: "true" gives
    // {"token":true,...} and "\"a b\"" gives a string.
    const std::string body = R"({"token":)" + token + R"(,"user":{"id":7,"email":"a@b.c"}})";
    return std::string(kJsonHead) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// Reads the request head and returns its path without the query.
std::string ReadPath(int fd) {
    // Reads until the blank line ends the head, up to 64 KiB, waiting at most 5 s on each poll; a
    // timeout or close stops reading and whatever arrived is parsed anyway. The request body is
    // never read. The path lies between the first space and the next space or '?': "GET
    // /fault/ok?x=1 HTTP/1.1" gives "/fault/ok", and a head with no space gives "".
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    const size_t start = head.find(' ');
    if (start == std::string::npos) return "";
    const size_t end = head.find_first_of(" ?", start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

} // namespace

// The listeners are opened before the threads start, because the threads read `listener_` and
// `otherListener_`.
TFaultServer::TFaultServer() {
    closedPort_ = ClosedPort();
    listener_ = Listen(port_);
    otherListener_ = Listen(otherPort_);
    acceptor_ = std::thread([this] { Accept(listener_, false); });
    otherAcceptor_ = std::thread([this] { Accept(otherListener_, true); });
}

// The acceptors are joined before the lock is taken, so no new connection thread can be added
// while `connections_` is walked; connection threads do not take `mutex_`, so joining under it
// cannot deadlock.
TFaultServer::~TFaultServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (otherAcceptor_.joinable()) otherAcceptor_.join();
    close(listener_);
    close(otherListener_);
    std::lock_guard lock(mutex_);
    for (auto& t : connections_)
        if (t.joinable()) t.join();
}

// Polls in 50 ms steps so that `stopping_` is seen soon after it is set. A failed accept is
// skipped, not fatal.
void TFaultServer::Accept(int listener, bool other) {
    while (!stopping_) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd, other] {
            if (other) {
                // Another origin that knows no token of this one's service.
                ReadPath(fd);
                // Counts each request that reached the other origin, which shows whether a client
                // followed a redirect there.
                ++otherRequests_;
                const std::string body = R"({"error":"unauthorized"})";
                SendAll(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                            "Connection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
            } else {
                Serve(fd);
            }
            // Each connection thread closes its own socket once its reply is sent or abandoned.
            close(fd);
        });
    }
}

// `hold` watches for POLLRDHUP, so a stalled route returns as soon as the client hangs up instead
// of holding the thread for the whole `kHoldMs`.
void TFaultServer::Serve(int fd) {
    // Waits up to `ms`, in short steps, while the client keeps the connection open.
    auto hold = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 50) > 0) return; // the client went away
        }
    };
    // Sends one space every `everyMs`: with 200 ms that is up to 180000 / 200 = 900 bytes, each
    // one resetting a client's idle time-out while the overall deadline runs.
    auto trickle = [&](const std::string& head, int everyMs) {
        if (!SendAll(fd, head)) return;
        for (int i = 0; i < kHoldMs / everyMs && !stopping_; ++i) {
            if (!SendAll(fd, " ")) return;
            hold(everyMs);
        }
    };
    // Sends 64 KiB blocks until at least `bytes` have gone; in chunked mode each block is prefixed
    // with its size in hex ("10000\r\n"), and the final zero chunk is sent only when the flood was
    // not cut short.
    auto flood = [&](const std::string& head, size_t bytes, bool chunked) {
        if (!SendAll(fd, head)) return;
        const std::string block(65536, ' ');
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", block.size());
        for (size_t sent = 0; sent < bytes && !stopping_; sent += block.size())
            if (!SendAll(fd, chunked ? size + block + "\r\n" : block)) return;
        if (chunked) SendAll(fd, "0\r\n\r\n");
    };
    // One block past the transport's reply limit, so a declared or streamed body is always over
    // it.
    const size_t over = TransportLimits().MaxReplyBytes + 65536;
    const std::string path = ReadPath(fd);
    const std::string head = kJsonHead;
    // Absolute base address of the second listener, used by the cross-origin redirect routes.
    const std::string other = "http://127.0.0.1:" + std::to_string(otherPort_);

    // Sign-in replies with tokens of every shape, under any path below their route (the
    // client appends its own "/api/v1/auth/...").
    const std::map<std::string, std::string> tokens = {
        {"/fault/token-good", R"("vt_0123abcDEF-._~+/==")"},
        {"/fault/token-true", "true"},
        {"/fault/token-number", "12345"},
        {"/fault/token-object", R"({"t":1})"},
        {"/fault/token-empty", R"("")"},
        {"/fault/token-crlf", R"("t\r\nX-Injected: 1")"},
        {"/fault/token-space", R"("a b")"},
        {"/fault/token-invalid-utf8", "\"t\xff\xfe\""},
        {"/fault/token-utf8", "\"t\xc3\xbc\""},
        {"/fault/token-control", R"("t\u0001")"},
        {"/fault/token-nul", R"("a\u0000b")"},
        {"/fault/token-array", R"(["t"])"},
        {"/fault/token-padding-only", R"("==")"},
        {"/fault/token-padding-inside", R"("a=b")"},
    };
    // A prefix match followed by "/", so "/fault/token-good/api/v1/auth/password" matches but the
    // bare route does not.
    for (const auto& [route, token] : tokens)
        if (path.rfind(route + "/", 0) == 0) {
            SendAll(fd, SignInReply(token));
            return;
        }

    // Exact path match, unlike the token routes above.
    const std::map<std::string, std::function<void()>> routes = {
        {"/fault/ok", [&] { SendAll(fd, head + "Content-Length: 11\r\n\r\n{\"ok\":true}"); }},
        {"/fault/closed-after-headers", [&] { SendAll(fd, head + "Content-Length: 50\r\n\r\n"); }},
        {"/fault/headers-cut", [&] { SendAll(fd, "HTTP/1.1 200 OK\r\n"); }},
        {"/fault/bad-chunk-size",
         [&] { SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"); }},
        {"/fault/short-body",
         [&] { SendAll(fd, head + "Content-Length: 500\r\n\r\n{\"tasks\":["); }},
        {"/fault/short-complete-object",
         [&] { SendAll(fd, head + "Content-Length: 100\r\n\r\n{\"tasks\":[]}"); }},
        {"/fault/endless-chunks",
         [&] { SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"); }},
        {"/fault/headers-stall",
         [&] {
             // The head stops partway through a header line and then the connection idles.
             if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: appl")) hold(kHoldMs);
         }},
        {"/fault/trickle-body", [&] { trickle(head + "Content-Length: 100000\r\n\r\n{", 200); }},
        {"/fault/huge-declared",
         [&] {
             flood(head + "Content-Length: " + std::to_string(over) + "\r\n\r\n", over, false);
         }},
        {"/fault/huge-chunked",
         [&] { flood(head + "Transfer-Encoding: chunked\r\n\r\n", over, true); }},
        {"/fault/garbage", [&] { SendAll(fd, "garbage that is not HTTP\r\n\r\n{}"); }},
        {"/fault/http09", [&] { SendAll(fd, "{\"tasks\":[]}"); }},
        {"/fault/bad-status",
         [&] { SendAll(fd, "HTTP/1.1 2OO OK\r\nContent-Length: 2\r\n\r\n{}"); }},
        {"/fault/redirect-to-file", [&] { SendAll(fd, Redirect("file:///etc/passwd")); }},
        {"/fault/redirect-to-ftp", [&] { SendAll(fd, Redirect("ftp://127.0.0.1/x")); }},
        {"/fault/redirect-loop", [&] { SendAll(fd, Redirect("/fault/redirect-loop")); }},
        {"/fault/redirect-to-closed-port",
         [&] { SendAll(fd, Redirect("http://127.0.0.1:" + std::to_string(closedPort_) + "/x")); }},
        {"/fault/redirect-to-ok", [&] { SendAll(fd, Redirect("/fault/ok")); }},
        {"/fault/redirect-307-to-ok", [&] { SendAll(fd, Redirect("/fault/ok", 307)); }},
        // Another origin (another port) that answers 401: followed, it would sign out.
        {"/fault/redirect-elsewhere-401", [&] { SendAll(fd, Redirect(other + "/api/v1/tasks")); }},
        {"/fault/moved-308-elsewhere-401",
         [&] { SendAll(fd, Redirect(other + "/api/v1/tasks", 308)); }},
        // A sign-in sent on with its body: the password would go along.
        {"/fault/sign-in-307-elsewhere",
         [&] { SendAll(fd, Redirect(other + "/api/v1/auth/password", 307)); }},
        // Interim heads that ended whole, then a final head cut off after its status line.
        {"/fault/continue-then-cut",
         [&] { SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"); }},
        {"/fault/early-hints-then-cut",
         [&] {
             // A complete 103 head, then a final head with no blank line, so the reply never
             // finishes.
             SendAll(fd, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
         }},
        // A head that keeps arriving, one byte at a time, past the deadline.
        {"/fault/trickle-head", [&] { trickle("HTTP/1.1 200 OK\r\nX-Slow: ", 200); }},
        // Never reads the request body: a large upload stalls on the way out.
        {"/fault/never-reads", [&] { hold(kHoldMs); }},
    };
    // Any path that is not listed gets a complete, empty 404.
    if (auto it = routes.find(path); it != routes.end())
        it->second();
    else
        SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

} // namespace Vorla::Test
