// The service's reading of due times in words, at a fixed Tuesday 10:00.
#include "DueWords.h"
#include "LocalService.h"

#include <gtest/gtest.h>

using namespace Vorla::Service;
using Vorla::Test::kTestClock;

// ParseDue reads each text at kTestClock and returns no value for unreadable text; a readable
// result is checked as UTC time and as DueLabel's wording. A day given without a time gets 9:00,
// and "in 2 hours" from 10:00 gives 12:00. Labels say Today or Tomorrow, then a weekday within the
// week, then month and day beyond it, adding the year when it differs from the clock's.
TEST(DueWords, ReadsAtAFixedClock) {
    struct Row {
        const char* text;
        const char* iso; // nullptr: not readable
        const char* label;
    } rows[] = {
        {"today", "2026-12-15T09:00:00Z", "Today 9:00"},
        {"tomorrow", "2026-12-16T09:00:00Z", "Tomorrow 9:00"},
        {"Tomorrow 9am", "2026-12-16T09:00:00Z", "Tomorrow 9:00"},
        {"9:30pm", "2026-12-15T21:30:00Z", "Today 21:30"},
        {"9am", "2026-12-16T09:00:00Z", "Tomorrow 9:00"}, // 9:00 has passed today
        {"21:00", "2026-12-15T21:00:00Z", "Today 21:00"},
        {"noon", "2026-12-15T12:00:00Z", "Today 12:00"},
        {"friday", "2026-12-18T09:00:00Z", "Fri 9:00"},
        {"friday 9am", "2026-12-18T09:00:00Z", "Fri 9:00"},
        {"tuesday", "2026-12-22T09:00:00Z", "Dec 22 9:00"}, // the next one, not today
        {"next friday", "2026-12-25T09:00:00Z", "Dec 25 9:00"},
        {"in 3 days", "2026-12-18T09:00:00Z", "Fri 9:00"},
        {"in 2 hours", "2026-12-15T12:00:00Z", "Today 12:00"},
        {"2026-12-24 18:00", "2026-12-24T18:00:00Z", "Dec 24 18:00"},
        {"2027-01-02", "2027-01-02T09:00:00Z", "Jan 2 2027 9:00"},
        {"at 5pm on friday", "2026-12-18T17:00:00Z", "Fri 17:00"},
        {"soonish", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"13pm", nullptr, nullptr},
        {"2026-02-30", nullptr, nullptr},
        {"friday tuesday", nullptr, nullptr},
        {"9", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        const auto due = ParseDue(row.text, kTestClock);
        if (row.iso == nullptr) {
            EXPECT_FALSE(due.has_value()) << row.text;
            continue;
        }
        ASSERT_TRUE(due.has_value()) << row.text;
        EXPECT_EQ(IsoTime(*due), row.iso) << row.text;
        EXPECT_EQ(DueLabel(*due, kTestClock), row.label) << row.text;
    }
    // A moment one day before the clock is labelled Yesterday with its own time of day, 10:00.
    EXPECT_EQ(DueLabel(kTestClock - 24 * 3600, kTestClock), "Yesterday 10:00");
}

// SplitTrailingDue takes readable due words from the end of an item as its due and keeps the rest
// as the title. It fails when the tail does not read as a due, as with "2 eggs", or when no title
// would remain.
TEST(DueWords, TrailingWordsOfAnItem) {
    std::string title;
    TTime due = 0;
    ASSERT_TRUE(SplitTrailingDue("call the dentist tomorrow 9am", kTestClock, title, due));
    EXPECT_EQ(title, "call the dentist");
    EXPECT_EQ(IsoTime(due), "2026-12-16T09:00:00Z");
    EXPECT_FALSE(SplitTrailingDue("buy 2 eggs", kTestClock, title, due));
    EXPECT_FALSE(SplitTrailingDue("tomorrow", kTestClock, title, due)); // nothing left as title
}

// ParseDuration reads a number followed directly by m, h, d or w as seconds, so 1d is 86400. A
// space before the unit or a missing number gives a result that tests false.
TEST(DueWords, Durations) {
    EXPECT_EQ(ParseDuration("1d"), 86400);
    EXPECT_EQ(ParseDuration("2h"), 7200);
    EXPECT_EQ(ParseDuration("30m"), 1800);
    EXPECT_EQ(ParseDuration("1w"), 604800);
    EXPECT_FALSE(ParseDuration("1 day"));
    EXPECT_FALSE(ParseDuration("d"));
}
