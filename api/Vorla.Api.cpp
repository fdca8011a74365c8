#include "Vorla.Api.h"

namespace Vorla {

namespace {

std::string TrimTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

std::string TaskPath(int32_t id, const char* action) {
    return "tasks/" + std::to_string(id) + "/" + action;
}

// The JSON text that the sign-in calls carry on every platform.
constexpr const char* kPlatform = "windows";

std::string& CaFile() {
    static std::string file;
    return file;
}

} // namespace

// libcurl adds it to the system's authorities; WinHTTP trusts the Windows
// certificate store, where a private authority is installed instead.
void SetExtraCertificateAuthority(const std::string& pemFile) {
    CaFile() = pemFile;
}
const std::string& ExtraCertificateAuthority() {
    return CaFile();
}

TVorlaApi::TVorlaApi(const std::string& baseUrl) : BaseUrl(TrimTrailingSlashes(baseUrl)) {}

TJson TVorlaApi::Request(const std::string& method, const std::string& path,
                         const std::string& token, const std::string& body) const {
    const THttpResult r = HttpRequest(method, BaseUrl + "/api/v1/" + path, token, body);
    if (!r.Error.empty()) throw EVorlaApi("network", r.Error, 0);

    const std::string status = std::to_string(r.Status);
    if (r.Status < 200 || r.Status > 299) {
        TJson err = TJson::parse(r.Body, nullptr, /*allow_exceptions=*/false);
        if (!r.Body.empty() && err.is_object()) {
            // A member of the wrong kind must not hide the failure behind a decoding error.
            auto text = [&](const char* name, const std::string& def) {
                try {
                    return JsonStr(&err, name, def);
                } catch (const EJsonDecode&) {
                    return def;
                }
            };
            throw EVorlaApi(text("error", "http_" + status), text("message", "That did not work."),
                            r.Status);
        }
        throw EVorlaApi("http_" + status, "The server returned " + status + ".", r.Status);
    }

    TJson reply = TJson::parse(r.Body.empty() ? std::string("{}") : r.Body, nullptr, false);
    if (!reply.is_object())
        throw EVorlaApi("decode", "The server sent something unexpected.", r.Status);
    return reply;
}

TJson TVorlaApi::GetJson(const std::string& path, const std::string& token) const {
    return Request("GET", path, token, "");
}

TJson TVorlaApi::PostJson(const std::string& path, const std::string& token, TJson body) const {
    if (body.is_null()) body = TJson::object();
    // Invalid UTF-8 in a text is replaced rather than aborting the call.
    const std::string text = body.dump(-1, ' ', false, TJson::error_handler_t::replace);
    return Request("POST", path, token, text);
}

bool TVorlaApi::RequestCode(const std::string& Email) const {
    TJson body = {{"email", Email}, {"device_name", DeviceName()}};
    const TJson reply = PostJson("auth/request-code", "", std::move(body));
    return JsonBool(&reply, "sent", true);
}

std::string TVorlaApi::VerifyCode(const std::string& Email, const std::string& Code,
                                  TApiUser& User) const {
    TJson body = {
        {"email", Email}, {"code", Code}, {"device_name", DeviceName()}, {"platform", kPlatform}};
    const TJson reply = PostJson("auth/verify-code", "", std::move(body));
    User = ParseApiUser(JsonObject(&reply, "user"));
    return JsonStr(&reply, "token", "");
}

std::string TVorlaApi::PasswordSignIn(const std::string& Email, const std::string& Password,
                                      TApiUser& User) const {
    TJson body = {{"email", Email},
                  {"password", Password},
                  {"device_name", DeviceName()},
                  {"platform", kPlatform}};
    const TJson reply = PostJson("auth/password", "", std::move(body));
    User = ParseApiUser(JsonObject(&reply, "user"));
    return JsonStr(&reply, "token", "");
}

TTodoItems TVorlaApi::GetOpenTasks(const std::string& Token, TApiUser& User,
                                   int32_t& OpenCount) const {
    const TJson reply = GetJson("tasks", Token);
    User = ParseApiUser(JsonObject(&reply, "user"));
    OpenCount = JsonInt(&reply, "open_count", 0);
    return ParseTodoItems(JsonArray(&reply, "tasks"));
}

TTodoItems TVorlaApi::GetDoneTasks(const std::string& Token, int32_t& Total, int32_t Limit) const {
    const TJson reply = GetJson("tasks/done?limit=" + std::to_string(Limit), Token);
    Total = JsonInt(&reply, "total", 0);
    return ParseTodoItems(JsonArray(&reply, "tasks"));
}

TTodoItem TVorlaApi::TaskCall(const std::string& path, const std::string& token, TJson body) const {
    const TJson reply = PostJson(path, token, std::move(body));
    return ParseTodoItem(JsonObject(&reply, "task"));
}

TTodoItem TVorlaApi::AddTask(const std::string& Token, const std::string& Title,
                             const std::string& Due) const {
    TJson body = {{"title", Title}};
    if (!Due.empty()) body["due"] = Due;
    return TaskCall("tasks", Token, std::move(body));
}

TTodoItem TVorlaApi::AddProgress(const std::string& Token, int32_t TaskId, const std::string& Note,
                                 int32_t Blocks) const {
    TJson body = {{"note", Note}};
    if (Blocks > 0) body["blocks"] = Blocks;
    return TaskCall(TaskPath(TaskId, "progress"), Token, std::move(body));
}

TTodoItem TVorlaApi::CompleteTask(const std::string& Token, int32_t TaskId) const {
    return TaskCall(TaskPath(TaskId, "complete"), Token, nullptr);
}

TTodoItem TVorlaApi::ReopenTask(const std::string& Token, int32_t TaskId) const {
    return TaskCall(TaskPath(TaskId, "reopen"), Token, nullptr);
}

TTodoItem TVorlaApi::SnoozeTask(const std::string& Token, int32_t TaskId,
                                const std::string& Duration) const {
    return TaskCall(TaskPath(TaskId, "snooze"), Token, {{"duration", Duration}});
}

TTodoItem TVorlaApi::UpdateTask(const std::string& Token, int32_t TaskId, const std::string& Title,
                                const std::string& Notes, const std::string& Due,
                                bool ClearDue) const {
    TJson body = TJson::object();
    if (!Title.empty()) body["title"] = Title;
    if (Notes != NotesUnchanged) body["notes"] = Notes;
    if (!Due.empty())
        body["due"] = Due;
    else if (ClearDue)
        body["due"] = "";
    return TaskCall(TaskPath(TaskId, "update"), Token, std::move(body));
}

void TVorlaApi::DeleteTask(const std::string& Token, int32_t TaskId) const {
    PostJson(TaskPath(TaskId, "delete"), Token);
}

void TVorlaApi::CopyTask(const std::string& Token, int32_t TaskId, const std::string& Email,
                         const std::string& Message) const {
    PostJson(TaskPath(TaskId, "copy"), Token, {{"email", Email}, {"message", Message}});
}

TChatRoom TVorlaApi::GetChat(const std::string& Token, int32_t OwnerId) const {
    std::string path = "chat";
    if (OwnerId > 0) path += "?owner=" + std::to_string(OwnerId);
    const TJson reply = GetJson(path, Token);
    return ParseChatRoom(&reply);
}

TChatRoom TVorlaApi::PostChat(const std::string& Token, const std::string& Body,
                              int32_t OwnerId) const {
    TJson body = {{"body", Body}};
    if (OwnerId > 0) body["owner"] = OwnerId;
    const TJson reply = PostJson("chat", Token, std::move(body));
    return ParseChatRoom(&reply);
}

void TVorlaApi::SetChatEnabled(const std::string& Token, bool Enabled) const {
    PostJson("chat/settings", Token, {{"enabled", Enabled}});
}

void TVorlaApi::Logout(const std::string& Token) const {
    PostJson("auth/logout", Token);
}

} // namespace Vorla
