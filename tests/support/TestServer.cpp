/*
 * Test servers for the client code: MakeServer picks plain HTTP or HTTPS, TListening runs an
 * httplib server on an ephemeral loopback port from its own thread, and TTestServer records every
 * request and answers from per-path handlers, per-method-and-path scripts or a fallback, all
 * guarded by one mutex. TSilentServer is a raw socket that reads and hangs up, ClosedPort gives a
 * port with no listener, and TTempDir and RuntimeFolder make throwaway folders.
 */
#include "TestServer.h"

#include "Tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace Vorla::Test {

std::string TRecorded::Header(const std::string& name) const {
    auto it = Headers.find(name);
    // Empty when the header is absent; HasHeader tells that apart from an empty value.
    return it == Headers.end() ? "" : it->second;
}

std::unique_ptr<httplib::Server> MakeServer(const std::string& tlsDir, std::string& caFile) {
    // caFile is written only for HTTPS, so callers that start with it empty can use its emptiness
    // to pick the scheme, as BaseUrl does.
    if (tlsDir.empty()) return std::make_unique<httplib::Server>();
    const auto files = Service::EnsureTlsFiles(tlsDir);
    caFile = files.CaCert;
    return std::make_unique<httplib::SSLServer>(files.ServerCert.c_str(), files.ServerKey.c_str());
}

TTestServer::TTestServer(const std::string& tlsDir) {
    server_ = MakeServer(tlsDir, caFile_);
    // One catch-all route per method sends everything to Serve, which does its own lookup.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Put(".*", serve);
    server_->Delete(".*", serve);
    // Started last, after the routes are in place.
    listening_ = std::make_unique<TListening>(*server_);
}

TTestServer::~TTestServer() {
    // Members are destroyed in reverse order, which would free the handler and script maps before
    // the listener; resetting it first stops the thread while Serve's data still exists.
    listening_.reset();
}

TListening::TListening(httplib::Server& server) : server_(server) {
    // Bound and listening before the thread starts; a port of zero or less means binding failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the server thread reports running, so the constructor returns with a server that
    // is serving.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TListening::~TListening() {
    // stop makes listen_after_bind return so the thread can be joined.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string TTestServer::BaseUrl(const std::string& host) const {
    return std::string(caFile_.empty() ? "http://" : "https://") + host + ":" +
           std::to_string(Port());
}

void TTestServer::Script(const std::string& method, const std::string& path, TScripted reply) {
    std::lock_guard lock(mutex_);
    scripts_[method + " " + path] = std::move(reply);
}

void TTestServer::ScriptAll(TScripted reply) {
    std::lock_guard lock(mutex_);
    // Removing the scripts makes every path fall back to the given reply; handlers set with Handle
    // still come first.
    scripts_.clear();
    fallback_ = std::move(reply);
}

void TTestServer::AskForClientCertificate() {
    auto* tls = dynamic_cast<httplib::SSLServer*>(server_.get());
    if (tls == nullptr) throw std::logic_error("a client certificate is asked for over TLS only");
    // SSL_VERIFY_PEER alone asks for a certificate without failing when none is sent, and the
    // callback returning 1 accepts whatever certificate comes.
    SSL_CTX_set_verify(tls->ssl_context(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
}

void TTestServer::Handle(const std::string& path,
                         std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard lock(mutex_);
    // Keyed by path alone, so the handler answers every method on that path.
    handlers_[path] = std::move(handler);
}

std::vector<TRecorded> TTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so the caller can read it while requests keep arriving.
    return requests_;
}

TRecorded TTestServer::Last() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? TRecorded{} : requests_.back();
}

void TTestServer::Serve(const httplib::Request& req, httplib::Response& res) {
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    TScripted reply;
    {
        std::lock_guard lock(mutex_);
        // The full target with its query is recorded, while lookups use the path without it.
        requests_.push_back({req.method, req.target, req.body, req.headers});
        if (auto h = handlers_.find(req.path); h != handlers_.end()) {
            handler = h->second;
        } else {
            auto s = scripts_.find(req.method + " " + req.path);
            reply = s != scripts_.end() ? s->second : fallback_;
        }
    }
    // The handler and the reply are copied under the lock and run outside it, so a slow handler
    // does not hold the mutex and one that calls Requests or Last does not deadlock on it.
    if (handler) return handler(req, res);
    res.status = reply.Status;
    for (const auto& [k, v] : reply.Headers)
        res.set_header(k, v);
    // An empty body sends no content at all, so a reply such as {204, ""} goes out without a body
    // or content type.
    if (!reply.Body.empty()) res.set_content(reply.Body, reply.ContentType.c_str());
}

TSilentServer::TSilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port zero in the zeroed address lets the system choose a port, which getsockname then reads
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("silent server could not listen");
    port_ = ntohs(addr.sin_port);
    // The thread holds its own copy of the descriptor; accept fails once the destructor shuts the
    // listener down, which ends the loop.
    thread_ = std::thread([fd = fd_] {
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) return; // the listener was shut down
            char buf[4096];
            (void)recv(c, buf, sizeof buf, 0);
            close(c);
        }
    });
}

TSilentServer::~TSilentServer() {
    // Shutdown before close wakes the thread blocked in accept, so the join that follows returns.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
}

TTempDir::TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorla-test-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in the string's own buffer, so tmpl holds the
    // real name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = tmpl;
}

std::string RuntimeFolder(const std::string& folder) {
    const std::string runtime = folder + "/run";
    std::filesystem::create_directories(runtime);
    // Replaces all permission bits with the owner's read, write and execute, giving 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return runtime;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error-code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

int ClosedPort() {
    // Binds to an ephemeral loopback port only to learn a free number.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd); // bound but never listened: connections are refused
    return ntohs(addr.sin_port);
}

} // namespace Vorla::Test
