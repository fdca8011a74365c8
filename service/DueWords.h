// Due times in words ("friday 9am", "in 3 days", "2026-12-24 18:00") and the
// service's short wording of a due time. Everything is UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Vorla::Service {

using TTime = int64_t; // seconds since 1970-01-01 00:00 UTC

// A due time read from `text` relative to `now`; nothing when it cannot be read.
std::optional<TTime> ParseDue(const std::string& text, TTime now);

// Splits trailing due words off an item's text: "call the dentist tomorrow 9am"
// gives "call the dentist" and tomorrow at 9:00. False when the text has none.
bool SplitTrailingDue(const std::string& text, TTime now, std::string& title, TTime& due);

// "Today 9:00", "Tomorrow 9:00", "Yesterday 9:00", "Fri 9:00", "Dec 24 9:00", "Dec 24 2027 9:00".
std::string DueLabel(TTime due, TTime now);

std::string IsoTime(TTime t);                                  // "2026-12-16T09:00:00Z"
std::optional<TTime> ParseClock(const std::string& text);      // "yyyy-mm-dd hh:nn"
std::optional<int64_t> ParseDuration(const std::string& text); // "1d", "2h", "30m", "1w"

} // namespace Vorla::Service
