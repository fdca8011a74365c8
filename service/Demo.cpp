/*
 * Fills a local service with demo data timed from the service's own clock: an owner, a member
 * added to the owner's list, and an unverified user. The owner gets a varied list of items around
 * today: overdue, soon, urgent, long-term with logged effort, calendar flags, a title with markup
 * and a long title. Three finished items and a short chat an hour apart follow, so relative labels
 * read the same whenever the demo is loaded.
 */
#include "Demo.h"

namespace Vorla::Service {

void LoadDemo(TLocalService& s, const std::string& password) {
    const TTime now = s.Now();
    constexpr TTime hour = 3600, day = 24 * hour;
    // Start of the current day in whole days of seconds: now=100000 gives 100000-13600 = 86400.
    const TTime today = now - now % day;

    const int64_t ann = s.AddUser(kDemoOwner, "Ann Baker", "Home & garden", "pro", password, true);
    const int64_t ben = s.AddUser(kDemoMember, "Ben Carter", "", "free", password, true);
    s.AddUser(kDemoUnverified, "Cara Diaz", "", "free", password, false);
    s.AddMember(ann, ben);

    auto item = [&](const char* title, std::optional<TTime> due = std::nullopt) {
        TNewItem i;
        i.Title = title;
        i.Due = due;
        return i;
    };
    // Due yesterday at 9:00, so it starts out overdue.
    TNewItem dentist = item("Call the dentist about the crown", today - day + 9 * hour);
    s.AddItem(ann, dentist);
    TNewItem bins = item("Put the bins out", today + day + 7 * hour);
    bins.InCalendar = true;
    s.AddItem(ann, bins);
    TNewItem tax = item("File the tax return", today + 2 * day + 12 * hour);
    tax.Urgent = true;
    tax.Notes = "Receipts are in the blue folder";
    const int64_t taxId = s.AddItem(ann, tax);
    s.AddEffort(taxId, "sorted the receipts", 2, now - 2 * day);
    s.AddEffort(taxId, "filled in page one", 1, now - hour);
    TNewItem party = item("Plan Leo's birthday party", today + 4 * day + 18 * hour);
    party.InCalendar = true;
    party.CalendarStale = true;
    s.AddItem(ann, party);
    TNewItem shed = item("Paint the shed");
    shed.LongTerm = true;
    const int64_t shedId = s.AddItem(ann, shed);
    for (int i = 0; i < 5; ++i)
        s.AddEffort(shedId, i % 2 ? "second coat on the door" : "sanded the walls", 3,
                    now - (6 - i) * day);
    s.AddItem(ann, item("Return the library books", today + 9 * day + 10 * hour));
    // Title and notes carry characters that have meaning in HTML: angle-bracket tags and an
    // ampersand.
    TNewItem plumber = item("Ask the plumber for a quote <b>before</b> Friday");
    plumber.Notes = "Compare with last year's & ask about the boiler";
    s.AddItem(ann, plumber);
    TNewItem spanish = item("Practise Spanish for twenty minutes every evening this week, "
                            "ideally before dinner so it actually happens");
    spanish.LongTerm = true;
    const int64_t spanishId = s.AddItem(ann, spanish);
    // An effort entry with no text and a count of 0.
    s.AddEffort(spanishId, "", 0, now - 3 * hour);
    s.AddItem(ann, item("Buy oat milk", today + 18 * hour));
    TNewItem gutter = item("Clear the gutters", today - 3 * day + 10 * hour);
    gutter.Urgent = true;
    s.AddItem(ann, gutter);
    s.AddItem(ann, item("Water the tomatoes"));
    s.AddItem(ann, item("Renew the car insurance", today + 30 * day + 9 * hour));

    for (const char* done :
         {"Book the flights", "Send the thank-you cards", "Fix the bike light"}) {
        const int64_t id = s.AddItem(ann, item(done));
        // Finished between 1 and 5 days ago, picked from the new id by id%5+1.
        s.FinishItem(id, now - day * (id % 5 + 1));
    }

    s.AddItem(ben, item("Pick up the parcel", today + day + 17 * hour));
    s.AddMessage(ann, ann, "Who is taking the bins out this week?", now - 3 * hour);
    s.AddMessage(ann, ben, "I can do it on Thursday.", now - 2 * hour);
    s.AddMessage(ann, ann, "Great, thanks!", now - hour);
}

} // namespace Vorla::Service
