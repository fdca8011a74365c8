/*
 * Turns the service's JSON replies into the record types. Each reader looks a member up once,
 * returns the caller's default when the object, the member or its value is missing or null,
 * converts a compatible kind to the field's kind, and otherwise throws EJsonDecode naming the
 * member. The Parse functions call one reader per field, with defaults equal to the structs' own
 * initializers, so an absent member and a default-built record agree. Lists skip elements that are
 * not objects, but a bad member inside an element still throws and ends the whole decode.
 */
#include "Vorla.Models.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Vorla {

// The message is the same for every member; which member failed is kept only in Member.
EJsonDecode::EJsonDecode(const std::string& member)
    : std::runtime_error("The server sent something unexpected."), Member(member) {}

namespace {

// The single lookup behind every reader, so null object, non-object, absent member and JSON null
// all lead to the default. The pointer points into `obj` and lives only as long as it does.
const TJson* Member(const TJson* obj, const std::string& name) {
    if (obj == nullptr || !obj->is_object()) return nullptr;
    auto it = obj->find(name);
    if (it == obj->end() || it->is_null()) return nullptr;
    return &*it;
}

// Both int32 bounds are exact in a double, so the comparison is exact: 2147483647.0 passes and
// 2147483648.0 fails. NaN fails both comparisons.
bool FitsInt32(double v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

} // namespace

// Scalars become text: true gives "true" and 42 gives "42". Objects and arrays throw rather than
// falling back to the default.
std::string JsonStr(const TJson* obj, const std::string& name, const std::string& def) {
    const TJson* v = Member(obj, name);
    if (v == nullptr) return def;
    switch (v->type()) {
    case TJson::value_t::string:
        return v->get_ref<const std::string&>();
    case TJson::value_t::boolean:
        return v->get<bool>() ? "true" : "false";
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
        return v->dump(); // the number's own decimal form
    default:
        throw EJsonDecode(name);
    }
}

// Each numeric kind is range-checked on its own kind before narrowing, so nothing wraps. Example:
// 3.0 gives 3, while 3.5 and 1e10 both throw. A boolean reads as 1 or 0.
int32_t JsonInt(const TJson* obj, const std::string& name, int32_t def) {
    const TJson* v = Member(obj, name);
    if (v == nullptr) return def;
    switch (v->type()) {
    case TJson::value_t::number_integer: {
        const int64_t n = v->get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            throw EJsonDecode(name);
        return static_cast<int32_t>(n);
    }
    case TJson::value_t::number_unsigned: {
        const uint64_t n = v->get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw EJsonDecode(name);
        return static_cast<int32_t>(n);
    }
    case TJson::value_t::number_float: {
        const double d = v->get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || !FitsInt32(d)) throw EJsonDecode(name);
        return static_cast<int32_t>(d);
    }
    case TJson::value_t::boolean:
        return v->get<bool>() ? 1 : 0;
    case TJson::value_t::string: {
        const auto& s = v->get_ref<const std::string&>();
        int32_t n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole text must be consumed. "42" gives 42 and "-7" gives -7. "42x" stops early,
        // while " 42", "+5" and "" fail to parse, so all three throw. "2147483648" reports out of
        // range and throws.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) throw EJsonDecode(name);
        return n;
    }
    default:
        throw EJsonDecode(name);
    }
}

bool JsonBool(const TJson* obj, const std::string& name, bool def) {
    const TJson* v = Member(obj, name);
    if (v == nullptr) return def;
    switch (v->type()) {
    case TJson::value_t::boolean:
        return v->get<bool>();
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
        // Any nonzero number is true, including 0.5.
        return v->get<double>() != 0.0;
    // Only five spellings are accepted. Empty text reads as false, and "yes" throws.
    case TJson::value_t::string: {
        const auto& s = v->get_ref<const std::string&>();
        if (s == "true" || s == "1") return true;
        if (s == "false" || s == "0" || s.empty()) return false;
        throw EJsonDecode(name);
    }
    default:
        throw EJsonDecode(name);
    }
}

// A member of another kind is treated as absent, not as an error.
const TJson* JsonObject(const TJson* obj, const std::string& name) {
    const TJson* v = Member(obj, name);
    return v != nullptr && v->is_object() ? v : nullptr;
}

const TJson* JsonArray(const TJson* obj, const std::string& name) {
    const TJson* v = Member(obj, name);
    return v != nullptr && v->is_array() ? v : nullptr;
}

// A missing "status" reads as "open". One unreadable member throws out of the whole item.
TTodoItem ParseTodoItem(const TJson* o) {
    TTodoItem r;
    r.Id = JsonInt(o, "id", 0);
    r.Ref = JsonInt(o, "ref", 0);
    r.Title = JsonStr(o, "title", "");
    r.Notes = JsonStr(o, "notes", "");
    r.Status = JsonStr(o, "status", "open");
    r.Urgent = JsonBool(o, "urgent", false);
    r.Ignored = JsonBool(o, "ignored", false);
    r.Overdue = JsonBool(o, "overdue", false);
    r.Snoozed = JsonBool(o, "snoozed", false);
    r.DueAt = JsonStr(o, "due_at", "");
    r.DueLabel = JsonStr(o, "due_label", "");
    r.CompletedAt = JsonStr(o, "completed_at", "");
    r.InCalendar = JsonBool(o, "in_calendar", false);
    r.CalendarStale = JsonBool(o, "calendar_stale", false);
    r.ProgressCount = JsonInt(o, "progress_count", 0);
    r.ProgressNote = JsonStr(o, "progress_note", "");
    r.ProgressLabel = JsonStr(o, "progress_label", "");
    r.ProgressBlocks = JsonInt(o, "progress_blocks", 0);
    r.ProgressBlocksTotal = JsonInt(o, "progress_blocks_total", 0);
    r.Code = JsonStr(o, "code", "");
    r.LongTerm = JsonBool(o, "long_term", false);
    return r;
}

// The defaults here ("free", "UTC", confirmations on) must stay in step with TApiUser's
// initializers.
TApiUser ParseApiUser(const TJson* o) {
    TApiUser r;
    r.Id = JsonInt(o, "id", 0);
    r.Email = JsonStr(o, "email", "");
    r.Name = JsonStr(o, "name", "");
    r.ListName = JsonStr(o, "list_name", "");
    r.Plan = JsonStr(o, "plan", "free");
    r.Timezone = JsonStr(o, "timezone", "UTC");
    r.EmailVerified = JsonBool(o, "email_verified", false);
    r.HasPassword = JsonBool(o, "has_password", false);
    r.AppConfirmations = JsonBool(o, "app_confirmations", true);
    r.Schedule = JsonStr(o, "schedule", "");
    return r;
}

TChatRoom ParseChatRoom(const TJson* o) {
    TChatRoom r;
    r.OwnerId = JsonInt(o, "owner_id", 0);
    r.Room = JsonStr(o, "room", "");
    // Exists, Open and CanPost default to true, so a reply without them allows posting.
    r.Exists = JsonBool(o, "exists", true);
    r.Open = JsonBool(o, "open", true);
    r.CanPost = JsonBool(o, "can_post", true);
    r.IsHost = JsonBool(o, "is_host", false);
    // A missing or non-array "messages" leaves the list empty instead of throwing.
    if (const TJson* arr = JsonArray(o, "messages")) {
        r.Messages.reserve(arr->size());
        for (const auto& e : *arr) {
            if (!e.is_object()) continue;
            TChatMessage m;
            m.Id = JsonInt(&e, "id", 0);
            m.Body = JsonStr(&e, "body", "");
            m.Author = JsonStr(&e, "author", "");
            m.Mine = JsonBool(&e, "mine", false);
            m.CreatedAt = JsonStr(&e, "created_at", "");
            r.Messages.push_back(std::move(m));
        }
    }
    if (const TJson* arr = JsonArray(o, "people")) {
        r.People.reserve(arr->size());
        for (const auto& e : *arr) {
            if (!e.is_object()) continue;
            TChatPerson p;
            p.Id = JsonInt(&e, "id", 0);
            p.Name = JsonStr(&e, "name", "");
            p.Initials = JsonStr(&e, "initials", "");
            p.IsHost = JsonBool(&e, "is_host", false);
            p.IsYou = JsonBool(&e, "is_you", false);
            p.Online = JsonBool(&e, "online", false);
            p.LastSeenAt = JsonStr(&e, "last_seen_at", "");
            r.People.push_back(std::move(p));
        }
    }
    return r;
}

// Null or a non-array gives an empty list, so the result of JsonArray can be passed in directly.
TTodoItems ParseTodoItems(const TJson* arr) {
    TTodoItems items;
    if (arr == nullptr || !arr->is_array()) return items;
    items.reserve(arr->size());
    for (const auto& e : *arr)
        if (e.is_object()) items.push_back(ParseTodoItem(&e));
    return items;
}

} // namespace Vorla
