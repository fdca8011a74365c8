// WinHTTP against the local service on the Linux side: headers and token, TLS,
// failure sentences, and what happens to the token across redirects.
#include "FaultCases.h"
#include "Vorla.Api.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <iostream>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// The fixture reads the three server addresses that the test script exports and restores the
// default transport limits after each test.
class WinTransport : public ::testing::Test {
protected:
    std::string http, https; // http://127.0.0.1:P and https://localhost:Q
    std::string faults;      // the fault server, http://127.0.0.1:R

    void SetUp() override {
        const char* a = std::getenv("VORLA_TEST_HTTP");
        const char* b = std::getenv("VORLA_TEST_HTTPS");
        const char* c = std::getenv("VORLA_TEST_FAULTS");
        ASSERT_TRUE(a && b && c) << "run through scripts/test-windows";
        http = a;
        https = b;
        faults = c;
    }
    // The limits are set for the whole process, so short timeouts or a size cap set by one test
    // would otherwise carry over into later ones.
    void TearDown() override { SetTransportLimits({}); }

    // Send and receive both use kTestReceiveMs. kTestDeadlineMs caps the whole request.
    static void ShortTimeouts() {
        TTransportLimits limits;
        limits.SendMs = kTestReceiveMs;
        limits.ReceiveMs = kTestReceiveMs;
        limits.DeadlineMs = kTestDeadlineMs;
        SetTransportLimits(limits);
    }

    // The echo route answers with JSON that describes the request it received. Parsing without
    // exceptions lets a broken reply fail the field checks instead of aborting the test.
    TJson Echo(const THttpResult& r) {
        EXPECT_EQ(r.Error, "");
        EXPECT_EQ(r.Status, 200);
        return TJson::parse(r.Body, nullptr, false);
    }
};

std::string Header(const TJson& echo, const char* name) {
    const TJson* headers = JsonObject(&echo, "headers");
    return JsonStr(headers, name, "<none>");
}

} // namespace

TEST_F(WinTransport, HeaderLinesWithAndWithoutToken) {
    TJson e = Echo(HttpRequest("POST", http + "/dev/echo", "", R"({"a":1})"));
    EXPECT_EQ(JsonStr(&e, "method", ""), "POST");
    EXPECT_EQ(JsonStr(&e, "body", ""), R"({"a":1})");
    EXPECT_EQ(Header(e, "Accept"), "application/json");
    EXPECT_EQ(Header(e, "Content-Type"), "application/json");
    EXPECT_EQ(Header(e, "User-Agent"), "VorlaTodo/1.0");
    // Without a token there is no Authorization header at all, not an empty one.
    EXPECT_EQ(Header(e, "Authorization"), "<none>");

    e = Echo(HttpRequest("GET", http + "/dev/echo?limit=100", "tok-1", ""));
    EXPECT_EQ(JsonStr(&e, "method", ""), "GET");
    EXPECT_EQ(JsonStr(&e, "target", ""), "/dev/echo?limit=100");
    // The default "x" makes a missing body field fail, while an empty body passes.
    EXPECT_EQ(JsonStr(&e, "body", "x"), "");
    EXPECT_EQ(Header(e, "Authorization"), "Bearer tok-1");
}

TEST_F(WinTransport, TlsByScheme) {
    TJson e = Echo(HttpRequest("GET", https + "/dev/echo", "t", ""));
    EXPECT_EQ(Header(e, "Authorization"), "Bearer t");
    // An https address on a plain-HTTP port speaks TLS, and fails.
    const std::string plainPort = http.substr(http.rfind(':'));
    EXPECT_EQ(HttpRequest("GET", "https://localhost" + plainPort + "/dev/echo", "", "").Error,
              kReach);
}

// scripts/test-windows serves HTTPS that asks for a client certificate and goes on
// without one: WinHTTP says it needs one, and the request goes on without.
TEST_F(WinTransport, AServerThatAsksForAClientCertificateGetsNone) {
    const char* asking = std::getenv("VORLA_TEST_FAULTS_TLS");
    ASSERT_TRUE(asking) << "run through scripts/test-windows";
    // The server asks for a client certificate but does not require one, so the request must
    // succeed without one.
    const THttpResult r = HttpRequest("GET", std::string(asking) + "/fault/ok", "t", "");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, R"({"ok":true})");
}

TEST_F(WinTransport, FailureSentences) {
    struct Row {
        std::string url;
        std::string error;
    } rows[] = {
        {"::not a url", "That address could not be understood."},
        {"http://127.0.0.1/" + std::string(3000, 'a'), "That address could not be understood."},
        {"http://127.0.0.1:1/x", kReach},
        {"http://no-such-host.invalid/x", kReach},
    };
    for (const auto& row : rows) {
        const THttpResult r = HttpRequest("GET", row.url, "", "");
        EXPECT_EQ(r.Error, row.error) << row.url.substr(0, 40);
        // Status 0 means no HTTP reply was taken as a result.
        EXPECT_EQ(r.Status, 0);
    }
}

// The same table as the libcurl transport's, against the same fault server.
TEST_F(WinTransport, BrokenAndHostileRepliesAreFailures) {
    ShortTimeouts();
    // Wine's ntdll exports wine_get_version and Windows' does not, so a non-null address marks a
    // run under Wine.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const TFaultCase& c : kFaultCases) {
        if (wine && c.HiddenByWine) {
            std::cout << "Not checked under Wine: " << c.Route << "\n";
            continue;
        }
        const THttpResult r = c.SignIn ? HttpRequest("POST", faults + c.Route, "", kSignInBody)
                                       : HttpRequest("GET", faults + c.Route, "tok", "");
        // UnderWine replaces the expected sentence only when it is set and the run is under Wine.
        EXPECT_EQ(r.Error, wine && c.UnderWine ? c.UnderWine : c.Error) << c.Route;
        EXPECT_EQ(r.Status, 0) << c.Route;
        // A failure carries neither a status nor any part of the body.
        EXPECT_EQ(r.Body, "") << c.Route;
    }
    // A POST to these routes must succeed, and so must one redirected to them, including a 307,
    // which keeps the method and body.
    for (const char* route : {"/fault/ok", "/fault/redirect-to-ok", "/fault/redirect-307-to-ok"}) {
        const THttpResult r = HttpRequest("POST", faults + route, "tok", kSignInBody);
        EXPECT_EQ(r.Error, "") << route;
        EXPECT_EQ(r.Status, 200) << route;
        EXPECT_EQ(r.Body, R"({"ok":true})") << route;
    }
}

TEST_F(WinTransport, OnlyABearerTokenSignsIn) {
    for (const TTokenCase& c : kTokenCases) {
        TVorlaApi api(faults + c.Route);
        TApiUser user;
        std::string token = "<failed>";
        try {
            token = api.PasswordSignIn("a@b.c", "pw", user);
        } catch (const EVorlaApi& e) {
            // A rejected token must surface as an EVorlaApi with code "decode".
            EXPECT_EQ(e.Code, "decode") << c.Route;
        }
        EXPECT_EQ(token, c.Accepted ? c.Accepted : "<failed>") << c.Route;
        // An accepted token comes with user 7. A rejected one leaves the token as "<failed>" and
        // the user id at 0.
        EXPECT_EQ(user.Id, c.Accepted ? 7 : 0) << c.Route;
    }
}

TEST_F(WinTransport, ATokenThatWouldBreakTheHeaderIsNeverSent) {
    // Each token is refused before anything is sent: one has CR LF, one a space, and one non-ASCII
    // bytes.
    for (const char* token : {"t\r\nX-Injected: 1", "a b", "t\xc3\xbc"}) {
        const THttpResult r = HttpRequest("GET", http + "/dev/echo", token, "");
        EXPECT_EQ(r.Error, "Could not start the request.");
        EXPECT_EQ(r.Status, 0);
    }
}

TEST_F(WinTransport, ABodyOfTheLimitArrivesAndOneByteMoreIsRefused) {
    TTransportLimits limits;
    // {"ok":true} is 11 bytes, so a cap of 11 lets it through.
    limits.MaxReplyBytes = 11; // the length of /fault/ok's body
    SetTransportLimits(limits);
    EXPECT_EQ(HttpRequest("GET", faults + "/fault/ok", "", "").Body, R"({"ok":true})");
    limits.MaxReplyBytes = 10;
    SetTransportLimits(limits);
    const THttpResult r = HttpRequest("GET", faults + "/fault/ok", "", "");
    EXPECT_EQ(r.Error, kTooLarge);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Body, "");
}

TEST_F(WinTransport, ASendThatStallsCouldNotReach) {
    ShortTimeouts();
    // 64 << 20 is 64 MiB, far more than the server's unread buffers take, so the send stalls until
    // the short send timeout ends it.
    const std::string body(64 << 20, ' ');
    const THttpResult r = HttpRequest("POST", faults + "/fault/never-reads", "", body);
    EXPECT_EQ(r.Error, kReach);
    EXPECT_EQ(r.Status, 0);
}

TEST_F(WinTransport, RedirectsNeverGoFromHttpsToHttp) {
    const THttpResult r =
        HttpRequest("GET", https + "/dev/redirect?to=" + http + "/dev/echo", "t", "");
    // The redirect must be refused outright, with no status and no body.
    EXPECT_EQ(r.Error, kNotFollowed);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Body, "");
}

TEST_F(WinTransport, ARedirectToAnotherOriginIsNotFollowed) {
    // Same origin: followed, and the token goes along.
    TJson e = Echo(HttpRequest("GET", http + "/dev/redirect?to=/dev/echo", "tok", ""));
    EXPECT_EQ(Header(e, "Authorization"), "Bearer tok");
    // 127.0.0.1 to localhost: another origin, so the token does not go there (the fault
    // table sends a sign-in's body elsewhere).
    const std::string port = http.substr(http.rfind(':'));
    const std::string away = http + "/dev/redirect?to=http://localhost" + port + "/dev/echo";
    const THttpResult r = HttpRequest("GET", away, "tok", "");
    EXPECT_EQ(r.Error, kNotFollowed);
    EXPECT_EQ(r.Status, 0);
    // Nothing to carry off: followed.
    e = Echo(HttpRequest("GET", away, "", ""));
    EXPECT_EQ(Header(e, "Authorization"), "<none>");
}

TEST_F(WinTransport, TheEnvelopeOverWinHttp) {
    // The trailing slashes on the base must still let tasks reach the service, where the bad token
    // draws an unauthorized reply.
    TVorlaApi api(http + "///");
    try {
        api.GetJson("tasks", "not-a-token");
        // Reaching this line means no exception was thrown, which fails the test.
        FAIL();
    } catch (const EVorlaApi& e) {
        EXPECT_TRUE(e.IsUnauthorized());
    }
}
