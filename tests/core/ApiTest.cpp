// The envelope's error table and every operation's method, path and exact body.
#include "TestServer.h"
#include "Vorla.Api.h"

#include <gtest/gtest.h>

using namespace Vorla;
using namespace Vorla::Test;

// Each of the three tails (none, one slash and three slashes) must leave BaseUrl equal to the
// server's own address. A call to "tasks" must then reach "/api/v1/tasks" with no doubled slash.
TEST(Envelope, TrailingSlashesOfTheBaseAddressGo) {
    TTestServer server;
    // Every request gets a 200 reply holding an empty object, so GetJson returns normally and only
    // the recorded target is checked.
    server.ScriptAll({200, "{}"});
    for (const std::string tail : {"", "/", "///"}) {
        TVorlaApi api(server.BaseUrl() + tail);
        EXPECT_EQ(api.BaseUrl, server.BaseUrl());
        api.GetJson("tasks", "t");
        // The tail is streamed with the expectation so that a wrong target names the suffix that
        // produced it.
        EXPECT_EQ(server.Last().Target, "/api/v1/tasks") << tail;
    }
}

// The rows trace how a failed reply becomes an EVorlaApi. A non-empty string "error" becomes Code,
// and a non-empty string "message" becomes the sentence. Otherwise Code falls back to "http_" plus
// the status. The sentence falls back to "That did not work." when the body is a JSON object, and
// to "The server returned N." when it is not. For example, 409 with
// {"error":"conflict","message":""} keeps "conflict" but takes the fallback sentence. A 2xx body
// that is not an object gives code "decode" instead.
TEST(Envelope, ErrorTable) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    // name labels failures, status and body are what the server sends, and code and message are
    // the expected Code and what().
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
        {"empty members", 500, R"({"error":"","message":""})", "http_500", "That did not work."},
        {"empty message only", 409, R"({"error":"conflict","message":""})", "conflict",
         "That did not work."},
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
    // One api object serves every row, and ScriptAll is reset first, so each row's call sees only
    // its own reply.
    for (const auto& row : rows) {
        server.ScriptAll({row.status, row.body});
        try {
            api.GetJson("tasks", "t");
            // ADD_FAILURE rather than FAIL lets the loop go on to the remaining rows after one
            // call wrongly succeeds.
            ADD_FAILURE() << row.name << ": no error";
        } catch (const EVorlaApi& e) {
            EXPECT_EQ(e.Code, row.code) << row.name;
            EXPECT_EQ(e.what(), row.message) << row.name;
            // Status carries the HTTP status for every row. That includes 302 for a redirect that
            // was not followed, and 200 or 201 for a success that could not be decoded.
            EXPECT_EQ(e.Status, row.status) << row.name;
        }
    }
}

// The address is a local port from ClosedPort, where nothing is expected to answer. With no HTTP
// reply at all there is no status, so Status stays 0 and the code is "network".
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

namespace {

// Every operation that decodes something from its reply.
struct TDecodingOp {
    // The name labels failure messages and is the key the empty-reply test uses to skip
    // RequestCode.
    const char* name;
    // Takes the api by const reference; each lambda declares its own throwaway out-parameters, so
    // only whether and how the call throws matters.
    std::function<void(const TVorlaApi&)> call;
};

// The arguments are arbitrary but well formed. The tests below run every entry against the same
// scripted reply, and the list is built anew on each call.
std::vector<TDecodingOp> DecodingOps() {
    return {
        {"RequestCode", [](auto& a) { a.RequestCode("a@b.c"); }},
        {"VerifyCode",
         [](auto& a) {
             TApiUser u;
             a.VerifyCode("a@b.c", "1", u);
         }},
        {"PasswordSignIn",
         [](auto& a) {
             TApiUser u;
             a.PasswordSignIn("a@b.c", "p", u);
         }},
        {"GetOpenTasks",
         [](auto& a) {
             TApiUser u;
             int32_t n;
             a.GetOpenTasks("T", u, n);
         }},
        {"GetDoneTasks",
         [](auto& a) {
             int32_t n;
             a.GetDoneTasks("T", n, 100);
         }},
        {"AddTask", [](auto& a) { a.AddTask("T", "x", ""); }},
        {"AddProgress", [](auto& a) { a.AddProgress("T", 1, "", 0); }},
        {"CompleteTask", [](auto& a) { a.CompleteTask("T", 1); }},
        {"ReopenTask", [](auto& a) { a.ReopenTask("T", 1); }},
        {"SnoozeTask", [](auto& a) { a.SnoozeTask("T", 1, "1d"); }},
        {"UpdateTask", [](auto& a) { a.UpdateTask("T", 1, "x", "", "", false); }},
        {"GetChat", [](auto& a) { a.GetChat("T", 0); }},
        {"PostChat", [](auto& a) { a.PostChat("T", "hi", 0); }},
    };
}

// Runs `call` and returns the sentence of its one failure, or "<success>".
std::string FailureOf(const std::function<void()>& call) {
    // Catches both EVorlaApi from the envelope and EJsonDecode from reading a parsed reply,
    // because either can end a decoding call; they are compared by sentence. Any other exception
    // escapes and fails the test as an error.
    try {
        call();
        return "<success>";
    } catch (const EVorlaApi& e) {
        return e.what();
    } catch (const EJsonDecode& e) {
        return e.what();
    }
}

} // namespace

// On an empty 200 body, GetJson yields an empty object, calls that return nothing succeed, and
// RequestCode reports true with no "sent" member present. Every other decoding call needs a member
// that an empty object lacks, so it ends as "decode" with status 200.
TEST(Envelope, AnEmptySuccessIsAnEmptyObjectOnlyWhereNothingIsReturned) {
    TTestServer server;
    server.ScriptAll({200, ""});
    TVorlaApi api(server.BaseUrl());
    EXPECT_EQ(api.GetJson("tasks", "t"), TJson::object());
    EXPECT_NO_THROW(api.DeleteTask("T", 1));
    EXPECT_NO_THROW(api.CopyTask("T", 1, "x@y.z", ""));
    EXPECT_NO_THROW(api.SetChatEnabled("T", true));
    EXPECT_NO_THROW(api.Logout("T"));
    EXPECT_TRUE(api.RequestCode("a@b.c"));
    for (const auto& op : DecodingOps()) {
        // RequestCode is skipped because an empty reply is a success for it, as checked just
        // above.
        if (std::string(op.name) == "RequestCode") continue;
        try {
            op.call(api);
            ADD_FAILURE() << op.name << ": an empty reply passed";
        } catch (const EVorlaApi& e) {
            EXPECT_EQ(e.Code, "decode") << op.name;
            EXPECT_STREQ(e.what(), "The server sent something unexpected.") << op.name;
            EXPECT_EQ(e.Status, 200) << op.name;
        }
    }
}

// Each reply parses as an object, so the failure comes from the member the call must return. The
// token may be absent, empty or null. The user may be absent, not an object, or have id 0 or none.
// The task may be absent or an array, and the tasks list absent or an object.
TEST(Operations, AReplyWithoutWhatTheCallReturnsIsADecodingError) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    TApiUser u;
    int32_t n = 0;
    struct Row {
        const char* name;
        std::string reply;
        std::function<void()> call;
    } rows[] = {
        {"sign-in without token", R"({"user":{"id":1}})",
         [&] { api.PasswordSignIn("a@b.c", "p", u); }},
        {"sign-in with empty token", R"({"token":"","user":{"id":1}})",
         [&] { api.PasswordSignIn("a@b.c", "p", u); }},
        {"code sign-in with null token", R"({"token":null,"user":{"id":1}})",
         [&] { api.VerifyCode("a@b.c", "1", u); }},
        // Without a user, or with user 0, two sign-ins would merge into one stored account.
        {"sign-in without user", R"({"token":"tk"})", [&] { api.VerifyCode("a@b.c", "1", u); }},
        {"sign-in with user text", R"({"token":"tk","user":"ann"})",
         [&] { api.PasswordSignIn("a@b.c", "p", u); }},
        {"sign-in with user 0", R"({"token":"tk","user":{"id":0,"email":"a@b.c"}})",
         [&] { api.PasswordSignIn("a@b.c", "p", u); }},
        {"sign-in with user without id", R"({"token":"tk","user":{"email":"a@b.c"}})",
         [&] { api.VerifyCode("a@b.c", "1", u); }},
        {"task call without task", R"({"ok":true})", [&] { api.AddTask("T", "x", ""); }},
        {"task call with task array", R"({"task":[]})", [&] { api.CompleteTask("T", 1); }},
        {"open list without tasks", R"({"open_count":3})", [&] { api.GetOpenTasks("T", u, n); }},
        {"open list with tasks object", R"({"tasks":{}})", [&] { api.GetOpenTasks("T", u, n); }},
        {"done list without tasks", R"({"total":3})", [&] { api.GetDoneTasks("T", n, 100); }},
    };
    for (const auto& row : rows) {
        // Status 201 rather than 200 shows that the decode error keeps the status actually
        // received.
        server.ScriptAll({201, row.reply});
        try {
            row.call();
            ADD_FAILURE() << row.name << ": passed";
        } catch (const EVorlaApi& e) {
            EXPECT_EQ(e.Code, "decode") << row.name;
            EXPECT_STREQ(e.what(), "The server sent something unexpected.") << row.name;
            EXPECT_EQ(e.Status, 201) << row.name;
        }
    }
}

// Malformed texts as 200 replies to every decoding call: each ends as one
// failure with a sentence, never as success and never as a crash.
TEST(Operations, MalformedRepliesAreOneFailureEach) {
    // Never closed, so this text is both deeply nested and incomplete.
    const std::string deep(100000, '[');
    // Nested far past anything real: the reader would recurse off the end of the stack.
    const std::string veryDeep = std::string(2000000, '[') + std::string(2000000, ']');
    // Deep but complete nesting where each call looks for its result.
    const std::string nest = std::string(20000, '[') + std::string(20000, ']');
    // Each member a call reads holds a complete nesting of arrays where text or a boolean belongs:
    // sent, token, the task's title, an item's title and room. So whether or not the reader
    // accepts the depth, every call must still end as a decoding failure.
    const std::string closedDeep = R"({"sent":)" + nest + R"(,"token":)" + nest +
                                   R"(,"task":{"title":)" + nest + R"(},"tasks":[{"title":)" +
                                   nest + R"(}],"room":)" + nest + "}";
    // The texts cover blank, cut and non-object replies, deep nesting, bad UTF-8 and escapes, and
    // numbers too large for the models. They also cover text after the object, two objects in a
    // row, and members of the wrong kind. Most object texts also carry token, task and tasks, so a
    // call meets the flaw itself rather than only a missing member.
    const std::string texts[] = {
        " \r\n",
        "{",
        R"({"tasks":[{"id":1},)",
        R"({"token":"tk","user":{"id":1})",
        "[]",
        "null",
        "42",
        R"("text")",
        "true",
        deep,
        veryDeep,
        closedDeep,
        "{\"token\":\"\xff\xfe\",\"task\":{},\"tasks\":[]}",               // invalid UTF-8
        "{\"token\":\"\xc3\",\"task\":{},\"tasks\":[]}",                   // a cut sequence
        R"({"token":"\ud800","task":{},"tasks":[]})",                      // lone surrogate
        R"({"token":"\udc00x","task":{},"tasks":[]})",                     // lone low surrogate
        R"({"token":"t","sent":1e999,"task":{},"tasks":[],"room":1e999})", // huge number
        R"({"token":"t","user":{"id":99999999999999999999},"task":{"id":4294967296},)"
        R"("tasks":[{"ref":-2147483649}],"sent":[],"owner_id":1e300})", // out of 32 bits
        R"({"token":"t","task":{},"tasks":[]} trailing)",
        R"({"token":"t","task":{},"tasks":[]}{})",
        R"({"token":{},"user":[],"task":{"title":{}},"tasks":[{"notes":[]}],"sent":{},)"
        R"("messages":[{"body":{}}]})", // wrong kinds
    };
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    // The index, not the text, labels a failure, since some texts run to millions of characters.
    for (size_t i = 0; i < std::size(texts); ++i) {
        server.ScriptAll({200, texts[i]});
        for (const auto& op : DecodingOps()) {
            const std::string failure = FailureOf([&] { op.call(api); });
            // Every decoding call, RequestCode included, must give exactly the decode sentence for
            // every text.
            EXPECT_EQ(failure, "The server sent something unexpected.")
                << op.name << " with text " << i;
        }
    }
}

// The reply parses and passes the envelope, but an item's id is text that is not a number. The
// EJsonDecode from the model reader reaches the caller unchanged instead of being turned into an
// EVorlaApi.
TEST(Envelope, DecodingErrorsOfAParsedReplyTravelAsThemselves) {
    TTestServer server;
    server.ScriptAll({200, R"({"tasks":[{"id":"not a number"}]})"});
    TVorlaApi api(server.BaseUrl());
    TApiUser user;
    int32_t count = 0;
    EXPECT_THROW(api.GetOpenTasks("t", user, count), EJsonDecode);
}

namespace {

// Describes one expected request: the call to make, then the method, the target with its query,
// the exact body, and whether a bearer token must be sent.
struct OpCase {
    const char* name;
    std::function<void(const TVorlaApi&)> call;
    const char* method;
    const char* target;
    const char* body; // exact text; nullptr for GET
    // When true, the Authorization header must be "Bearer T", the token every case passes. When
    // false, it must be absent, which reads as "".
    bool token;
};

} // namespace

// Bodies are compared as exact text, so member order and which members are left out both count.
// AddTask drops an empty due, and AddProgress drops blocks of 0. UpdateTask sends a title only
// when non-empty and notes unless they are NotesUnchanged. It sends due only when the last flag is
// true, even as "". GetChat and PostChat name an owner only when it is above 0, so -4 gives the
// same target as 0.
TEST(Operations, MethodPathTokenAndExactBody) {
    TTestServer server;
    // One reply satisfies every call in the table: it carries a token, a user with a nonzero id, a
    // task and a tasks list. Each case is therefore judged on its request alone.
    server.ScriptAll({200, R"({"token":"t","user":{"id":1},"task":{},"tasks":[]})"});
    TVorlaApi api(server.BaseUrl());
    // The sign-in bodies embed DeviceName(), so the expected texts are built from the same value
    // the api sends on this machine.
    const std::string host = DeviceName();
    TApiUser u;
    int32_t n = 0;
    const std::string signInTail = R"(,"device_name":")" + host + R"(","platform":"windows"})";
    const std::string codeBody = R"({"email":"a@b.c","code":"123456")" + signInTail;
    // The password " pw " keeps its spaces in the body, so the password is sent untrimmed.
    const std::string passwordBody = R"({"email":"a@b.c","password":" pw ")" + signInTail;
    const std::string requestBody = R"({"email":"a@b.c","device_name":")" + host + R"("})";

    // The c_str() pointers stay valid because the strings they point into live until the end of
    // the test.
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
        // Last() is the most recent request the server received, which is the one c.call just
        // made.
        const TRecorded r = server.Last();
        EXPECT_EQ(r.Method, c.method) << c.name;
        EXPECT_EQ(r.Target, c.target) << c.name;
        EXPECT_EQ(r.Body, c.body ? c.body : "") << c.name;
        EXPECT_EQ(r.Header("Authorization"), c.token ? "Bearer T" : "") << c.name;
    }
}

// Members absent from a reply take the model defaults. For example, the first reply's user has
// only an id, yet decodes with plan "free" and timezone "UTC".
TEST(Operations, RepliesDecodeWithDefaults) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    TApiUser u;

    server.ScriptAll({200, R"({"token":"tk","user":{"id":3},"task":{}})"});
    EXPECT_TRUE(api.RequestCode("a@b.c"));
    EXPECT_EQ(api.VerifyCode("a@b.c", "1", u), "tk");
    EXPECT_EQ(u.Id, 3);
    EXPECT_EQ(u.Plan, "free");
    EXPECT_EQ(u.Timezone, "UTC");
    // Each CompleteTask is a separate request against the same scripted reply; its empty task
    // object decodes to status "open" and id 0.
    EXPECT_EQ(api.CompleteTask("T", 1).Status, "open");
    EXPECT_EQ(api.CompleteTask("T", 1).Id, 0);

    server.ScriptAll({200, R"({"sent":false})"});
    // An explicit false in "sent" is what makes RequestCode report false.
    EXPECT_FALSE(api.RequestCode("a@b.c"));

    server.ScriptAll({200, R"({"token":"tk","user":{"id":5,"email":"a@b.c","plan":"pro"}})"});
    EXPECT_EQ(api.PasswordSignIn("a@b.c", "p", u), "tk");
    EXPECT_EQ(u.Id, 5);
    EXPECT_TRUE(u.IsPro());

    // Here "user" is text, yet GetOpenTasks still succeeds and writes a default user, so u.Id
    // drops from 5 to 0. The count comes from open_count (9), not from the two listed tasks.
    server.ScriptAll({200, R"({"user":"nope","open_count":9,"tasks":[{"id":1},{"id":2}]})"});
    int32_t count = 0;
    const TTodoItems open = api.GetOpenTasks("T", u, count);
    EXPECT_EQ(count, 9);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].Id, 2);
    EXPECT_EQ(u.Id, 0);

    server.ScriptAll({200, R"({"total":250,"tasks":[]})"});
    int32_t total = 0;
    EXPECT_TRUE(api.GetDoneTasks("T", total, 100).empty());
    // The total is the server's figure of 250, independent of the empty page asked for with a
    // limit of 100.
    EXPECT_EQ(total, 250);

    server.ScriptAll({200, R"({"task":{"id":8,"title":"x"}})"});
    EXPECT_EQ(api.AddTask("T", "x", "").Id, 8);

    server.ScriptAll({200, R"({"room":"Home","messages":[{"body":"hi"}]})"});
    const TChatRoom room = api.GetChat("T", 0);
    EXPECT_EQ(room.Room, "Home");
    ASSERT_EQ(room.Messages.size(), 1u);
}

// A redirect to another origin is not followed, so its 401 is never this account's.
TEST(Operations, ARedirectElsewhereNeverSignsOut) {
    // The other server answers 401, so following any redirect to it would surface as an
    // unauthorized error.
    TTestServer elsewhere;
    elsewhere.ScriptAll({401, R"({"error":"unauthorized","message":"Signed out."})"});
    TTestServer server;
    // The four redirect statuses each get a round; each round registers both handlers again,
    // capturing the current status.
    for (const int status : {301, 302, 307, 308}) {
        server.Handle("/api/v1/tasks", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(elsewhere.BaseUrl() + "/api/v1/tasks", status);
        });
        server.Handle(
            "/api/v1/auth/password", [&](const httplib::Request&, httplib::Response& res) {
                // The password call is redirected to the other server through BaseUrl("localhost")
                // rather than its plain BaseUrl().
                res.set_redirect(elsewhere.BaseUrl("localhost") + "/api/v1/auth/password", status);
            });
        TVorlaApi api(server.BaseUrl());
        TApiUser u;
        int32_t n = 0;
        const std::function<void()> calls[] = {
            [&] { api.GetOpenTasks("T", u, n); },
            [&] { api.PasswordSignIn("a@b.c", "secret", u); },
        };
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << status << ": passed";
            } catch (const EVorlaApi& e) {
                // No 401 and no unauthorized code reach the caller; the redirect itself ends the
                // call with status 0.
                EXPECT_FALSE(e.IsUnauthorized()) << status;
                EXPECT_EQ(e.Code, "network") << status;
                EXPECT_EQ(e.Status, 0) << status;
                EXPECT_STREQ(e.what(),
                             "Vorla sent the request elsewhere, and it was not followed.");
            }
        }
    }
    // The other server recorded no request at all, so neither the bearer token of the task call
    // nor the password body reached it.
    EXPECT_TRUE(elsewhere.Requests().empty()) << "no token and no password went elsewhere";
}

// DeviceName must be non-empty, at most 15 bytes and free of NUL bytes, since it is sent as
// device_name in the sign-in bodies.
TEST(DeviceName, AtMostFifteenBytes) {
    const std::string name = DeviceName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('\0'), std::string::npos);
}
