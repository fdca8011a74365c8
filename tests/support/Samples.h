// Sample items that cover every badge and the effort line, for the gallery and tests.
#pragma once

#include "ItemCard.h"
#include "Vorla.Models.h"

#include <utility>
#include <vector>

namespace Vorla::Test {

// A host that ignores every command, for cards that are only looked at.
struct TNullHost : TItemHost {
    // Every command is a no-op, so cards drawn with this host can be clicked without effect.
    void CompleteItem(int32_t) override {}
    void SnoozeItem(int32_t, std::string) override {}
    void AddEffort(TTodoItem) override {}
    void EditItem(int32_t) override {}
    void AddToCalendar(int32_t) override {}
    void EmailCopy(int32_t) override {}
    void DeleteItem(int32_t) override {}
};

// Id and Ref are the same number and every sample has the same Code; all other fields keep their
// defaults, so a sample shows no badge until one is set.
inline TTodoItem Sample(int32_t id, const char* title) {
    TTodoItem i;
    i.Id = id;
    i.Ref = id;
    i.Title = title;
    i.Code = "K7Q";
    return i;
}

// Pairs a short name, used in the picture's file name as card-<name>, with an item that sets one
// badge or feature; the order is the order the cards are stacked in.
inline std::vector<std::pair<const char*, TTodoItem>> CardGallery() {
    std::vector<std::pair<const char*, TTodoItem>> g;
    g.push_back({"plain", Sample(1, "Water the tomatoes")});
    TTodoItem longTerm = Sample(2, "Paint the shed");
    longTerm.LongTerm = true;
    g.push_back({"long-term", longTerm});
    TTodoItem overdue = Sample(3, "Call the dentist about the crown");
    overdue.Overdue = true;
    overdue.DueLabel = "Yesterday 9:00";
    overdue.DueAt = "2026-12-14T09:00:00Z";
    g.push_back({"overdue", overdue});
    TTodoItem urgent = Sample(4, "File the tax return");
    urgent.Urgent = true;
    urgent.DueLabel = "Thu 12:00";
    urgent.DueAt = "2026-12-17T12:00:00Z";
    g.push_back({"urgent", urgent});
    // In the calendar and up to date, unlike the next sample, which is in the calendar but marked
    // stale.
    TTodoItem cal = Sample(5, "Put the bins out");
    cal.InCalendar = true;
    cal.DueLabel = "Tomorrow 7:00";
    cal.DueAt = "2026-12-16T07:00:00Z";
    g.push_back({"in-calendar", cal});
    TTodoItem stale = Sample(6, "Plan Leo's birthday party");
    stale.InCalendar = true;
    stale.CalendarStale = true;
    stale.DueLabel = "Sat 18:00";
    stale.DueAt = "2026-12-19T18:00:00Z";
    g.push_back({"calendar-out-of-date", stale});
    // A title with markup and notes with an ampersand, so the picture shows how the card renders
    // such text.
    TTodoItem note = Sample(7, "Ask the plumber for a quote <b>before</b> Friday");
    note.Notes = "Compare with last year's & ask about the boiler";
    g.push_back({"note", note});
    TTodoItem three = Sample(8, "Sort the receipts");
    // Two blocks done of three in all, with a note and a label for the latest effort.
    three.ProgressCount = 2;
    three.ProgressNote = "filled in page one";
    three.ProgressLabel = "1 block today";
    three.ProgressBlocksTotal = 3;
    g.push_back({"effort-3", three});
    // Thirteen blocks in all on a long-term item that also has notes, for a wide effort line.
    TTodoItem thirteen = Sample(9, "Practise Spanish");
    thirteen.LongTerm = true;
    thirteen.Notes = "twenty minutes before dinner";
    thirteen.ProgressCount = 5;
    thirteen.ProgressNote = "second coat on the door";
    thirteen.ProgressLabel = "3 blocks yesterday";
    thirteen.ProgressBlocksTotal = 13;
    g.push_back({"effort-13", thirteen});
    // One long title with a due date, urgent and calendar badges at once, to show how the card
    // wraps them together.
    TTodoItem longTitle = Sample(10, "Practise Spanish for twenty minutes every evening this "
                                     "week, ideally before dinner so it actually happens");
    longTitle.DueLabel = "Dec 24 18:00";
    longTitle.DueAt = "2026-12-24T18:00:00Z";
    longTitle.Urgent = true;
    longTitle.InCalendar = true;
    g.push_back({"long-title", longTitle});
    return g;
}

} // namespace Vorla::Test
