// WinHTTP against the local service on the Linux side: headers and token, TLS,
// failure sentences, and what happens to the token across redirects.
#include "Vorla.Api.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Vorla;

namespace {

const char* kReach = "Could not reach Vorla. Check your connection.";

class WinTransport : public ::testing::Test {
protected:
    std::string http, https; // http://127.0.0.1:P and https://localhost:Q

    void SetUp() override {
        const char* a = std::getenv("VORLA_TEST_HTTP");
        const char* b = std::getenv("VORLA_TEST_HTTPS");
        ASSERT_TRUE(a && b) << "run through scripts/test-windows";
        http = a;
        https = b;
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
    const THttpResult cut = HttpRequest("GET", http + "/dev/cut", "", "");
    EXPECT_EQ(cut.Error, "");
    EXPECT_EQ(cut.Status, 200);
    EXPECT_EQ(cut.Body, R"({"tasks":[)");
}

TEST_F(WinTransport, RedirectsNeverGoFromHttpsToHttp) {
    const THttpResult r =
        HttpRequest("GET", https + "/dev/redirect?to=" + http + "/dev/echo", "t", "");
    EXPECT_NE(r.Status, 200);
    EXPECT_EQ(r.Body.find("Bearer"), std::string::npos);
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
