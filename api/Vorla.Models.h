// The service's records, the client's one error type, and the JSON member
// readers that every decoder (and the accounts file) rests on.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorla {

using TJson = nlohmann::ordered_json;

struct TTodoItem {
    int32_t Id = 0;
    int32_t Ref = 0;
    std::string Title;
    std::string Notes;
    std::string Status = "open";
    bool Urgent = false;
    bool Ignored = false;
    bool Overdue = false;
    bool Snoozed = false;
    std::string DueAt;
    std::string DueLabel;
    std::string CompletedAt;
    bool InCalendar = false;
    bool CalendarStale = false;
    int32_t ProgressCount = 0;
    std::string ProgressNote;
    std::string ProgressLabel;
    int32_t ProgressBlocks = 0;
    int32_t ProgressBlocksTotal = 0;
    std::string Code;
    bool LongTerm = false;

    bool HasProgress() const { return ProgressCount > 0; }
};

using TTodoItems = std::vector<TTodoItem>;

struct TApiUser {
    int32_t Id = 0;
    std::string Email;
    std::string Name;
    std::string ListName;
    std::string Plan = "free";
    std::string Timezone = "UTC";
    bool EmailVerified = false;
    bool HasPassword = false;
    bool AppConfirmations = true;
    std::string Schedule;

    bool IsPro() const { return Plan == "pro"; }
    const std::string& ListTitle() const { return ListName.empty() ? Name : ListName; }
};

struct TChatMessage {
    int32_t Id = 0;
    std::string Body;
    std::string Author;
    bool Mine = false;
    std::string CreatedAt;
};

struct TChatPerson {
    int32_t Id = 0;
    std::string Name;
    std::string Initials;
    bool IsHost = false;
    bool IsYou = false;
    bool Online = false;
    std::string LastSeenAt;
};

struct TChatRoom {
    int32_t OwnerId = 0;
    std::string Room;
    bool Exists = true;
    bool Open = true;
    bool CanPost = true;
    bool IsHost = false;
    std::vector<TChatMessage> Messages;
    std::vector<TChatPerson> People;
};

// The one error type of the service client. `Code` is "network", "decode",
// "http_<status>" or the service's own error word; `Status` is 0 when no reply came.
class EVorlaApi : public std::runtime_error {
public:
    EVorlaApi(std::string code, const std::string& message, int32_t status)
        : std::runtime_error(message), Code(std::move(code)), Status(status) {}

    std::string Code;
    int32_t Status = 0;

    bool IsUnauthorized() const { return Status == 401; }
    bool NeedsVerification() const { return Code == "verification_required"; }
};

// Raised when a member has a kind that cannot be read as the field's kind
// (an object where a text is expected, an integer outside 32 bits, ...).
class EJsonDecode : public std::runtime_error {
public:
    explicit EJsonDecode(const std::string& member);
    std::string Member;
};

// Member readers: the default when `obj` is null or not an object, when the
// member is missing, or when it is JSON null.
std::string JsonStr(const TJson* obj, const std::string& name, const std::string& def);
int32_t JsonInt(const TJson* obj, const std::string& name, int32_t def);
bool JsonBool(const TJson* obj, const std::string& name, bool def);

// The member `name` when it is a JSON object or array respectively, else null.
const TJson* JsonObject(const TJson* obj, const std::string& name);
const TJson* JsonArray(const TJson* obj, const std::string& name);

TTodoItem ParseTodoItem(const TJson* obj);
TApiUser ParseApiUser(const TJson* obj);
TChatRoom ParseChatRoom(const TJson* obj);

// Decodes an array of items; elements that are not objects are skipped.
TTodoItems ParseTodoItems(const TJson* arr);

} // namespace Vorla
