// The local service driven through the real client, as the windows will drive it.
#include "LocalService.h"
#include "TestServer.h"
#include "Vorla.Api.h"

#include <gtest/gtest.h>

#include <httplib.h>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

class Contract : public ::testing::Test {
protected:
    TRunningService service;
    // Declared after service on purpose: members are built in declaration order, so the service
    // already exists when its base URL is read here, and swapping the two declarations would read
    // from an unconstructed object.
    TVorlaApi api{service.BaseUrl()};

    // Signs in with the shared demo password constant and keeps only the returned token, dropping
    // the decoded user; a refusal still throws EVorlaApi out to the test.
    std::string SignIn(const std::string& email) {
        TApiUser user;
        return api.PasswordSignIn(email, kDemoPassword, user);
    }

    // Runs the call and hands back the EVorlaApi it throws, so a test can check Status or the
    // predicates; if nothing is thrown it records a non-fatal failure and returns an error with
    // status 0, so the status comparison that follows fails as well. Other exception types are not
    // caught and pass through.
    template <typename F> EVorlaApi Error(F&& call) {
        try {
            call();
        } catch (const EVorlaApi& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EVorlaApi("", "", 0);
    }

    // Linear search by id; the pointer refers into items and is only valid while that container
    // lives, and it is nullptr when no item matches.
    const TTodoItem* Find(const TTodoItems& items, int32_t id) {
        for (const auto& i : items)
            if (i.Id == id) return &i;
        return nullptr;
    }
};

} // namespace

TEST_F(Contract, CodeSignInCreatesThePersonAndPasswordsNeedVerification) {
    EXPECT_TRUE(api.RequestCode("new@example.org"));
    const std::string code = service.LastCode("new@example.org");
    // The test service keeps the last code it issued for each address, so the code is read back
    // without any mail; six characters are expected.
    ASSERT_EQ(code.size(), 6u);

    EXPECT_EQ(Error([&] {
                  TApiUser u;
                  // Chooses a code that cannot be the real one: all ones if the real code happens
                  // to be all zeros, all zeros otherwise.
                  api.VerifyCode("new@example.org", code == "000000" ? "111111" : "000000", u);
              }).Status,
              401);
    TApiUser user;
    const std::string token = api.VerifyCode("new@example.org", code, user);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(user.Email, "new@example.org");
    EXPECT_TRUE(user.EmailVerified);
    EXPECT_EQ(Error([&] { api.VerifyCode("new@example.org", code, user); }).Status, 401)
        << "a code is good once";

    // This seeded account is expected to have a password but an unverified address, so the refusal
    // is 403 with NeedsVerification set and a non-empty message, not the 401 of a wrong password.
    const EVorlaApi unverified = Error([&] { SignIn("cara@vorla.test"); });
    EXPECT_TRUE(unverified.NeedsVerification());
    EXPECT_EQ(unverified.Status, 403);
    EXPECT_FALSE(std::string(unverified.what()).empty());

    const EVorlaApi wrong = Error([&] { api.PasswordSignIn("ann@vorla.test", "nope", user); });
    EXPECT_EQ(wrong.Status, 401);
    // The account just made through the code flow never set a password, so any password is refused
    // with 401.
    EXPECT_EQ(Error([&] { api.PasswordSignIn("new@example.org", "x", user); }).Status, 401)
        << "an account without a password";
    // A malformed address is a validation failure (422), kept apart from the 400 given for
    // malformed request bodies.
    EXPECT_EQ(Error([&] { api.RequestCode("no-at-sign"); }).Status, 422);
}

TEST_F(Contract, TokensAreRevokedByLogoutAndNeededEverywhere) {
    const std::string token = SignIn("ann@vorla.test");
    TApiUser user;
    int32_t count = 0;
    // GetOpenTasks also fills the user and the open count through its reference arguments; the
    // seeded account is expected to have open items and a pro plan.
    EXPECT_FALSE(api.GetOpenTasks(token, user, count).empty());
    EXPECT_EQ(user.ListName, "Home & garden");
    EXPECT_TRUE(user.IsPro());

    api.Logout(token);
    // The revoked token is refused, and an empty token on a different endpoint is refused the same
    // way.
    const EVorlaApi e = Error([&] { api.GetOpenTasks(token, user, count); });
    EXPECT_TRUE(e.IsUnauthorized());
    EXPECT_TRUE(Error([&] { api.GetChat("", 0); }).IsUnauthorized());
}

TEST_F(Contract, ItemsLifeCycle) {
    const std::string t = SignIn("ann@vorla.test");
    TApiUser user;
    int32_t before = 0, after = 0;
    api.GetOpenTasks(t, user, before);

    // The due text is parsed by the service into both a label and a timestamp; exact expected
    // values like these only hold because the test service's clock is fixed.
    TTodoItem item = api.AddTask(t, "Call the dentist", "tomorrow 9am");
    EXPECT_EQ(item.Title, "Call the dentist");
    EXPECT_EQ(item.DueLabel, "Tomorrow 9:00");
    EXPECT_EQ(item.DueAt, "2026-12-16T09:00:00Z");
    EXPECT_FALSE(item.Overdue);
    EXPECT_FALSE(item.Code.empty());
    const TTodoItems open = api.GetOpenTasks(t, user, after);
    EXPECT_EQ(after, before + 1);
    ASSERT_NE(Find(open, item.Id), nullptr);

    // Due text the service cannot parse is a 422 whose message quotes the offending text back.
    const EVorlaApi bad = Error([&] { api.AddTask(t, "x", "soonish"); });
    EXPECT_EQ(bad.Status, 422);
    EXPECT_NE(std::string(bad.what()).find("soonish"), std::string::npos);

    // An empty title keeps the title, and an empty due string with false keeps the due time; the
    // next call keeps the notes through NotesUnchanged, and its true together with an empty due
    // string clears the due label.
    item = api.UpdateTask(t, item.Id, "", "bring the card", "", false);
    EXPECT_EQ(item.Title, "Call the dentist");
    EXPECT_EQ(item.Notes, "bring the card");
    EXPECT_EQ(item.DueLabel, "Tomorrow 9:00");
    item = api.UpdateTask(t, item.Id, "Call Dr Lee", NotesUnchanged, "", true);
    EXPECT_EQ(item.Title, "Call Dr Lee");
    EXPECT_EQ(item.Notes, "bring the card");
    EXPECT_EQ(item.DueLabel, "");

    // Snoozing reports Snoozed and a due label even though the due time was cleared just before.
    item = api.SnoozeTask(t, item.Id, "1d");
    EXPECT_TRUE(item.Snoozed);
    EXPECT_EQ(item.DueLabel, "Tomorrow 10:00");

    // Three entries with 3, 0 and 2 blocks: ProgressCount is 3 because the empty zero-block entry
    // counts, ProgressBlocksTotal is 3 + 0 + 2 = 5, while ProgressBlocks and ProgressNote come
    // from the latest entry only.
    item = api.AddProgress(t, item.Id, "looked up the number", 3);
    item = api.AddProgress(t, item.Id, "", 0);
    item = api.AddProgress(t, item.Id, "rang twice", 2);
    EXPECT_EQ(item.ProgressCount, 3);
    EXPECT_EQ(item.ProgressBlocksTotal, 5);
    EXPECT_EQ(item.ProgressBlocks, 2);
    EXPECT_EQ(item.ProgressNote, "rang twice");
    EXPECT_FALSE(item.ProgressLabel.empty());

    item = api.CompleteTask(t, item.Id);
    EXPECT_EQ(item.Status, "done");
    EXPECT_EQ(Find(api.GetOpenTasks(t, user, after), item.Id), nullptr);
    int32_t total = 0;
    // With a limit of 100, well above what this account has done, the reported total equals the
    // number of items returned.
    const TTodoItems done = api.GetDoneTasks(t, total, 100);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front().Id, item.Id) << "newest finished first";
    EXPECT_EQ(static_cast<size_t>(total), done.size());

    item = api.ReopenTask(t, item.Id);
    EXPECT_EQ(item.Status, "open");
    api.CopyTask(t, item.Id, "friend@example.org", "for you");
    // The copy is mailed; the service's outbox records it as its last entry.
    EXPECT_EQ(service.Service().Outbox().back().To, "friend@example.org");
    api.DeleteTask(t, item.Id);
    // A deleted id is unknown, so acting on it is 404.
    EXPECT_EQ(Error([&] { api.CompleteTask(t, item.Id); }).Status, 404);
}

TEST_F(Contract, DoneListLimitKeepsTheFullTotal) {
    const std::string t = SignIn("ben@vorla.test");
    // Seven items are added and completed at once, so the done list holds them in completion
    // order, "item 6" last.
    for (int i = 0; i < 7; ++i)
        api.CompleteTask(t, api.AddTask(t, "item " + std::to_string(i), "").Id);
    int32_t total = 0;
    // The limit of 3 trims the list but not the total: 7 is still reported, and the first element
    // is the newest, "item 6".
    const TTodoItems done = api.GetDoneTasks(t, total, 3);
    EXPECT_EQ(total, 7);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].Title, "item 6");
}

TEST_F(Contract, AnotherPersonsItemIsNotFound) {
    const std::string ann = SignIn("ann@vorla.test");
    const std::string ben = SignIn("ben@vorla.test");
    const TTodoItem mine = api.AddTask(ann, "Ann's", "");
    // Another account's item answers 404 rather than 403, so it cannot be told apart from an id
    // that does not exist.
    EXPECT_EQ(Error([&] { api.CompleteTask(ben, mine.Id); }).Status, 404);
    EXPECT_EQ(Error([&] { api.DeleteTask(ben, mine.Id); }).Status, 404);
}

TEST_F(Contract, ChatHostAndMemberShareOneRoom) {
    const std::string ann = SignIn("ann@vorla.test");
    const std::string ben = SignIn("ben@vorla.test");

    // The member posts into the host's room with surrounding spaces, and the stored body comes
    // back trimmed.
    TChatRoom room = api.PostChat(ben, "  hello Ann  ", 0);
    EXPECT_TRUE(room.Exists);
    EXPECT_FALSE(room.IsHost);
    ASSERT_FALSE(room.Messages.empty());
    EXPECT_EQ(room.Messages.back().Body, "hello Ann");
    EXPECT_TRUE(room.Messages.back().Mine);

    room = api.GetChat(ann, 0);
    EXPECT_TRUE(room.IsHost);
    EXPECT_EQ(room.Messages.back().Author, "Ben Carter");
    EXPECT_FALSE(room.Messages.back().Mine);
    ASSERT_EQ(room.People.size(), 2u);
    // The host is expected first in the people list and marked as the caller and online.
    EXPECT_TRUE(room.People[0].IsHost && room.People[0].IsYou && room.People[0].Online);

    // Only the host may switch chat off; while it is off, history stays readable, CanPost is false
    // and a post is 403, and switching it back on restores posting.
    EXPECT_EQ(Error([&] { api.SetChatEnabled(ben, false); }).Status, 403);
    api.SetChatEnabled(ann, false);
    room = api.GetChat(ben, 0);
    EXPECT_FALSE(room.Open);
    EXPECT_FALSE(room.CanPost);
    EXPECT_FALSE(room.Messages.empty()) << "what was said stays readable";
    EXPECT_EQ(Error([&] { api.PostChat(ben, "anyone?", 0); }).Status, 403);
    api.SetChatEnabled(ann, true);
    EXPECT_TRUE(api.GetChat(ben, 0).CanPost);

    // A person without members has no room.
    TApiUser u;
    api.RequestCode("solo@example.org");
    const std::string solo =
        api.VerifyCode("solo@example.org", service.LastCode("solo@example.org"), u);
    // A fresh account with no members gets a reply with Exists false when the second argument is
    // 0, and a 404 when it is 1.
    EXPECT_FALSE(api.GetChat(solo, 0).Exists);
    EXPECT_EQ(Error([&] { api.GetChat(solo, 1); }).Status, 404);
}

TEST_F(Contract, BadRequestsGetASentenceNeverACrash) {
    // A raw HTTP client bypasses the API wrapper, so bodies the wrapper would never build reach
    // the service with a valid token.
    httplib::Client raw(service.BaseUrl());
    const std::string token = SignIn("ann@vorla.test");
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    // Each row is one bad request and its expected status; the id row exceeds the 32-bit range and
    // must be a 404, and the large row sends 2 << 20 = 2,097,152 bytes and must get 413.
    struct Row {
        const char* name;
        std::string path;
        std::string body;
        int status;
    } rows[] = {
        {"array body", "/api/v1/tasks", "[1]", 400},
        {"not json", "/api/v1/tasks", "title=x", 400},
        {"wrong kind", "/api/v1/tasks", R"({"title":5})", 400},
        {"missing member", "/api/v1/tasks", "{}", 400},
        {"blank title", "/api/v1/tasks", R"({"title":"   "})", 422},
        {"unknown path", "/api/v1/nothing", "{}", 404},
        {"unknown action", "/api/v1/tasks/1/explode", "{}", 404},
        {"id overflow", "/api/v1/tasks/99999999999999/complete", "{}", 404},
        {"too large", "/api/v1/tasks", std::string(2 << 20, 'x'), 413},
    };
    for (const auto& row : rows) {
        auto res = raw.Post(row.path, auth, row.body, "application/json");
        ASSERT_TRUE(res) << row.name;
        EXPECT_EQ(res->status, row.status) << row.name;
        // Parsing with exceptions off turns a non-JSON body into a discarded value, so the
        // is_object check fails with the body printed instead of the test throwing.
        const auto json = nlohmann::json::parse(res->body, nullptr, false);
        ASSERT_TRUE(json.is_object()) << row.name << ": " << res->body;
        EXPECT_TRUE(json["message"].is_string()) << row.name;
    }
}

TEST(ContractTls, HttpsWithItsOwnAuthority) {
    TTempDir dir;
    // The service is started for HTTPS with its files kept in a temporary folder.
    TRunningService service(true, dir.Path());
    // The extra authority is set through a free function before the client is built, then called
    // again with an empty path at the end; EXPECT is non-fatal, so that final call runs even if
    // the sign-in check fails.
    SetExtraCertificateAuthority(service.CaFile());
    TVorlaApi api(service.BaseUrl());
    TApiUser user;
    EXPECT_FALSE(api.PasswordSignIn("ann@vorla.test", kDemoPassword, user).empty());
    SetExtraCertificateAuthority("");
}
