// The transport against a real server on loopback: headers, TLS decisions,
// redirects and every failure stage of the result contract.
#include "Transport.h"
#include "FaultCases.h"
#include "FaultServer.h"
#include "Redirect.h"
#include "TestServer.h"
#include "Vorla.Api.h"

#include <gtest/gtest.h>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

class Transport : public ::testing::Test {
protected:
    void TearDown() override {
        // An empty path and a default-constructed limits value undo what a test set, so an extra
        // authority or tight limits from one test cannot reach the next one.
        SetExtraCertificateAuthority("");
        SetTransportLimits({});
    }
};

// Short time-outs, so that the slow routes end within seconds.
void ShortTimeouts() {
    TTransportLimits limits;
    // The send time-out reuses the receive value, so a stalled upload ends as quickly as a stalled
    // reply.
    limits.SendMs = kTestReceiveMs;
    limits.ReceiveMs = kTestReceiveMs;
    limits.DeadlineMs = kTestDeadlineMs;
    SetTransportLimits(limits);
}

} // namespace

TEST_F(Transport, HeaderLinesWithAndWithoutToken) {
    TTestServer server;
    server.Script("POST", "/x", {200, R"({"ok":true})"});

    THttpResult r = HttpRequest("POST", server.BaseUrl() + "/x", "", R"({"a":1})");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, R"({"ok":true})");
    TRecorded req = server.Last();
    EXPECT_EQ(req.Method, "POST");
    EXPECT_EQ(req.Body, R"({"a":1})");
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_EQ(req.Header("User-Agent"), "VorlaTodo/1.0");
    EXPECT_FALSE(req.HasHeader("Authorization"));
    // The POST body goes out with its headers and no Expect header.
    EXPECT_FALSE(req.HasHeader("Expect"));

    // A non-empty token is sent as "Bearer " followed by the token exactly as given.
    HttpRequest("POST", server.BaseUrl() + "/x", "tok-123", "{}");
    EXPECT_EQ(server.Last().Header("Authorization"), "Bearer tok-123");
}

TEST_F(Transport, GetSendsNoBodyButTheSameHeaders) {
    TTestServer server;
    server.Script("GET", "/api/v1/tasks/done", {200, "{}"});
    // The script is keyed by the path alone, while the recorded target keeps the query string, so
    // the query reaches the server unchanged.
    HttpRequest("GET", server.BaseUrl() + "/api/v1/tasks/done?limit=100", "t", "");
    const TRecorded req = server.Last();
    EXPECT_EQ(req.Method, "GET");
    EXPECT_EQ(req.Target, "/api/v1/tasks/done?limit=100");
    EXPECT_EQ(req.Body, "");
    // Content-Type is sent even though a GET carries no body.
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_EQ(req.Header("Authorization"), "Bearer t");
}

// A non-2xx status is a reply, not a failure: Error stays empty and the body comes back as sent,
// and a 204 gives an empty body.
TEST_F(Transport, RepliesOfAnyStatusComeBackWhole) {
    TTestServer server;
    server.Script("GET", "/nf", {404, R"({"error":"not_found"})"});
    server.Script("GET", "/empty", {204, ""});
    THttpResult r = HttpRequest("GET", server.BaseUrl() + "/nf", "", "");
    EXPECT_EQ(r.Status, 404);
    EXPECT_EQ(r.Body, R"({"error":"not_found"})");
    EXPECT_EQ(r.Error, "");
    r = HttpRequest("GET", server.BaseUrl() + "/empty", "", "");
    EXPECT_EQ(r.Status, 204);
    EXPECT_EQ(r.Body, "");
    EXPECT_EQ(r.Error, "");
}

// Each row fails before any status line arrives, so every result must have status 0 and an empty
// body. The sentence tells the stages apart: an address that cannot be parsed, a host that cannot
// be reached, or a server that accepts and closes.
TEST_F(Transport, FailureStagesGiveTheirSentenceAndStatusZero) {
    TSilentServer silent;
    struct Row {
        const char* name;
        std::string url;
        std::string error;
    } rows[] = {
        {"not a URL", "::not a url", "That address could not be understood."},
        {"unknown scheme", "ftp://127.0.0.1/x", "That address could not be understood."},
        {"path over 2047", "http://127.0.0.1/" + std::string(3000, 'a'),
         "That address could not be understood."},
        {"refused port", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", kReach},
        {"unresolvable host", "http://no-such-host.invalid/x", kReach},
        {"closes without reply", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x",
         "Vorla did not answer."},
    };
    for (const auto& row : rows) {
        // A token is passed so that each failure stage is also checked with an Authorization
        // header present.
        const THttpResult r = HttpRequest("GET", row.url, "tok", "");
        EXPECT_EQ(r.Error, row.error) << row.name;
        EXPECT_EQ(r.Status, 0) << row.name;
        EXPECT_EQ(r.Body, "") << row.name;
    }
}

// Every broken or hostile reply is a failure with its sentence: never a status
// with what arrived, never a partial body.
TEST_F(Transport, BrokenAndHostileRepliesAreFailures) {
    // The stalling fault routes would otherwise wait out the default time-outs.
    ShortTimeouts();
    TFaultServer faults;
    for (const TFaultCase& c : kFaultCases) {
        // Sign-in cases POST a password body with no token, and the others GET with a token, so
        // every route is offered one kind of credential to leak.
        const THttpResult r = c.SignIn
                                  ? HttpRequest("POST", faults.BaseUrl() + c.Route, "", kSignInBody)
                                  : HttpRequest("GET", faults.BaseUrl() + c.Route, "tok", "");
        EXPECT_EQ(r.Error, c.Error) << c.Route;
        EXPECT_EQ(r.Status, 0) << c.Route;
        EXPECT_EQ(r.Body, "") << c.Route;
    }
    // The fault server counts requests that reached any origin other than its own; zero means no
    // redirect carried a token or a password away.
    EXPECT_EQ(faults.OtherOriginRequests(), 0) << "a token or a password went elsewhere";
    // The same server's sound replies, direct and through redirects within the origin
    // (a 307 sends the body again), still arrive whole.
    for (const char* route : {"/fault/ok", "/fault/redirect-to-ok", "/fault/redirect-307-to-ok"}) {
        // A token and a body together check that same-origin redirects keep both.
        const THttpResult r = HttpRequest("POST", faults.BaseUrl() + route, "tok", kSignInBody);
        EXPECT_EQ(r.Error, "") << route;
        EXPECT_EQ(r.Status, 200) << route;
        EXPECT_EQ(r.Body, R"({"ok":true})") << route;
    }
}

// Sign-in replies with tokens of every shape, through the whole client.
TEST_F(Transport, OnlyABearerTokenSignsIn) {
    TFaultServer faults;
    for (const TTokenCase& c : kTokenCases) {
        // The route is built into the base address, so each token case is served through the
        // client's normal sign-in path.
        TVorlaApi api(faults.BaseUrl() + c.Route);
        for (bool code : {false, true}) {
            TApiUser user;
            // The sentinel stays in place when the call throws, so a refused token is told apart
            // from an accepted empty one.
            std::string token = "<failed>";
            try {
                token = code ? api.VerifyCode("a@b.c", "123456", user)
                             : api.PasswordSignIn("a@b.c", "pw", user);
            } catch (const EVorlaApi& e) {
                // A token of the wrong shape surfaces only as an EVorlaApi with Code "decode".
                EXPECT_EQ(e.Code, "decode") << c.Route;
            }
            // A null Accepted marks a refused case, which must leave the sentinel.
            EXPECT_EQ(token, c.Accepted ? c.Accepted : "<failed>") << c.Route;
            // The user is filled in only with an accepted token; otherwise it keeps the default Id
            // 0.
            EXPECT_EQ(user.Id, c.Accepted ? 7 : 0) << c.Route << ": no user without a token";
        }
    }
}

// A token that is not a bearer token (from an older accounts file) never goes out.
TEST_F(Transport, ATokenThatWouldBreakTheHeaderIsNeverSent) {
    TTestServer server;
    // CR LF, a bare LF, a space and a non-ASCII byte each make the header unsafe and are refused
    // before any connection is made.
    for (const char* token : {"t\r\nX-Injected: 1", "t\nX-Injected: 1", "a b", "t\xc3\xbc"}) {
        const THttpResult r = HttpRequest("GET", server.BaseUrl() + "/x", token, "");
        EXPECT_EQ(r.Error, "Could not start the request.");
        EXPECT_EQ(r.Status, 0);
    }
    // The server recorded no request at all, so none of the four tokens went out.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Transport, ABodyOfTheLimitArrivesAndOneByteMoreIsRefused) {
    TFaultServer faults;
    TTransportLimits limits;
    limits.MaxReplyBytes = 11; // the length of /fault/ok's body
    SetTransportLimits(limits);
    // A body exactly at the limit is accepted.
    EXPECT_EQ(HttpRequest("GET", faults.BaseUrl() + "/fault/ok", "", "").Body, R"({"ok":true})");
    // One byte under the body's length: the whole reply is refused with kTooLarge and nothing of
    // it is returned.
    limits.MaxReplyBytes = 10;
    SetTransportLimits(limits);
    const THttpResult r = HttpRequest("GET", faults.BaseUrl() + "/fault/ok", "", "");
    EXPECT_EQ(r.Error, kTooLarge);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Body, "");
}

TEST_F(Transport, ASendThatStallsCouldNotReach) {
    ShortTimeouts();
    TFaultServer faults;
    // More than the loopback socket buffers hold, to a server that never reads.
    const std::string body(64 << 20, ' ');
    // Once the socket buffers fill up, the send time-out fires and the stalled upload is reported
    // as a failure to reach.
    const THttpResult r = HttpRequest("POST", faults.BaseUrl() + "/fault/never-reads", "", body);
    EXPECT_EQ(r.Error, kReach);
    EXPECT_EQ(r.Status, 0);
}

TEST_F(Transport, RedirectTargetsResolveAgainstTheAddressTheyCameFrom) {
    struct Row {
        const char* from;
        const char* location;
        const char* to;
        bool secure;
    } rows[] = {
        {"https://a.example/api/v1/tasks", "/x", "https://a.example/x", true},
        {"https://a.example:8443/api/v1/tasks?q=1", "done", "https://a.example:8443/api/v1/done",
         true},
        {"https://a.example/api", "//b.example/y", "https://b.example/y", true},
        {"http://a.example/a", "http://b.example:443/z", "http://b.example:443/z", true},
        {"http://a.example:80", "z", "http://a.example:80/z", false},
        {"https://a.example/", "file:///etc/passwd", "file:///etc/passwd", false},
    };
    for (const auto& row : rows) {
        const std::string to = ResolveLocation(row.from, row.location);
        EXPECT_EQ(to, row.to) << row.location;
        TCrackedUrl c;
        // A target on port 443 speaks TLS whatever its scheme, as the first address does.
        EXPECT_EQ(CrackUrl(to, c) && c.Secure, row.secure) << row.location;
    }
}
TEST_F(Transport, TlsByScheme) {
    TTempDir dir;
    // The server built with a directory serves TLS with a certificate from a private authority,
    // whose file it offers through CaFile.
    TTestServer secure(dir.Path());
    secure.Script("GET", "/x", {200, R"({"tls":true})"});

    // A private authority is refused until it is given.
    THttpResult r = HttpRequest("GET", secure.BaseUrl() + "/x", "", "");
    // An untrusted certificate is reported in the same way as an unreachable host.
    EXPECT_EQ(r.Error, kReach);
    EXPECT_EQ(r.Status, 0);

    SetExtraCertificateAuthority(secure.CaFile());
    // Both the address and the name must pass certificate checks once the authority is added.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        r = HttpRequest("GET", secure.BaseUrl(host) + "/x", "", "");
        EXPECT_EQ(r.Error, "") << host;
        EXPECT_EQ(r.Body, R"({"tls":true})") << host;
    }

    // http:// to a TLS port is not upgraded unless the port is 443.
    r = HttpRequest("GET", "http://127.0.0.1:" + std::to_string(secure.Port()) + "/x", "", "");
    // Plain HTTP sent to the TLS port gets no 200.
    EXPECT_NE(r.Status, 200);
}

// A server that asks for a client certificate but does not insist gets none, and answers.
TEST_F(Transport, AServerThatAsksForAClientCertificateGetsNone) {
    TTempDir dir;
    TTestServer secure(dir.Path());
    secure.Script("GET", "/x", {200, R"({"tls":true})"});
    // The server requests a client certificate but does not require one; the client sends none and
    // the handshake still succeeds.
    secure.AskForClientCertificate();
    SetExtraCertificateAuthority(secure.CaFile());
    const THttpResult r = HttpRequest("GET", secure.BaseUrl("localhost") + "/x", "t", "");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Body, R"({"tls":true})");
}

// Rows trace the default port (443 for https, 80 for http), the TLS decision, and Object as path
// plus query, with "/" when the path is empty.
TEST_F(Transport, TlsDecisionFollowsSchemeAndPort443) {
    struct Row {
        const char* url;
        int port;
        bool secure;
        const char* object;
    } rows[] = {
        {"https://vorla.example", 443, true, "/"},
        {"https://vorla.example:8443/api/v1/tasks", 8443, true, "/api/v1/tasks"},
        {"http://vorla.example:443/x", 443, true, "/x"},
        {"http://vorla.example:80/x", 80, false, "/x"},
        {"http://vorla.example/tasks/done?limit=100", 80, false, "/tasks/done?limit=100"},
    };
    for (const auto& row : rows) {
        TCrackedUrl c;
        ASSERT_TRUE(CrackUrl(row.url, c)) << row.url;
        EXPECT_EQ(c.Port, row.port) << row.url;
        EXPECT_EQ(c.Secure, row.secure) << row.url;
        EXPECT_EQ(c.Object, row.object) << row.url;
    }

    // An https address on a plain-HTTP port really speaks TLS: the handshake fails.
    TTestServer plain;
    plain.Script("GET", "/x", {200, "{}"});
    const std::string port = std::to_string(plain.Port());
    EXPECT_EQ(HttpRequest("GET", "http://127.0.0.1:" + port + "/x", "", "").Status, 200);
    // Same port, https scheme: the client attempts a TLS handshake with a plain server and fails
    // with kReach.
    EXPECT_EQ(HttpRequest("GET", "https://127.0.0.1:" + port + "/x", "", "").Error, kReach);
}

TEST_F(Transport, RedirectsNeverGoFromHttpsToHttp) {
    TTempDir dir;
    TTestServer secure(dir.Path());
    TTestServer plain;
    plain.Script("GET", "/target", {200, R"({"reached":true})"});
    SetExtraCertificateAuthority(secure.CaFile());
    // The secure server redirects to the plain server's http address; with a token on the request,
    // that downgrade must be refused.
    secure.Handle("/go", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.BaseUrl() + "/target", 302);
    });
    const THttpResult r = HttpRequest("GET", secure.BaseUrl() + "/go", "tok", "");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Error, kNotFollowed);
    // The plain server saw nothing, so the token never went over plain HTTP.
    EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(Transport, ARedirectToAnotherOriginIsNotFollowed) {
    TTestServer first;
    TTestServer other;
    other.Script("GET", "/target", {200, R"({"reached":true})"});
    first.Handle("/same", [&](const httplib::Request&, httplib::Response& res) {
        // A relative Location stays within the origin and is followed.
        res.set_redirect("/here", 302);
    });
    first.Script("GET", "/here", {200, "{}"});
    first.Handle("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other.BaseUrl("localhost") + "/target", 302);
    });
    first.Handle("/host", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(first.Port()) + "/here", 302);
    });

    THttpResult r = HttpRequest("GET", first.BaseUrl() + "/same", "tok", "");
    EXPECT_EQ(r.Status, 200);
    // On the same-origin hop the Authorization header is sent again.
    EXPECT_EQ(first.Last().Header("Authorization"), "Bearer tok");

    // Another port, or another name for the same host: another origin.
    for (const char* path : {"/away", "/host"}) {
        r = HttpRequest("GET", first.BaseUrl() + path, "tok", "");
        EXPECT_EQ(r.Error, kNotFollowed) << path;
        EXPECT_EQ(r.Status, 0) << path;
        // A body with no token is refused as well, since the body is a password.
        r = HttpRequest("POST", first.BaseUrl() + path, "", kSignInBody);
        EXPECT_EQ(r.Error, kNotFollowed) << path;
    }
    EXPECT_TRUE(other.Requests().empty());
    // Before this point, /host is the last request first recorded, so its redirect to /here by the
    // name localhost was never made.
    EXPECT_EQ(first.Last().Target, "/host") << "nothing reached /here by another name";

    // With neither a token nor a body there is nothing to carry off: it is followed.
    r = HttpRequest("GET", first.BaseUrl() + "/away", "", "");
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, R"({"reached":true})");
}
