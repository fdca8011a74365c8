// The open-list reply that the benchmarks decode: one sample item, and a list of them.
#pragma once

#include "Vorla.Models.h"

#include <string>

namespace Vorla::Bench {

// Fields vary with i: id and ref are i+1, so they start at 1. Every 3rd item (i%3==0) has a note,
// every 7th is urgent, every 5th is overdue, and the progress counts cycle through i%4 and i%13.
// The other fields are the same text for every item.
inline TJson SampleItem(int i) {
    return {{"id", i + 1},
            {"ref", i + 1},
            {"code", "ABC"},
            {"title", "Item number " + std::to_string(i) + " with a longer title"},
            {"notes", i % 3 ? "" : "a note"},
            {"status", "open"},
            {"urgent", i % 7 == 0},
            {"overdue", i % 5 == 0},
            {"due_at", "2026-12-16T09:00:00Z"},
            {"due_label", "Tomorrow 9:00"},
            {"in_calendar", false},
            {"progress_count", i % 4},
            {"progress_note", "did some"},
            {"progress_label", "2 blocks today"},
            {"progress_blocks_total", i % 13}};
}

// Builds n sample items under "tasks" with "open_count" n and returns compact JSON text.
inline std::string OpenListReply(int n) {
    TJson tasks = TJson::array();
    for (int i = 0; i < n; ++i)
        tasks.push_back(SampleItem(i));
    return TJson({{"user", {{"id", 1}, {"email", "a@b.c"}}}, {"open_count", n}, {"tasks", tasks}})
        .dump();
}

} // namespace Vorla::Bench
