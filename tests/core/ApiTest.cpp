// The envelope's error table and every operation's method, path and exact body.
#include "TestServer.h"
#include "Vorla.Api.h"

#include <gtest/gtest.h>

using namespace Vorla;
using namespace Vorla::Test;

TEST(Envelope, TrailingSlashesOfTheBaseAddressGo) {
    TTestServer server;
    server.ScriptAll({200, "{}"});
    for (const std::string tail : {"", "/", "///"}) {
        TVorlaApi api(server.BaseUrl() + tail);
        EXPECT_EQ(api.BaseUrl, server.BaseUrl());
        api.GetJson("tasks", "t");
        EXPECT_EQ(server.Last().Target, "/api/v1/tasks") << tail;
    }
}

TEST(Envelope, ErrorTable) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string code;
        std::string message;
    } rows[] = {
        {"service error", 403,
         R"({"error":"verification_required","message":"Check your email first."})",
         "verification_required", "Check your email first."},
        {"object without members", 422, "{}", "http_422", "That did not work."},
        {"null members", 400, R"({"error":null,"message":null})", "http_400", "That did not work."},
        {"only a message", 401, R"({"message":"Signed out."})", "http_401", "Signed out."},
        {"html page", 500, "<html><body>oops</body></html>", "http_500",
         "The server returned 500."},
        {"empty body", 404, "", "http_404", "The server returned 404."},
        {"array body", 409, "[1,2]", "http_409", "The server returned 409."},
        {"object member of wrong kind", 400, R"({"error":{"x":1},"message":["m"]})", "http_400",
         "That did not work."},
        {"redirect not followed", 302, "", "http_302", "The server returned 302."},
        {"2xx array", 200, "[]", "decode", "The server sent something unexpected."},
        {"2xx not json", 201, "hello", "decode", "The server sent something unexpected."},
        {"2xx number", 200, "42", "decode", "The server sent something unexpected."},
    };
    for (const auto& row : rows) {
        server.ScriptAll({row.status, row.body});
        try {
            api.GetJson("tasks", "t");
            ADD_FAILURE() << row.name << ": no error";
        } catch (const EVorlaApi& e) {
            EXPECT_EQ(e.Code, row.code) << row.name;
            EXPECT_EQ(e.what(), row.message) << row.name;
            EXPECT_EQ(e.Status, row.status) << row.name;
        }
    }
}

TEST(Envelope, NoReplyIsANetworkError) {
    TVorlaApi api("http://127.0.0.1:" + std::to_string(ClosedPort()));
    try {
        api.GetJson("tasks", "t");
        FAIL();
    } catch (const EVorlaApi& e) {
        EXPECT_EQ(e.Code, "network");
        EXPECT_STREQ(e.what(), "Could not reach Vorla. Check your connection.");
        EXPECT_EQ(e.Status, 0);
    }
}

TEST(Envelope, EmptySuccessReadsAsEmptyObject) {
    TTestServer server;
    server.ScriptAll({200, ""});
    TVorlaApi api(server.BaseUrl());
    EXPECT_EQ(api.GetJson("tasks", "t"), TJson::object());
    TApiUser user;
    int32_t count = -1;
    EXPECT_TRUE(api.GetOpenTasks("t", user, count).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(user.Plan, "free");
}

TEST(Envelope, DecodingErrorsOfAParsedReplyTravelAsThemselves) {
    TTestServer server;
    server.ScriptAll({200, R"({"tasks":[{"id":"not a number"}]})"});
    TVorlaApi api(server.BaseUrl());
    TApiUser user;
    int32_t count = 0;
    EXPECT_THROW(api.GetOpenTasks("t", user, count), EJsonDecode);
}

namespace {

struct OpCase {
    const char* name;
    std::function<void(const TVorlaApi&)> call;
    const char* method;
    const char* target;
    const char* body; // exact text; nullptr for GET
    bool token;
};

} // namespace

TEST(Operations, MethodPathTokenAndExactBody) {
    TTestServer server;
    server.ScriptAll({200, "{}"});
    TVorlaApi api(server.BaseUrl());
    const std::string host = DeviceName();
    TApiUser u;
    int32_t n = 0;
    const std::string signInTail = R"(,"device_name":")" + host + R"(","platform":"windows"})";
    const std::string codeBody = R"({"email":"a@b.c","code":"123456")" + signInTail;
    const std::string passwordBody = R"({"email":"a@b.c","password":" pw ")" + signInTail;
    const std::string requestBody = R"({"email":"a@b.c","device_name":")" + host + R"("})";

    const OpCase cases[] = {
        {"RequestCode", [](auto& a) { a.RequestCode("a@b.c"); }, "POST",
         "/api/v1/auth/request-code", requestBody.c_str(), false},
        {"VerifyCode", [&](auto& a) { a.VerifyCode("a@b.c", "123456", u); }, "POST",
         "/api/v1/auth/verify-code", codeBody.c_str(), false},
        {"PasswordSignIn", [&](auto& a) { a.PasswordSignIn("a@b.c", " pw ", u); }, "POST",
         "/api/v1/auth/password", passwordBody.c_str(), false},
        {"GetOpenTasks", [&](auto& a) { a.GetOpenTasks("T", u, n); }, "GET", "/api/v1/tasks",
         nullptr, true},
        {"GetDoneTasks", [&](auto& a) { a.GetDoneTasks("T", n, 100); }, "GET",
         "/api/v1/tasks/done?limit=100", nullptr, true},
        {"AddTask with due", [](auto& a) { a.AddTask("T", "Call", "friday 9am"); }, "POST",
         "/api/v1/tasks", R"({"title":"Call","due":"friday 9am"})", true},
        {"AddTask without due", [](auto& a) { a.AddTask("T", "Call", ""); }, "POST",
         "/api/v1/tasks", R"({"title":"Call"})", true},
        {"AddProgress blocks", [](auto& a) { a.AddProgress("T", 7, "n", 3); }, "POST",
         "/api/v1/tasks/7/progress", R"({"note":"n","blocks":3})", true},
        {"AddProgress no blocks", [](auto& a) { a.AddProgress("T", 7, "", 0); }, "POST",
         "/api/v1/tasks/7/progress", R"({"note":""})", true},
        {"CompleteTask", [](auto& a) { a.CompleteTask("T", 7); }, "POST",
         "/api/v1/tasks/7/complete", "{}", true},
        {"ReopenTask", [](auto& a) { a.ReopenTask("T", 7); }, "POST", "/api/v1/tasks/7/reopen",
         "{}", true},
        {"SnoozeTask", [](auto& a) { a.SnoozeTask("T", 7, "1d"); }, "POST",
         "/api/v1/tasks/7/snooze", R"({"duration":"1d"})", true},
        {"UpdateTask nothing", [](auto& a) { a.UpdateTask("T", 7, "", NotesUnchanged, "", false); },
         "POST", "/api/v1/tasks/7/update", "{}", true},
        {"UpdateTask all", [](auto& a) { a.UpdateTask("T", 7, "New", "", "fri", true); }, "POST",
         "/api/v1/tasks/7/update", R"({"title":"New","notes":"","due":"fri"})", true},
        {"UpdateTask clear due", [](auto& a) { a.UpdateTask("T", 7, "", "n", "", true); }, "POST",
         "/api/v1/tasks/7/update", R"({"notes":"n","due":""})", true},
        {"DeleteTask", [](auto& a) { a.DeleteTask("T", 7); }, "POST", "/api/v1/tasks/7/delete",
         "{}", true},
        {"CopyTask", [](auto& a) { a.CopyTask("T", 7, "x@y.z", ""); }, "POST",
         "/api/v1/tasks/7/copy", R"({"email":"x@y.z","message":""})", true},
        {"GetChat own", [](auto& a) { a.GetChat("T", 0); }, "GET", "/api/v1/chat", nullptr, true},
        {"GetChat negative", [](auto& a) { a.GetChat("T", -4); }, "GET", "/api/v1/chat", nullptr,
         true},
        {"GetChat owner", [](auto& a) { a.GetChat("T", 12); }, "GET", "/api/v1/chat?owner=12",
         nullptr, true},
        {"PostChat own", [](auto& a) { a.PostChat("T", "hi \"you\"", 0); }, "POST", "/api/v1/chat",
         R"({"body":"hi \"you\""})", true},
        {"PostChat owner", [](auto& a) { a.PostChat("T", "hi", 12); }, "POST", "/api/v1/chat",
         R"({"body":"hi","owner":12})", true},
        {"SetChatEnabled", [](auto& a) { a.SetChatEnabled("T", false); }, "POST",
         "/api/v1/chat/settings", R"({"enabled":false})", true},
        {"Logout", [](auto& a) { a.Logout("T"); }, "POST", "/api/v1/auth/logout", "{}", true},
    };
    for (const auto& c : cases) {
        c.call(api);
        const TRecorded r = server.Last();
        EXPECT_EQ(r.Method, c.method) << c.name;
        EXPECT_EQ(r.Target, c.target) << c.name;
        EXPECT_EQ(r.Body, c.body ? c.body : "") << c.name;
        EXPECT_EQ(r.Header("Authorization"), c.token ? "Bearer T" : "") << c.name;
    }
}

TEST(Operations, RepliesDecodeWithDefaults) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    TApiUser u;

    server.ScriptAll({200, "{}"});
    EXPECT_TRUE(api.RequestCode("a@b.c"));
    EXPECT_EQ(api.VerifyCode("a@b.c", "1", u), "");
    EXPECT_EQ(u.Plan, "free");
    EXPECT_EQ(u.Timezone, "UTC");
    EXPECT_EQ(api.CompleteTask("T", 1).Status, "open");
    EXPECT_EQ(api.CompleteTask("T", 1).Id, 0);

    server.ScriptAll({200, R"({"sent":false})"});
    EXPECT_FALSE(api.RequestCode("a@b.c"));

    server.ScriptAll({200, R"({"token":"tk","user":{"id":5,"email":"a@b.c","plan":"pro"}})"});
    EXPECT_EQ(api.PasswordSignIn("a@b.c", "p", u), "tk");
    EXPECT_EQ(u.Id, 5);
    EXPECT_TRUE(u.IsPro());

    server.ScriptAll({200, R"({"user":"nope","open_count":9,"tasks":[{"id":1},{"id":2}]})"});
    int32_t count = 0;
    const TTodoItems open = api.GetOpenTasks("T", u, count);
    EXPECT_EQ(count, 9);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].Id, 2);
    EXPECT_EQ(u.Id, 0);

    server.ScriptAll({200, R"({"total":250,"tasks":{}})"});
    int32_t total = 0;
    EXPECT_TRUE(api.GetDoneTasks("T", total, 100).empty());
    EXPECT_EQ(total, 250);

    server.ScriptAll({200, R"({"task":{"id":8,"title":"x"}})"});
    EXPECT_EQ(api.AddTask("T", "x", "").Id, 8);

    server.ScriptAll({200, R"({"room":"Home","messages":[{"body":"hi"}]})"});
    const TChatRoom room = api.GetChat("T", 0);
    EXPECT_EQ(room.Room, "Home");
    ASSERT_EQ(room.Messages.size(), 1u);
}

TEST(DeviceName, AtMostFifteenBytes) {
    const std::string name = DeviceName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('\0'), std::string::npos);
}
