// A scripted HTTP(S) server on 127.0.0.1 for transport and client tests: it
// records every request and answers as the test says, per method and path.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vorla::Test {

// Plain HTTP when tlsDir is empty; otherwise HTTPS with the authority made in
// tlsDir, whose certificate file goes into caFile.
std::unique_ptr<httplib::Server> MakeServer(const std::string& tlsDir, std::string& caFile);

// Serves `server` on an ephemeral port of 127.0.0.1 from its own thread, once
// it is ready; stops and joins it when the object goes.
class TListening {
public:
    explicit TListening(httplib::Server& server);
    ~TListening();
    int Port() const { return port_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

struct TRecorded {
    std::string Method;
    std::string Target; // path with its query, as sent
    std::string Body;
    httplib::Headers Headers;

    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return Headers.count(name) > 0; }
};

struct TScripted {
    int Status = 200;
    std::string Body = "{}";
    std::string ContentType = "application/json";
    std::map<std::string, std::string> Headers;
};

class TTestServer {
public:
    // tlsDir empty: plain HTTP. Otherwise HTTPS with the authority made in tlsDir.
    explicit TTestServer(const std::string& tlsDir = "");
    ~TTestServer();
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    int Port() const { return listening_->Port(); }
    std::string BaseUrl(const std::string& host = "127.0.0.1") const;
    const std::string& CaFile() const { return caFile_; }

    // The reply for "METHOD /path" (path without query); others get `fallback`.
    void Script(const std::string& method, const std::string& path, TScripted reply);
    void ScriptAll(TScripted reply);
    // HTTPS only: asks every client for a certificate, and goes on without one.
    void AskForClientCertificate();
    // A handler of its own for one path (redirects and the like).
    void Handle(const std::string& path,
                std::function<void(const httplib::Request&, httplib::Response&)> handler);

    std::vector<TRecorded> Requests() const;
    TRecorded Last() const;

private:
    void Serve(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<TListening> listening_;
    std::string caFile_;
    mutable std::mutex mutex_;
    std::vector<TRecorded> requests_;
    std::map<std::string, TScripted> scripts_;
    std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>>
        handlers_;
    TScripted fallback_{404, R"({"error":"not_found","message":"No such path."})"};
};

// A listener that accepts one connection at a time, reads the request and
// closes without a word: "no reply" for the transport.
class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A temporary folder removed with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// "<folder>/run", made private to this user (0700): a runtime folder where
// running copies meet, as XDG_RUNTIME_DIR must be.
std::string RuntimeFolder(const std::string& folder);

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

} // namespace Vorla::Test
