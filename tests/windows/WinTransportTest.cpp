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
    void TearDown() override { SetTransportLimits({}); }

    static void ShortTimeouts() {
        TTransportLimits limits;
        limits.SendMs = kTestReceiveMs;
        limits.ReceiveMs = kTestReceiveMs;
        limits.DeadlineMs = kTestDeadlineMs;
        SetTransportLimits(limits);
    }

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
    EXPECT_EQ(Header(e, "Authorization"), "<none>");

    e = Echo(HttpRequest("GET", http + "/dev/echo?limit=100", "tok-1", ""));
    EXPECT_EQ(JsonStr(&e, "method", ""), "GET");
    EXPECT_EQ(JsonStr(&e, "target", ""), "/dev/echo?limit=100");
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
        EXPECT_EQ(r.Status, 0);
    }
}

// The same table as the libcurl transport's, against the same fault server.
TEST_F(WinTransport, BrokenAndHostileRepliesAreFailures) {
    ShortTimeouts();
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const TFaultCase& c : kFaultCases) {
        if (wine && c.HiddenByWine) {
            std::cout << "Not checked under Wine: " << c.Route << "\n";
            continue;
        }
        const THttpResult r = HttpRequest("GET", faults + c.Route, "tok", "");
        EXPECT_EQ(r.Error, c.Error) << c.Route;
        EXPECT_EQ(r.Status, 0) << c.Route;
        EXPECT_EQ(r.Body, "") << c.Route;
    }
    for (const char* route : {"/fault/ok", "/fault/redirect-to-ok"}) {
        const THttpResult r = HttpRequest("GET", faults + route, "tok", "");
        EXPECT_EQ(r.Error, "") << route;
        EXPECT_EQ(r.Status, 200) << route;
        EXPECT_EQ(r.Body, R"({"ok":true})") << route;
    }
}

TEST_F(WinTransport, ABodyOfTheLimitArrivesAndOneByteMoreIsRefused) {
    TTransportLimits limits;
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
    const std::string body(64 << 20, ' ');
    const THttpResult r = HttpRequest("POST", faults + "/fault/never-reads", "", body);
    EXPECT_EQ(r.Error, kReach);
    EXPECT_EQ(r.Status, 0);
}

TEST_F(WinTransport, RedirectsNeverGoFromHttpsToHttp) {
    const THttpResult r =
        HttpRequest("GET", https + "/dev/redirect?to=" + http + "/dev/echo", "t", "");
    EXPECT_EQ(r.Error, kNotFollowed);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Body, "");
}

TEST_F(WinTransport, TheTokenNeverFollowsARedirectToAnotherHost) {
    // Same host: the token goes along.
    TJson e = Echo(HttpRequest("GET", http + "/dev/redirect?to=/dev/echo", "tok", ""));
    EXPECT_EQ(Header(e, "Authorization"), "Bearer tok");
    // 127.0.0.1 to localhost: another host name, so no token.
    const std::string port = http.substr(http.rfind(':'));
    e = Echo(HttpRequest("GET", http + "/dev/redirect?to=http://localhost" + port + "/dev/echo",
                         "tok", ""));
    EXPECT_EQ(Header(e, "Authorization"), "<none>");
    EXPECT_EQ(Header(e, "User-Agent"), "VorlaTodo/1.0");
}

TEST_F(WinTransport, TheEnvelopeOverWinHttp) {
    TVorlaApi api(http + "///");
    try {
        api.GetJson("tasks", "not-a-token");
        FAIL();
    } catch (const EVorlaApi& e) {
        EXPECT_TRUE(e.IsUnauthorized());
    }
}
