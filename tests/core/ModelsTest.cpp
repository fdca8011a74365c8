/*
 * Checks the readers that turn a TJson object into models. Each takes a pointer that may be null
 * and fills every field from its member or a fixed default, leaving a list empty when its member
 * is missing or not an array. The member helpers JsonStr, JsonInt and JsonBool convert a kind
 * where its meaning is unambiguous, and otherwise throw EJsonDecode naming the member. The
 * predicates on TApiUser and EVorlaApi are checked for exact, case-sensitive matches.
 */
#include "Vorla.Models.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vorla;

namespace {
// Only well-formed literals are passed, so each call here yields a value.
TJson J(const char* text) {
    return TJson::parse(text);
}
} // namespace

// A null pointer and an empty object must give the same defaults, several of them true or
// non-empty. These are status "open", plan "free", timezone "UTC", app confirmations on, and a
// chat room that exists, is open and allows posting.
TEST(Models, EmptyOrAbsentObjectsGiveEveryDefault) {
    const TJson empty = J("{}");
    for (const TJson* o : {static_cast<const TJson*>(nullptr), &empty}) {
        const TTodoItem t = ParseTodoItem(o);
        EXPECT_EQ(t.Status, "open");
        EXPECT_EQ(t.Id, 0);
        EXPECT_TRUE(t.Title.empty() && t.DueLabel.empty() && t.Code.empty());
        EXPECT_FALSE(t.Urgent || t.Overdue || t.LongTerm || t.InCalendar || t.HasProgress());

        const TApiUser u = ParseApiUser(o);
        EXPECT_EQ(u.Plan, "free");
        EXPECT_EQ(u.Timezone, "UTC");
        EXPECT_TRUE(u.AppConfirmations);
        EXPECT_FALSE(u.EmailVerified || u.HasPassword);
        EXPECT_TRUE(u.Email.empty() && u.ListTitle().empty());

        const TChatRoom r = ParseChatRoom(o);
        EXPECT_TRUE(r.Exists && r.Open && r.CanPost);
        EXPECT_FALSE(r.IsHost);
        EXPECT_TRUE(r.Messages.empty() && r.People.empty());
    }
}

// A member set to null counts as absent and takes the default, while an empty string is kept as
// the value.
TEST(Models, NullIsDefaultButEmptyTextIsAValue) {
    const TJson null = J(R"({"status":null})");
    EXPECT_EQ(ParseTodoItem(&null).Status, "open");
    const TJson empty = J(R"({"status":""})");
    EXPECT_EQ(ParseTodoItem(&empty).Status, "");
}

TEST(Models, TodoItemReadsEveryMember) {
    const TJson o = J(R"({"id":7,"ref":12,"title":"Call","notes":"n","status":"done","urgent":true,
      "ignored":true,"overdue":true,"snoozed":true,"due_at":"2026-12-16T09:00:00Z",
      "due_label":"Tomorrow 9:00","completed_at":"c","in_calendar":true,"calendar_stale":true,
      "progress_count":2,"progress_note":"pn","progress_label":"pl","progress_blocks":3,
      "progress_blocks_total":13,"code":"AB1","long_term":true})");
    const TTodoItem t = ParseTodoItem(&o);
    EXPECT_EQ(t.Id, 7);
    EXPECT_EQ(t.Ref, 12);
    EXPECT_EQ(t.Title, "Call");
    EXPECT_EQ(t.Notes, "n");
    EXPECT_EQ(t.Status, "done");
    EXPECT_TRUE(t.Urgent && t.Ignored && t.Overdue && t.Snoozed && t.InCalendar &&
                t.CalendarStale && t.LongTerm && t.HasProgress());
    EXPECT_EQ(t.DueAt, "2026-12-16T09:00:00Z");
    EXPECT_EQ(t.DueLabel, "Tomorrow 9:00");
    EXPECT_EQ(t.CompletedAt, "c");
    EXPECT_EQ(t.ProgressCount, 2);
    EXPECT_EQ(t.ProgressNote, "pn");
    EXPECT_EQ(t.ProgressLabel, "pl");
    EXPECT_EQ(t.ProgressBlocks, 3);
    EXPECT_EQ(t.ProgressBlocksTotal, 13);
    EXPECT_EQ(t.Code, "AB1");
}

// Message and person elements that are not objects, 5 and "x", are dropped, and the rest keep
// their order. A messages object or a people string gives an empty list rather than an error.
TEST(Models, ChatRoomListsKeepOrderAndIgnoreWrongKinds) {
    const TJson o = J(R"({"owner_id":3,"room":"Home","exists":false,"open":false,"can_post":false,
      "is_host":true,"messages":[{"id":1,"body":"hi","author":"Ann","mine":false,"created_at":"t"},
      5,{"id":2,"body":"yo","mine":true}],
      "people":[{"id":9,"name":"Ann","initials":"A","is_host":true,"online":true,
      "last_seen_at":"s"},"x",{"name":"Bo","is_you":true}]})");
    const TChatRoom r = ParseChatRoom(&o);
    EXPECT_EQ(r.OwnerId, 3);
    EXPECT_EQ(r.Room, "Home");
    EXPECT_FALSE(r.Exists || r.Open || r.CanPost);
    EXPECT_TRUE(r.IsHost);
    ASSERT_EQ(r.Messages.size(), 2u);
    EXPECT_EQ(r.Messages[0].Author, "Ann");
    EXPECT_EQ(r.Messages[0].CreatedAt, "t");
    EXPECT_EQ(r.Messages[1].Body, "yo");
    EXPECT_TRUE(r.Messages[1].Mine);
    ASSERT_EQ(r.People.size(), 2u);
    EXPECT_TRUE(r.People[0].IsHost && r.People[0].Online);
    EXPECT_EQ(r.People[0].Initials, "A");
    EXPECT_EQ(r.People[0].LastSeenAt, "s");
    EXPECT_TRUE(r.People[1].IsYou);

    const TJson notArrays = J(R"({"messages":{},"people":"none"})");
    EXPECT_TRUE(ParseChatRoom(&notArrays).Messages.empty());
    EXPECT_TRUE(ParseChatRoom(&notArrays).People.empty());
}

// IsPro matches "pro" exactly, with no case folding or trimming, and ListTitle prefers ListName
// over Name. NeedsVerification compares the code exactly. IsUnauthorized goes by status 401 alone,
// whatever the code.
TEST(Models, Predicates) {
    struct Row {
        const char* plan;
        bool pro;
    } plans[] = {{"pro", true}, {"Pro", false}, {"pro ", false}, {"free", false}, {"", false}};
    for (const auto& row : plans) {
        TApiUser u;
        u.Plan = row.plan;
        EXPECT_EQ(u.IsPro(), row.pro) << row.plan;
    }

    TApiUser u;
    u.Name = "Ann";
    EXPECT_EQ(u.ListTitle(), "Ann");
    u.ListName = "Home";
    EXPECT_EQ(u.ListTitle(), "Home");

    EXPECT_TRUE(EVorlaApi("verification_required", "m", 403).NeedsVerification());
    EXPECT_FALSE(EVorlaApi("Verification_Required", "m", 403).NeedsVerification());
    EXPECT_TRUE(EVorlaApi("x", "m", 401).IsUnauthorized());
    EXPECT_FALSE(EVorlaApi("unauthorized", "m", 403).IsUnauthorized());
    const EVorlaApi e("decode", "The server sent something unexpected.", 200);
    EXPECT_STREQ(e.what(), "The server sent something unexpected.");
    EXPECT_EQ(e.Status, 200);
}

// Kinds the service does not send: converted where that is unambiguous,
// otherwise one decoding error, never a silent wrong value.
TEST(Models, UnexpectedKinds) {
    // Under these rules, 3.0 reads as 3 and -2147483648 fits. By contrast, 2147483648 and
    // -2147483649 fall outside 32 bits and 1.5 has a fraction, so those throw. true reads as 1,
    // and the string "1" reads as true.
    const TJson o = J(R"({"n":42,"f":1.5,"t":true,"s":"17","whole":3.0,"neg":-2147483648,
      "big":2147483648,"huge":-2147483649,"obj":{},"arr":[],"word":"seven","zero":0,"one":"1"})");
    EXPECT_EQ(JsonStr(&o, "n", ""), "42");
    EXPECT_EQ(JsonStr(&o, "f", ""), "1.5");
    EXPECT_EQ(JsonStr(&o, "t", ""), "true");
    EXPECT_EQ(JsonInt(&o, "s", 0), 17);
    EXPECT_EQ(JsonInt(&o, "whole", 0), 3);
    EXPECT_EQ(JsonInt(&o, "neg", 0), INT32_MIN);
    EXPECT_EQ(JsonInt(&o, "t", 0), 1);
    EXPECT_TRUE(JsonBool(&o, "one", false));
    EXPECT_FALSE(JsonBool(&o, "zero", true));

    const std::vector<std::function<void()>> failing = {
        [&] { JsonStr(&o, "obj", ""); },     [&] { JsonStr(&o, "arr", ""); },
        [&] { JsonInt(&o, "big", 0); },      [&] { JsonInt(&o, "huge", 0); },
        [&] { JsonInt(&o, "f", 0); },        [&] { JsonInt(&o, "word", 0); },
        [&] { JsonInt(&o, "obj", 0); },      [&] { JsonBool(&o, "word", false); },
        [&] { JsonBool(&o, "arr", false); },
    };
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_THROW(failing[i](), EJsonDecode) << "case " << i;

    // The error keeps the member name "title" for diagnosis, while its sentence is the same one
    // the envelope gives for an undecodable reply.
    const TJson bad = J(R"({"title":{"text":"x"}})");
    try {
        ParseTodoItem(&bad);
        FAIL() << "an object as a title must not decode";
    } catch (const EJsonDecode& e) {
        EXPECT_EQ(e.Member, "title");
        EXPECT_STREQ(e.what(), "The server sent something unexpected.");
    }
}

// Only object elements become items, so null, 7, "x" and [] are skipped and ids 1 and 2 remain in
// order. A null pointer gives an empty list.
TEST(Models, ItemListsSkipElementsThatAreNotObjects) {
    const TJson arr = J(R"([{"id":1},null,7,"x",[],{"id":2}])");
    const TTodoItems items = ParseTodoItems(&arr);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Id, 1);
    EXPECT_EQ(items[1].Id, 2);
    EXPECT_TRUE(ParseTodoItems(nullptr).empty());
}
