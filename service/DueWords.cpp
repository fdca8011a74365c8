/*
 * Reads short English due phrases into times counted in seconds, and writes times back as labels
 * and ISO text. ParseDue lowercases, drops the fillers "at", "on" and "by", and reads each word as
 * a day word, weekday, date or time of day; it allows at most one day and one time, and uses 9:00
 * when only a day is given. SplitTrailingDue looks for such a phrase at the end of a title. The
 * other functions read or write fixed formats. Day boundaries are multiples of 86400 seconds from
 * the epoch, with no time zone applied.
 */
#include "DueWords.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

namespace Vorla::Service {

namespace {

using namespace std::chrono;

constexpr TTime kDay = 24 * 3600;
constexpr int kDefaultHour = 9; // a day without a time means 9:00

const std::array<const char*, 7> kDayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                              "thursday", "friday", "saturday"};
const std::array<const char*, 7> kDayShort = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Floors toward the earlier midnight even for negative times: t=-1 gives -86400, not 0.
TTime DayStart(TTime t) {
    return t - ((t % kDay) + kDay) % kDay;
}

int WeekdayOf(TTime t) {
    // c_encoding counts 0 for Sunday, matching kDayNames. Epoch day 0 gives 4, Thursday.
    return static_cast<int>(weekday(sys_days(days(DayStart(t) / kDay))).c_encoding());
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        for (char& c : w)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Stripping trailing commas and full stops lets "friday," match. Dropping the fillers
        // makes "on friday at 9am" read as "friday 9am".
        while (!w.empty() && (w.back() == ',' || w.back() == '.'))
            w.pop_back();
        if (!w.empty() && w != "at" && w != "on" && w != "by") words.push_back(w);
    }
    return words;
}

int DayIndex(const std::string& w) {
    for (int i = 0; i < 7; ++i) {
        const std::string full = kDayNames[i];
        // Accepts the full name or its first three letters: "wed" matches, "tues" does not.
        if (w == full || w == full.substr(0, 3)) return i;
    }
    return -1;
}

// Reads `least` to `most` ASCII digits of w from i on, moving i past them; -1 when
// fewer are there. (By hand: GCC 12 warns falsely inside std::regex when optimising.)
int Digits(const std::string& w, size_t& i, size_t least, size_t most) {
    int value = 0;
    size_t n = 0;
    for (; i < w.size() && n < most && w[i] >= '0' && w[i] <= '9'; ++i, ++n)
        value = value * 10 + (w[i] - '0');
    return n >= least ? value : -1;
}

// Whether w[i] is `c`, moving past it when it is.
bool Take(const std::string& w, size_t& i, char c) {
    if (i >= w.size() || w[i] != c) return false;
    ++i;
    return true;
}

// "9am", "9:30pm", "21:00", "noon", "midnight": seconds after midnight.
std::optional<TTime> TimeOfDay(const std::string& w) {
    if (w == "noon") return 12 * 3600;
    if (w == "midnight") return 0;
    size_t i = 0;
    int h = Digits(w, i, 1, 2);
    if (h < 0) return std::nullopt;
    int min = 0;
    const bool hasMinutes = Take(w, i, ':');
    // Minutes must be exactly two digits, so "9:5pm" fails.
    if (hasMinutes && (min = Digits(w, i, 2, 2)) < 0) return std::nullopt;
    const std::string half = w.substr(i);
    if (!half.empty() && half != "am" && half != "pm") return std::nullopt;
    if (!hasMinutes && half.empty()) return std::nullopt; // a bare number is not a time
    if (min > 59) return std::nullopt;
    if (!half.empty()) {
        if (h < 1 || h > 12) return std::nullopt;
        // 12am gives 0, 12pm gives 12 and 9pm gives 21.
        h = h % 12 + (half == "pm" ? 12 : 0);
    } else if (h > 23) {
        return std::nullopt;
    }
    return static_cast<TTime>(h) * 3600 + min * 60;
}

// "2026-12-16".
std::optional<TTime> CalendarDate(const std::string& w) {
    size_t i = 0;
    const int y = Digits(w, i, 4, 4);
    const int mo = Take(w, i, '-') ? Digits(w, i, 2, 2) : -1;
    const int d = Take(w, i, '-') ? Digits(w, i, 2, 2) : -1;
    // Each part must have exactly its width and nothing may follow, so "2026-1-05" is rejected.
    if (y < 0 || mo < 0 || d < 0 || i != w.size()) return std::nullopt;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                             day(static_cast<unsigned>(d))};
    if (!ymd.ok()) return std::nullopt;
    return static_cast<TTime>(sys_days(ymd).time_since_epoch().count()) * kDay;
}

std::optional<int64_t> UnitSeconds(const std::string& w) {
    if (w == "minute" || w == "minutes" || w == "min" || w == "mins") return 60;
    if (w == "hour" || w == "hours") return 3600;
    if (w == "day" || w == "days") return kDay;
    if (w == "week" || w == "weeks") return 7 * kDay;
    return std::nullopt;
}

} // namespace

std::optional<TTime> ParseDue(const std::string& text, TTime now) {
    const auto w = Words(text);
    if (w.empty()) return std::nullopt;
    const TTime today = DayStart(now);
    std::optional<TTime> dayStart;
    std::optional<TTime> time;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& word = w[i];
        if (word == "in") {
            // "in 3 days", "in 2 hours": counted from now, and alone.
            if (i != 0 || w.size() != 3) return std::nullopt;
            int n = 0;
            // The round trip through to_string rejects "03", "+3" and "3x".
            if (std::sscanf(w[1].c_str(), "%d", &n) != 1 || std::to_string(n) != w[1] || n < 0)
                return std::nullopt;
            const auto unit = UnitSeconds(w[2]);
            if (!unit) return std::nullopt;
            // Day and week units land at 9:00 on the target day, while minutes and hours count
            // exactly from now: at Monday 15:00, "in 1 day" gives Tuesday 9:00.
            return *unit >= kDay ? DayStart(now + n * *unit) + kDefaultHour * 3600
                                 : now + n * *unit;
        }
        std::optional<TTime> d;
        if (word == "today" || word == "tonight") {
            d = today;
            // "tonight" means 20:00 when no time was read before it.
            if (word == "tonight" && !time) time = 20 * 3600;
        } else if (word == "tomorrow") {
            d = today + kDay;
        } else if (int wd = DayIndex(word); wd >= 0) {
            int ahead = (wd - WeekdayOf(now) + 7) % 7;
            // Naming today's weekday means the same day next week.
            if (ahead == 0) ahead = 7;
            d = today + ahead * kDay;
        } else if (word == "next" && i + 1 < w.size() && DayIndex(w[i + 1]) >= 0) {
            int ahead = (DayIndex(w[i + 1]) - WeekdayOf(now) + 7) % 7;
            if (ahead == 0) ahead = 7;
            // "next" adds another week: on a Wednesday, "friday" is 2 days ahead and "next friday"
            // is 9.
            d = today + (ahead + 7) * kDay;
            ++i;
        } else if (auto cal = CalendarDate(word)) {
            d = cal;
        } else if (auto t = TimeOfDay(word); t && !time) {
            time = t;
            continue;
        } else {
            return std::nullopt;
        }
        if (dayStart) return std::nullopt; // two days named
        dayStart = d;
    }
    if (!dayStart && !time) return std::nullopt;
    if (!dayStart) {
        // A time alone is the next time the clock shows it.
        TTime at = today + *time;
        // A time alone that has already passed, or is exactly now, means tomorrow: at 10:00, "9am"
        // gives tomorrow at 9:00.
        return at > now ? at : at + kDay;
    }
    return *dayStart + time.value_or(kDefaultHour * 3600);
}

bool SplitTrailingDue(const std::string& text, TTime now, std::string& title, TTime& due) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    auto join = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i)
            out += (out.empty() ? "" : " ") + words[i];
        return out;
    };
    // The longest tail of at most four words that reads as a due time, leaving a title.
    constexpr size_t kMostDueWords = 4;
    // At most words-1 words are tried, so at least one word is left for the title, and text of 0
    // or 1 words returns false. Longest first: for "Call mum next friday 5pm", "mum next friday
    // 5pm" fails and "next friday 5pm" is the due phrase. The title keeps its original case.
    for (size_t n = std::min(kMostDueWords, words.size() > 0 ? words.size() - 1 : 0); n >= 1; --n) {
        if (auto d = ParseDue(join(words.size() - n, words.size()), now)) {
            title = join(0, words.size() - n);
            due = *d;
            return true;
        }
    }
    return false;
}

std::string DueLabel(TTime due, TTime now) {
    const TTime secs = ((due % kDay) + kDay) % kDay;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60));
    // The difference is counted between day starts, not 24-hour spans, so 23:00 to 01:00 the next
    // day counts as tomorrow.
    const int64_t dayDiff = (DayStart(due) - DayStart(now)) / kDay;
    if (dayDiff == 0) return std::string("Today ") + clock;
    if (dayDiff == 1) return std::string("Tomorrow ") + clock;
    if (dayDiff == -1) return std::string("Yesterday ") + clock;
    // Two to six days ahead shows the short weekday. Past dates and those a week or more ahead
    // show month and day, and add the year only when it differs from now's: "Dec 16 2027 9:00".
    if (dayDiff > 1 && dayDiff < 7) return std::string(kDayShort[WeekdayOf(due)]) + " " + clock;
    const year_month_day ymd{sys_days(days(DayStart(due) / kDay))};
    const year_month_day nowYmd{sys_days(days(DayStart(now) / kDay))};
    std::string label = std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + " " +
                        std::to_string(static_cast<unsigned>(ymd.day()));
    if (ymd.year() != nowYmd.year()) label += " " + std::to_string(static_cast<int>(ymd.year()));
    return label + " " + clock;
}

std::string IsoTime(TTime t) {
    const year_month_day ymd{sys_days(days(DayStart(t) / kDay))};
    const TTime secs = t - DayStart(t);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    return out;
}

std::optional<TTime> ParseClock(const std::string& text) {
    // Splits at the first space or "T", so "2026-12-16 9:30" and "2026-12-16T21:00" both read.
    // Seconds ("21:00:00") fail in TimeOfDay.
    const auto space = text.find_first_of(" T");
    if (space == std::string::npos) return std::nullopt;
    const auto day = CalendarDate(text.substr(0, space));
    const auto time = TimeOfDay(text.substr(space + 1));
    if (!day || !time) return std::nullopt;
    return *day + *time;
}

std::optional<int64_t> ParseDuration(const std::string& text) {
    // A count of one to four digits and one unit letter: "1d", "90m".
    size_t i = 0;
    const int64_t n = Digits(text, i, 1, 4);
    // One to four digits followed by exactly one unit letter: "90m" gives 5400, while "10000d" and
    // "1dd" are rejected.
    if (n < 0 || i + 1 != text.size() || std::string("mhdw").find(text[i]) == std::string::npos)
        return std::nullopt;
    switch (text[i]) {
    case 'm':
        return n * 60;
    case 'h':
        return n * 3600;
    case 'd':
        return n * kDay;
    default:
        return n * 7 * kDay;
    }
}

} // namespace Vorla::Service
