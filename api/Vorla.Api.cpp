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

namespace {
TTransportLimits& Limits() {
    static TTransportLimits limits;
    return limits;
}
} // namespace

void SetTransportLimits(const TTransportLimits& limits) {
    Limits() = limits;
}
const TTransportLimits& TransportLimits() {
    return Limits();
}

TVorlaApi::TVorlaApi(const std::string& baseUrl) : BaseUrl(TrimTrailingSlashes(baseUrl)) {}

namespace {

[[noreturn]] void Unexpected(int32_t status) {
    throw EVorlaApi("decode", "The server sent something unexpected.", status);
}

} // namespace

namespace {

// The JSON reader recurses once per level of nesting, so a reply nested a million deep
// would overflow the stack. No reply of the service comes near this depth.
constexpr int kMaxNesting = 256;

bool NestedTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The reply's text as JSON; a discarded value when it is not JSON or nested too deep.
TJson ParseReply(const std::string& text) {
    if (NestedTooDeep(text)) return TJson(TJson::value_t::discarded);
    return TJson::parse(text, nullptr, /*allow_exceptions=*/false);
}

} // namespace

TVorlaApi::TReply TVorlaApi::Send(const std::string& method, const std::string& path,
                                  const std::string& token, const std::string& body,
                                  bool emptyIsObject) const {
    THttpResult r = HttpRequest(method, BaseUrl + "/api/v1/" + path, token, body);
    if (!r.Error.empty()) throw EVorlaApi("network", r.Error, 0);

    const std::string status = std::to_string(r.Status);
    if (r.Status < 200 || r.Status > 299) {
        TJson err = ParseReply(r.Body);
        if (!r.Body.empty() && err.is_object()) {
            // A member of the wrong kind must not hide the failure behind a decoding
            // error, and an empty text must not hide it behind an empty line.
            auto text = [&](const char* name, const std::string& def) {
                try {
                    const std::string v = JsonStr(&err, name, def);
                    return v.empty() ? def : v;
                } catch (const EJsonDecode&) {
                    return def;
                }
            };
            throw EVorlaApi(text("error", "http_" + status), text("message", "That did not work."),
                            r.Status);
        }
        throw EVorlaApi("http_" + status, "The server returned " + status + ".", r.Status);
    }

    if (r.Body.empty() && emptyIsObject) return {TJson::object(), r.Status};
    TReply reply{ParseReply(r.Body), r.Status};
    // The text is no longer needed once parsed: free it before decoding starts.
    std::string().swap(r.Body);
    if (!reply.Json.is_object()) Unexpected(r.Status);
    return reply;
}

TJson TVorlaApi::Request(const std::string& method, const std::string& path,
                         const std::string& token, const std::string& body) const {
    return Send(method, path, token, body, true).Json;
}

TJson TVorlaApi::GetJson(const std::string& path, const std::string& token) const {
    return Request("GET", path, token, "");
}

namespace {

std::string Write(TJson body) {
    if (body.is_null()) body = TJson::object();
    // Invalid UTF-8 in a text is replaced rather than aborting the call.
    return body.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

} // namespace

TJson TVorlaApi::PostJson(const std::string& path, const std::string& token, TJson body) const {
    return Request("POST", path, token, Write(std::move(body)));
}

TVorlaApi::TReply TVorlaApi::Get(const std::string& path, const std::string& token) const {
    return Send("GET", path, token, "", false);
}

TVorlaApi::TReply TVorlaApi::Post(const std::string& path, const std::string& token, TJson body,
                                  bool emptyIsObject) const {
    return Send("POST", path, token, Write(std::move(body)), emptyIsObject);
}

bool TVorlaApi::RequestCode(const std::string& Email) const {
    TJson body = {{"email", Email}, {"device_name", DeviceName()}};
    const TReply reply = Post("auth/request-code", "", std::move(body), true);
    return JsonBool(&reply.Json, "sent", true);
}

bool IsBearerToken(const std::string& t) {
    auto tokenChar = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    };
    size_t i = 0;
    while (i < t.size() && tokenChar(static_cast<unsigned char>(t[i])))
        ++i;
    if (i == 0) return false;
    while (i < t.size() && t[i] == '=')
        ++i;
    return i == t.size();
}

// A sign-in exists to return a token for a known user: a reply without either is not a
// sign-in, and nothing of it may reach the accounts file.
std::string TVorlaApi::SignIn(const std::string& path, TJson body, TApiUser& User) const {
    const TReply reply = Post(path, "", std::move(body));
    const auto token = reply.Json.find("token");
    if (token == reply.Json.end() || !token->is_string() ||
        !IsBearerToken(token->get_ref<const std::string&>()))
        Unexpected(reply.Status);
    const TJson* user = JsonObject(&reply.Json, "user");
    if (user == nullptr) Unexpected(reply.Status);
    TApiUser parsed = ParseApiUser(user);
    // Id 0 is no one's: two such sign-ins would merge into one stored account.
    if (parsed.Id == 0) Unexpected(reply.Status);
    User = std::move(parsed);
    return token->get<std::string>();
}

std::string TVorlaApi::VerifyCode(const std::string& Email, const std::string& Code,
                                  TApiUser& User) const {
    return SignIn(
        "auth/verify-code",
        {{"email", Email}, {"code", Code}, {"device_name", DeviceName()}, {"platform", kPlatform}},
        User);
}

std::string TVorlaApi::PasswordSignIn(const std::string& Email, const std::string& Password,
                                      TApiUser& User) const {
    return SignIn("auth/password",
                  {{"email", Email},
                   {"password", Password},
                   {"device_name", DeviceName()},
                   {"platform", kPlatform}},
                  User);
}

namespace {

// A list call exists to return its "tasks" array. Each element is freed once
// decoded, so that the parsed reply shrinks while the list grows.
TTodoItems TakeTasks(TJson& reply, int32_t status) {
    auto it = reply.find("tasks");
    if (it == reply.end() || !it->is_array()) Unexpected(status);
    TTodoItems items;
    items.reserve(it->size());
    for (TJson& e : *it) {
        if (e.is_object()) items.push_back(ParseTodoItem(&e));
        e = nullptr;
    }
    return items;
}

} // namespace

TTodoItems TVorlaApi::GetOpenTasks(const std::string& Token, TApiUser& User,
                                   int32_t& OpenCount) const {
    TReply reply = Get("tasks", Token);
    TTodoItems items = TakeTasks(reply.Json, reply.Status);
    User = ParseApiUser(JsonObject(&reply.Json, "user"));
    OpenCount = JsonInt(&reply.Json, "open_count", 0);
    return items;
}

TTodoItems TVorlaApi::GetDoneTasks(const std::string& Token, int32_t& Total, int32_t Limit) const {
    TReply reply = Get("tasks/done?limit=" + std::to_string(Limit), Token);
    TTodoItems items = TakeTasks(reply.Json, reply.Status);
    Total = JsonInt(&reply.Json, "total", 0);
    return items;
}

// A task call exists to return the changed "task".
TTodoItem TVorlaApi::TaskCall(const std::string& path, const std::string& token, TJson body) const {
    const TReply reply = Post(path, token, std::move(body));
    const TJson* task = JsonObject(&reply.Json, "task");
    if (task == nullptr) Unexpected(reply.Status);
    return ParseTodoItem(task);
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
    Post(TaskPath(TaskId, "delete"), Token, nullptr, true);
}

void TVorlaApi::CopyTask(const std::string& Token, int32_t TaskId, const std::string& Email,
                         const std::string& Message) const {
    Post(TaskPath(TaskId, "copy"), Token, {{"email", Email}, {"message", Message}}, true);
}

TChatRoom TVorlaApi::GetChat(const std::string& Token, int32_t OwnerId) const {
    std::string path = "chat";
    if (OwnerId > 0) path += "?owner=" + std::to_string(OwnerId);
    const TReply reply = Get(path, Token);
    return ParseChatRoom(&reply.Json);
}

TChatRoom TVorlaApi::PostChat(const std::string& Token, const std::string& Body,
                              int32_t OwnerId) const {
    TJson body = {{"body", Body}};
    if (OwnerId > 0) body["owner"] = OwnerId;
    const TReply reply = Post("chat", Token, std::move(body));
    return ParseChatRoom(&reply.Json);
}

void TVorlaApi::SetChatEnabled(const std::string& Token, bool Enabled) const {
    Post("chat/settings", Token, {{"enabled", Enabled}}, true);
}

void TVorlaApi::Logout(const std::string& Token) const {
    Post("auth/logout", Token, nullptr, true);
}

} // namespace Vorla
