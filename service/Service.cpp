/*
 * Serves a to-do list, sign-in and a shared chat room as a JSON API over HTTP, keeping every
 * record in one SQLite database and using libsodium for hashing and random values. Install sends
 * every request to Call, which holds mutex_ for the whole request, parses the body and lets Route
 * pick SignIn, a task handler or a chat handler. Handlers report failures by throwing EHttp
 * through Fail, and Call turns that into a status and an error reply. The set-up methods (AddUser,
 * AddItem and the rest) take mutex_ themselves, while InsertItem, Mail, LoadUser and the reply
 * builders expect the caller to hold it already. Every item reply, for one item or a whole list,
 * comes from the single statement built by TaskQuery and is shaped by TaskRowJson.
 */
#include "Service.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace Vorla::Service {

namespace {

// A one-time sign-in code lasts 15 minutes (900 seconds) from the moment it is requested.
constexpr TTime kCodeLifetime = 15 * 60;
// A member counts as online in the chat room when their last authenticated request was at most 60
// seconds ago.
constexpr TTime kOnlineWindow = 60;
// Request bodies over 1 MiB are refused by the HTTP server before they reach Call; the error
// handler in Install gives them the "too_large" reply.
constexpr size_t kMaxBody = 1 << 20;
// Any text member of a body longer than 2000 bytes is refused with 422 by OptText, and so by Text
// as well.
constexpr size_t kMaxText = 2000;
// Caps the "limit" query value of the done list; larger values are lowered to this, not refused.
constexpr int kMaxDoneLimit = 500;

// A failure with its status, the service's error word and a sentence.
struct EHttp {
    int Status;
    std::string Word;
    std::string Message;
};

// Every handler error goes through here; Call catches the EHttp and turns it into the reply status
// and body.
[[noreturn]] void Fail(int status, const std::string& word, const std::string& message) {
    throw EHttp{status, word, message};
}

// sodium_bin2hex writes a terminating NUL, so the buffer has room for one more character, which
// pop_back then removes. For example, 32 bytes give 64 hex characters.
std::string Hex(const unsigned char* p, size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// A keyless 32-byte libsodium generic hash, as 64 hex characters. Codes and tokens are stored only
// in this form, and incoming values are hashed the same way before they are looked up.
std::string Hash(const std::string& secret) {
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    return Hex(h, sizeof h);
}

// Strips every byte at or below the space character from both ends, so tabs, newlines and other
// control bytes go as well; a string made only of such bytes becomes empty.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Only ASCII A–Z are lowered; other bytes, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Body members: a missing or null member is absent; a member of another kind is refused.
std::optional<std::string> OptText(const TJson& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) Fail(400, "bad_request", std::string("\"") + name + "\" must be text.");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > kMaxText) Fail(422, "too_long", std::string("\"") + name + "\" is too long.");
    return s;
}

// Like OptText, but an absent or null member is a 400. An empty string is still accepted, so
// callers that need words must check after Trim.
std::string Text(const TJson& body, const char* name) {
    auto v = OptText(body, name);
    if (!v) Fail(400, "bad_request", std::string("\"") + name + "\" is missing.");
    return *v;
}

// A number written with a fraction, such as 2.0, is refused, because is_number_integer is false
// for it.
std::optional<int64_t> OptInt(const TJson& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer())
        Fail(400, "bad_request", std::string("\"") + name + "\" must be a whole number.");
    return it->get<int64_t>();
}

// Unlike OptText, a missing or null member is refused here: the flag must be given explicitly as
// true or false.
bool Flag(const TJson& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_boolean())
        Fail(400, "bad_request", std::string("\"") + name + "\" must be true or false.");
    return it->get<bool>();
}

// The value of the first "name=value" pair of a query string; empty when there is none.
// Read by hand: GCC 12 warns falsely inside std::regex in optimised sanitizer builds.
std::string QueryParam(const std::string& query, const std::string& name) {
    // Walks one '&'-separated pair at a time; when no '&' is left, find gives npos, which min
    // turns into the end of the query. An empty query runs once with an empty pair. Matching is
    // exact, so "limit" does not match "limits=3", and a value is returned as it stands, without
    // percent-decoding.
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair(query.data() + at, end - at);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        // Skipping past the '&' can move at to query.size() + 1, which ends the loop.
        at = end + 1;
    }
    return {};
}

// "tasks/<id>/<action>": an id of one to nine digits and an action in small letters.
bool TaskActionPath(const std::string& p, int64_t& id, std::string& action) {
    // p has already lost its "/api/v1/" prefix, so this matches "tasks/12/complete".
    constexpr std::string_view prefix = "tasks/";
    if (p.compare(0, prefix.size(), prefix) != 0) return false;
    // Looking for the slash only after "tasks/" keeps paths like "tasks" or "tasks/done" out,
    // because they have no second slash.
    const size_t slash = p.find('/', prefix.size());
    if (slash == std::string::npos) return false;
    const std::string digits = p.substr(prefix.size(), slash - prefix.size());
    std::string word = p.substr(slash + 1);
    auto all = [](const std::string& s, char lo, char hi) {
        return std::all_of(s.begin(), s.end(), [=](char c) { return c >= lo && c <= hi; });
    };
    // At most nine digits keeps std::stoll well inside int64_t and means it can never throw here.
    if (digits.empty() || digits.size() > 9 || !all(digits, '0', '9')) return false;
    // Only lowercase ASCII letters are accepted, so "Complete" or "snooze2" fails here and Route
    // gives a 404.
    if (word.empty() || !all(word, 'a', 'z')) return false;
    id = std::stoll(digits);
    action = std::move(word);
    return true;
}

// A short code for an item, stable for its id: three letters and digits.
std::string ItemCode(int64_t id) {
    // 30 symbols, and 30 × 30 × 30 = 27000, so the value reduced mod 27000 maps onto exactly three
    // symbols.
    static const char* alphabet = "ABCDEFGHJKMNPQRSTVWXYZ23456789";
    // The id is multiplied by a fixed constant in unsigned 64-bit arithmetic, where overflow
    // wraps, then reduced mod 27000. For id 1, x is 11761, giving alphabet[1], alphabet[2] and
    // alphabet[13], so the code is "BCQ". Different ids can share a code.
    uint64_t x = static_cast<uint64_t>(id) * 2654435761u % 27000u;
    std::string code;
    // Reads x as three base-30 digits, lowest first.
    for (int i = 0; i < 3; ++i, x /= 30)
        code += alphabet[x % 30];
    return code;
}

// Takes the first character of at most two space-separated words and uppercases ASCII a–z, so "ada
// lovelace" gives "AL". Runs of spaces are skipped, and only the first byte of a multibyte UTF-8
// letter is kept.
std::string Initials(const std::string& name) {
    std::string out;
    bool start = true;
    for (char c : name) {
        if (c == ' ') {
            start = true;
        } else if (start && out.size() < 2) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            start = false;
        } else {
            start = false;
        }
    }
    return out;
}

// Turns a due label into words for progress labels: "Today 9:00" gives "today", "Fri 9:00" gives
// "on Fri", and "Dec 24 9:00" gives "on Dec 24". It cuts at the last space, which drops the clock
// part.
std::string WhenWord(TTime when, TTime now) {
    const std::string label = DueLabel(when, now);
    const std::string day = label.substr(0, label.rfind(' '));
    if (day == "Today" || day == "Yesterday") return Lower(day);
    return "on " + day;
}

} // namespace

// sodium_init must succeed before anything is hashed or any random value is drawn, so a failure
// stops construction. The schema is created on every start, and its IF NOT EXISTS clauses leave an
// existing database as it is.
TLocalService::TLocalService(TServiceOptions options)
    : options_(std::move(options)), db_(options_.DbFile) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    CreateSchema();
}

void TLocalService::CreateSchema() {
    // users.next_ref numbers each user's items separately. codes keeps one pending code per email.
    // tokens keeps only token hashes, with one row per user and device. list_owner links a member
    // to the host whose chat room they share.
    db_.Exec(R"(
      PRAGMA journal_mode = WAL;
      CREATE TABLE IF NOT EXISTS users(
        id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL, name TEXT NOT NULL DEFAULT '',
        list_name TEXT NOT NULL DEFAULT '', plan TEXT NOT NULL DEFAULT 'free',
        verified INTEGER NOT NULL DEFAULT 0, password_hash TEXT,
        list_owner INTEGER REFERENCES users(id), chat_open INTEGER NOT NULL DEFAULT 1,
        next_ref INTEGER NOT NULL DEFAULT 1, last_seen INTEGER);
      CREATE TABLE IF NOT EXISTS codes(
        email TEXT PRIMARY KEY, code_hash TEXT NOT NULL, expires INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS tokens(
        hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
        device TEXT NOT NULL, UNIQUE(user_id, device));
      CREATE TABLE IF NOT EXISTS tasks(
        id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
        ref INTEGER NOT NULL, title TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL DEFAULT 'open', urgent INTEGER NOT NULL DEFAULT 0,
        long_term INTEGER NOT NULL DEFAULT 0, due INTEGER, snoozed_until INTEGER,
        in_calendar INTEGER NOT NULL DEFAULT 0, calendar_stale INTEGER NOT NULL DEFAULT 0,
        completed INTEGER);
      CREATE TABLE IF NOT EXISTS progress(
        id INTEGER PRIMARY KEY, task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        note TEXT NOT NULL, blocks INTEGER NOT NULL, created INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS messages(
        id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL, author_id INTEGER NOT NULL,
        body TEXT NOT NULL, created INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS outbox(
        id INTEGER PRIMARY KEY, to_addr TEXT NOT NULL, subject TEXT NOT NULL,
        body TEXT NOT NULL, created INTEGER NOT NULL);
      CREATE INDEX IF NOT EXISTS tasks_by_user ON tasks(user_id, status);
      CREATE INDEX IF NOT EXISTS progress_by_task ON progress(task_id);
    )");
}

TTime TLocalService::Now() const {
    // A fixed clock from the options replaces the wall clock, so expiry, overdue and online checks
    // can be given exact times.
    return options_.Clock ? *options_.Clock : static_cast<TTime>(std::time(nullptr));
}

// ---- data set-up (demo, command line, tests) -------------------------------------------

int64_t TLocalService::AddUser(const std::string& email, const std::string& name,
                               const std::string& listName, const std::string& plan,
                               const std::string& password, bool verified) {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> none;
    std::string hash;
    // An empty password stores no hash: NULLIF turns the empty string into NULL, so has_password
    // is false and password sign-in is refused for that user.
    if (!password.empty()) {
        char out[crypto_pwhash_STRBYTES];
        // The interactive ops limit with an 8 MiB memory limit (8 << 20 bytes); crypto_pwhash_str
        // returns non-zero only when it cannot get the memory.
        if (crypto_pwhash_str(out, password.c_str(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, 8u << 20) != 0)
            throw std::runtime_error("out of memory while hashing a password");
        hash = out;
    }
    auto st = db_.Prepare("INSERT INTO users(email, name, list_name, plan, verified, password_hash)"
                          " VALUES(?, ?, ?, ?, ?, NULLIF(?, ''))");
    // Email is lowered here but not trimmed, while UserIdOf and SignIn trim before lowering.
    st.Bind(Lower(email), name, listName, plan, verified, hash).Run();
    return db_.LastId();
}

std::optional<int64_t> TLocalService::UserIdOf(const std::string& email) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT id FROM users WHERE email = ?");
    st.Bind(Lower(Trim(email)));
    if (!st.Step()) return std::nullopt;
    return st.Int(0);
}

void TLocalService::AddMember(int64_t ownerId, int64_t memberId) {
    std::lock_guard lock(mutex_);
    // The id <> owner guard keeps a user from being listed as a member of their own room; an
    // unknown member id updates nothing.
    db_.Prepare("UPDATE users SET list_owner = ? WHERE id = ? AND id <> ?")
        .Bind(ownerId, memberId, ownerId)
        .Run();
}

int64_t TLocalService::AddItem(int64_t userId, const TNewItem& item) {
    std::lock_guard lock(mutex_);
    return InsertItem(userId, item);
}

// Needs mutex_ to be held by the caller: AddItem takes it, and AddTask runs under Call's lock.
int64_t TLocalService::InsertItem(int64_t userId, const TNewItem& item) {
    // Increments the user's counter and returns the value before the increment: with next_ref at
    // 1, this item gets ref 1 and the next one 2. No row means an unknown user, which ends in a
    // 500 when reached through Call.
    auto ref = db_.Prepare("UPDATE users SET next_ref = next_ref + 1 WHERE id = ? "
                           "RETURNING next_ref - 1");
    ref.Bind(userId);
    if (!ref.Step()) throw std::runtime_error("no such user");
    const int64_t number = ref.Int(0);
    ref.Run();
    db_.Prepare("INSERT INTO tasks(user_id, ref, title, notes, urgent, long_term, due, "
                "in_calendar, calendar_stale) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(userId, number, item.Title, item.Notes, item.Urgent, item.LongTerm, item.Due,
              item.InCalendar, item.CalendarStale)
        .Run();
    // The tasks row id, not the per-user ref, is what routes and TaskJson use.
    return db_.LastId();
}

void TLocalService::AddEffort(int64_t itemId, const std::string& note, int blocks, TTime when) {
    std::lock_guard lock(mutex_);
    db_.Prepare("INSERT INTO progress(task_id, note, blocks, created) VALUES(?, ?, ?, ?)")
        .Bind(itemId, note, blocks, when)
        .Run();
}

// Overwrites the status and completion time whatever the item's state; the "complete" action
// instead changes only open items.
void TLocalService::FinishItem(int64_t itemId, TTime when) {
    std::lock_guard lock(mutex_);
    db_.Prepare("UPDATE tasks SET status = 'done', completed = ? WHERE id = ?")
        .Bind(when, itemId)
        .Run();
}

void TLocalService::AddMessage(int64_t ownerId, int64_t authorId, const std::string& body,
                               TTime when) {
    std::lock_guard lock(mutex_);
    db_.Prepare("INSERT INTO messages(owner_id, author_id, body, created) VALUES(?, ?, ?, ?)")
        .Bind(ownerId, authorId, body, when)
        .Run();
}

// Reads every stored mail in insertion order, for tests and the command line; nothing is removed.
std::vector<TMail> TLocalService::Outbox() {
    std::lock_guard lock(mutex_);
    std::vector<TMail> mail;
    auto st = db_.Prepare("SELECT to_addr, subject, body FROM outbox ORDER BY id");
    while (st.Step())
        mail.push_back({st.Text(0), st.Text(1), st.Text(2)});
    return mail;
}

// Records the mail in the outbox table and hands a printable copy to the Print callback when one
// is set. It needs mutex_ held by the caller.
void TLocalService::Mail(const std::string& to, const std::string& subject,
                         const std::string& body) {
    db_.Prepare("INSERT INTO outbox(to_addr, subject, body, created) VALUES(?, ?, ?, ?)")
        .Bind(to, subject, body, Now())
        .Run();
    if (options_.Print) options_.Print("[outbox] to " + to + ": " + subject + "\n" + body + "\n");
}

// ---- HTTP ------------------------------------------------------------------------------

void TLocalService::Install(httplib::Server& server) {
    // Bodies over this size get status 413 from the server without reaching handle.
    server.set_payload_max_length(kMaxBody);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        // The raw query after the first '?', kept undecoded, for QueryParam.
        const std::string query = req.target.find('?') == std::string::npos
                                      ? std::string()
                                      : req.target.substr(req.target.find('?') + 1);
        int status = 200;
        const TJson reply = Call(req.method, req.path, query, req.get_header_value("Authorization"),
                                 req.body, status);
        res.status = status;
        // The replace handler swaps invalid UTF-8 in stored text for a replacement character
        // instead of letting dump throw.
        res.set_content(reply.dump(-1, ' ', false, TJson::error_handler_t::replace),
                        "application/json");
    };
    // Registered before the catch-all patterns, so the /dev paths are matched by their own
    // handlers first.
    if (options_.DevEndpoints) InstallDevEndpoints(server);
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Delete(".*", handle);
    server.Patch(".*", handle);
    // Replies that the server makes on its own (a body over 1 MiB, a bad request line).
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Replies from handle already carry a JSON body, so only empty replies made by the server
        // itself get one here.
        if (!res.body.empty()) return;
        const bool tooLarge = res.status == 413;
        TJson err = {{"error", tooLarge ? "too_large" : "bad_request"},
                     {"message",
                      tooLarge ? "That request is too large." : "That request could not be read."}};
        res.set_content(err.dump(), "application/json");
    });
}

// Development aids for checking a client's transport from another machine or
// platform: what arrived, a redirect, and a reply that breaks off.
void TLocalService::InstallDevEndpoints(httplib::Server& server) {
    // Sends back the request's method, target, body and headers as JSON, so a client can see
    // exactly what arrived.
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        TJson headers = TJson::object();
        for (const auto& [name, value] : req.headers)
            headers[name] = value;
        const TJson reply = {{"method", req.method},
                             {"target", req.target},
                             {"body", req.body},
                             {"headers", headers}};
        res.set_content(reply.dump(-1, ' ', false, TJson::error_handler_t::replace),
                        "application/json");
    };
    server.Get("/dev/echo", echo);
    server.Post("/dev/echo", echo);
    server.Get("/dev/redirect", [](const httplib::Request& req, httplib::Response& res) {
        // Redirects with 302 to whatever the "to" query value holds.
        res.set_redirect(req.get_param_value("to"), 302);
    });
    server.Get("/dev/cut", [](const httplib::Request&, httplib::Response& res) {
        const std::string part = R"({"tasks":[)";
        // Announces 500 bytes but writes only the opening of a task list, so a client sees the
        // reply end short of its length.
        res.set_content_provider(500, "application/json",
                                 [part](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) sink.write(part.data(), part.size());
                                     return offset == 0; // then the connection drops
                                 });
    });
}

TJson TLocalService::Call(const std::string& method, const std::string& path,
                          const std::string& query, const std::string& authorization,
                          const std::string& body, int& status) {
    // One lock covers the whole request, so requests run one at a time against the database and
    // the helpers called from here do not lock again.
    std::lock_guard lock(mutex_);
    try {
        TJson parsed = TJson::object();
        // GET bodies are ignored, and an empty body counts as an empty object, so optional members
        // read as absent.
        if (method != "GET" && !body.empty()) {
            // Parsed without exceptions: malformed JSON comes back as a discarded value, which is
            // not an object, so it gets the same 400 as an array or a number.
            parsed = TJson::parse(body, nullptr, false);
            if (!parsed.is_object())
                Fail(400, "bad_request", "The request body must be a JSON object.");
        }
        status = 200;
        return Route(method, path, query, authorization, parsed);
    } catch (const EHttp& e) {
        status = e.Status;
        // Every failure reply has the shape {"error": word, "message": sentence}, with the status
        // taken from the EHttp.
        return {{"error", e.Word}, {"message", e.Message}};
    } catch (const std::exception&) {
        // Any other exception, such as a database error or "no such user", is reported without its
        // details.
        status = 500;
        return {{"error", "server_error"}, {"message", "Something went wrong on our side."}};
    }
}

TJson TLocalService::Route(const std::string& method, const std::string& path,
                           const std::string& query, const std::string& authorization,
                           const TJson& body) {
    // Only when dev endpoints are on; this path needs no sign-in and lists every stored mail.
    if (path == "/dev/outbox" && options_.DevEndpoints && method == "GET") {
        TJson mail = TJson::array();
        auto st = db_.Prepare("SELECT to_addr, subject, body FROM outbox ORDER BY id");
        while (st.Step())
            mail.push_back({{"to", st.Text(0)}, {"subject", st.Text(1)}, {"body", st.Text(2)}});
        return {{"mail", mail}};
    }
    const std::string prefix = "/api/v1/";
    if (path.rfind(prefix, 0) != 0) Fail(404, "not_found", "There is nothing at that address.");
    const std::string p = path.substr(prefix.size());

    // Sign-in paths need no token; logout falls through so that it is authenticated first like
    // every other route.
    if (p.rfind("auth/", 0) == 0 && p != "auth/logout") {
        if (method != "POST") Fail(405, "method_not_allowed", "That needs a POST.");
        return SignIn(p, body);
    }

    // Every route below needs a valid token, and authenticating also updates the user's last_seen.
    const TUser u = Authenticate(authorization);
    if (p == "auth/logout" && method == "POST") {
        // substr(7) drops "Bearer ", which Authenticate has already checked, so only this device's
        // token is removed.
        db_.Prepare("DELETE FROM tokens WHERE hash = ?").Bind(Hash(authorization.substr(7))).Run();
        return TJson::object();
    }
    if (p == "tasks" && method == "GET") return OpenList(u);
    if (p == "tasks" && method == "POST") return AddTask(u, body);
    // "tasks/done" is matched before TaskActionPath, which would refuse it anyway since it has no
    // second slash.
    if (p == "tasks/done" && method == "GET") return DoneList(u, query);
    int64_t id = 0;
    std::string action;
    // A matching path with a method other than POST falls through to the 404 below.
    if (TaskActionPath(p, id, action) && method == "POST") return TaskAction(u, id, action, body);
    if (p == "chat" && method == "GET") return Room(u, RoomOwner(u, query));
    if (p == "chat" && method == "POST") return PostChat(u, body);
    if (p == "chat/settings" && method == "POST") return ChatSettings(u, body);
    Fail(404, "not_found", "There is nothing at that address.");
}

// ---- accounts --------------------------------------------------------------------------

TJson TLocalService::SignIn(const std::string& path, const TJson& body) {
    // The email is read and checked before the path is, so even an unknown auth path without a
    // valid email gets 400 or 422, not 404.
    const std::string email = Lower(Trim(Text(body, "email")));
    if (email.find('@') == std::string::npos)
        Fail(422, "invalid_email", "That does not look like an email address.");
    const std::string device = OptText(body, "device_name").value_or("");

    if (path == "auth/request-code") {
        // A uniform value from 0 to 999999, printed as six zero-padded digits, so 42 becomes
        // "000042".
        const uint32_t code = randombytes_uniform(1000000);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06u", code);
        // INSERT OR REPLACE keeps one code per email, so asking again replaces the earlier code
        // and its expiry. A code can be requested for an address that has no account yet.
        db_.Prepare("INSERT OR REPLACE INTO codes(email, code_hash, expires) VALUES(?, ?, ?)")
            .Bind(email, Hash(email + ":" + digits), Now() + kCodeLifetime)
            .Run();
        Mail(email, "Your VorlaTodo code",
             std::string("Your code is ") + digits + ". It lasts 15 minutes.");
        return {{"sent", true}};
    }

    // Looked up before the path split because both verify-code and password need whether the user
    // exists, and password also needs the verified flag and hash from this row.
    auto find = db_.Prepare("SELECT id, verified, password_hash FROM users WHERE email = ?");
    find.Bind(email);
    const bool exists = find.Step();
    int64_t id = exists ? find.Int(0) : 0;

    if (path == "auth/verify-code") {
        const std::string code = Trim(Text(body, "code"));
        // The code is consumed only when the email, the hash of "email:code" and an unexpired time
        // all match; a wrong code leaves the stored one in place for another try.
        auto st = db_.Prepare("DELETE FROM codes WHERE email = ? AND code_hash = ? AND expires > ? "
                              "RETURNING 1");
        st.Bind(email, Hash(email + ":" + code), Now());
        if (!st.Step())
            Fail(401, "invalid_code", "That code is not right or has run out. Ask for a new one.");
        st.Run();
        if (!exists) {
            // A first verified sign-in creates the account, named after the part of the address
            // before '@'.
            db_.Prepare("INSERT INTO users(email, name, verified) VALUES(?, ?, 1)")
                .Bind(email, email.substr(0, email.find('@')))
                .Run();
            id = db_.LastId();
        } else {
            db_.Prepare("UPDATE users SET verified = 1 WHERE id = ?").Bind(id).Run();
        }
    } else if (path == "auth/password") {
        const std::string password = Text(body, "password");
        // An unknown email, an account without a password and a wrong password all get the same
        // 401, so the reply does not show which one it was.
        if (!exists || find.IsNull(2) ||
            crypto_pwhash_str_verify(find.Text(2).c_str(), password.c_str(), password.size()) != 0)
            Fail(401, "invalid_password", "That email and password do not match.");
        // The password is checked before the verified flag, so the 403 only ever reaches someone
        // who knew the password.
        if (find.Int(1) == 0)
            Fail(403, "verification_required",
                 "This address needs a one-time code first. Check your email.");
    } else {
        Fail(404, "not_found", "There is nothing at that address.");
    }
    // Reached only after verify-code or password succeeded, so id names an existing user.
    const std::string token = IssueToken(id, device);
    const auto user = LoadUser(id);
    return {{"token", token},
            {"user",
             {{"id", user->Id},
              {"email", user->Email},
              {"name", user->Name},
              {"list_name", user->ListName},
              {"plan", user->Plan},
              {"timezone", "UTC"},
              {"email_verified", user->Verified},
              {"has_password", user->HasPassword},
              {"app_confirmations", true},
              {"schedule", "daily"}}}};
}

// A token is "vt_" followed by 64 hex characters from 32 random bytes. Only its hash is stored, so
// the plain token exists only in this reply.
std::string TLocalService::IssueToken(int64_t userId, const std::string& device) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    const std::string token = "vt_" + Hex(raw, sizeof raw);
    // One token per device: signing in again on the same device replaces it.
    db_.Prepare("INSERT OR REPLACE INTO tokens(hash, user_id, device) VALUES(?, ?, ?)")
        .Bind(Hash(token), userId, device)
        .Run();
    return token;
}

// Column 6 is computed as "password_hash IS NOT NULL", so the hash itself never leaves the
// database through TUser.
std::optional<TLocalService::TUser> TLocalService::LoadUser(int64_t id) {
    auto st = db_.Prepare("SELECT id, email, name, list_name, plan, verified, "
                          "password_hash IS NOT NULL, list_owner FROM users WHERE id = ?");
    st.Bind(id);
    if (!st.Step()) return std::nullopt;
    TUser u{st.Int(0),  st.Text(1),     st.Text(2),     st.Text(3),
            st.Text(4), st.Int(5) != 0, st.Int(6) != 0, std::nullopt};
    if (!st.IsNull(7)) u.ListOwner = st.Int(7);
    return u;
}

// The header must be "Bearer " followed by at least one character; anything else is a 401 before
// the database is touched.
TLocalService::TUser TLocalService::Authenticate(const std::string& authorization) {
    if (authorization.rfind("Bearer ", 0) != 0 || authorization.size() <= 7)
        Fail(401, "unauthorized", "Please sign in again.");
    auto st = db_.Prepare("SELECT user_id FROM tokens WHERE hash = ?");
    st.Bind(Hash(authorization.substr(7)));
    if (!st.Step()) Fail(401, "unauthorized", "This device was signed out. Sign in again.");
    const int64_t id = st.Int(0);
    // This last_seen update is what makes a member show as online in Room for the next 60 seconds.
    db_.Prepare("UPDATE users SET last_seen = ? WHERE id = ?").Bind(Now(), id).Run();
    return *LoadUser(id);
}

// ---- items -----------------------------------------------------------------------------

namespace {

// The columns of an item's reply; each query adds its own WHERE and ORDER BY, so that a
// list is one statement, not one per item.
std::string TaskQuery(const char* rest) {
    // Columns 12–16 give the entry count, the total of blocks and the newest entry's note, blocks
    // and time. The last three are scalar subqueries, which take the first row, so "newest" means
    // the latest created time, ties going to the larger id.
    return std::string(R"(
      SELECT t.id, t.ref, t.title, t.notes, t.status, t.urgent, t.long_term, t.due,
             t.snoozed_until, t.in_calendar, t.calendar_stale, t.completed,
             (SELECT COUNT(*) FROM progress p WHERE p.task_id = t.id),
             (SELECT COALESCE(SUM(blocks), 0) FROM progress p WHERE p.task_id = t.id),
             (SELECT note FROM progress p WHERE p.task_id = t.id ORDER BY created DESC, id DESC),
             (SELECT blocks FROM progress p WHERE p.task_id = t.id ORDER BY created DESC, id DESC),
             (SELECT created FROM progress p WHERE p.task_id = t.id ORDER BY created DESC, id DESC)
      FROM tasks t )") +
           rest;
}

} // namespace

TJson TLocalService::TaskJson(int64_t id) {
    auto st = db_.Prepare(TaskQuery("WHERE t.id = ?").c_str());
    st.Bind(id);
    if (!st.Step()) Fail(404, "not_found", "That item is not on your list.");
    return TaskRowJson(st, Now());
}

// Relies on TaskQuery's column order. now is passed in so that every row of a list is judged
// against the same moment.
TJson TLocalService::TaskRowJson(const TStmt& st, TTime now) {
    const bool hasDue = !st.IsNull(7);
    const TTime due = st.Int(7);
    const int64_t count = st.Int(12);
    const int64_t latestBlocks = st.Int(15);
    std::string label;
    // The label describes the newest effort entry: 2 blocks logged yesterday give "2 blocks
    // yesterday", 1 block gives "1 block today", and 0 blocks on a Friday give "noted on Fri".
    if (count > 0) {
        const std::string when = WhenWord(st.Int(16), now);
        label = latestBlocks > 0 ? std::to_string(latestBlocks) +
                                       (latestBlocks == 1 ? " block " : " blocks ") + when
                                 : "noted " + when;
    }
    return {{"id", st.Int(0)},
            {"ref", st.Int(1)},
            {"code", ItemCode(st.Int(0))},
            {"title", st.Text(2)},
            {"notes", st.Text(3)},
            {"status", st.Text(4)},
            {"urgent", st.Int(5) != 0},
            {"ignored", false},
            {"long_term", st.Int(6) != 0},
            {"overdue", hasDue && st.Text(4) == "open" && due < now},
            {"snoozed", !st.IsNull(8) && st.Int(8) > now},
            {"due_at", hasDue ? TJson(IsoTime(due)) : TJson(nullptr)},
            {"due_label", hasDue ? TJson(DueLabel(due, now)) : TJson(nullptr)},
            {"completed_at", st.IsNull(11) ? TJson(nullptr) : TJson(IsoTime(st.Int(11)))},
            {"in_calendar", st.Int(9) != 0},
            {"calendar_stale", st.Int(10) != 0},
            {"progress_count", count},
            {"progress_note", count > 0 ? TJson(st.Text(14)) : TJson(nullptr)},
            {"progress_label", count > 0 ? TJson(label) : TJson(nullptr)},
            {"progress_blocks", latestBlocks},
            {"progress_blocks_total", st.Int(13)}};
}

// Lists only open items: those with a due time first, earliest first, then undated ones, each
// group falling back to ref order (due IS NULL sorts false before true).
TJson TLocalService::OpenList(const TUser& u) {
    TJson tasks = TJson::array();
    auto st = db_.Prepare(
        TaskQuery("WHERE t.user_id = ? AND t.status = 'open' ORDER BY t.due IS NULL, t.due, t.ref")
            .c_str());
    st.Bind(u.Id);
    const TTime now = Now();
    while (st.Step())
        tasks.push_back(TaskRowJson(st, now));
    const auto n = static_cast<int64_t>(tasks.size());
    return {{"user",
             {{"id", u.Id},
              {"email", u.Email},
              {"name", u.Name},
              {"list_name", u.ListName},
              {"plan", u.Plan},
              {"timezone", "UTC"},
              {"email_verified", u.Verified},
              {"has_password", u.HasPassword}}},
            {"open_count", n},
            {"tasks", tasks}};
}

TJson TLocalService::DoneList(const TUser& u, const std::string& query) {
    int limit = 100;
    const std::string given = QueryParam(query, "limit");
    // Up to four digits are accepted, then values are lowered to 500: "0" is refused, "9999" gives
    // 500, and "12345" is refused by the length check.
    if (!given.empty()) {
        if (given.size() > 4 || given.find_first_not_of("0123456789") != std::string::npos ||
            (limit = std::stoi(given)) < 1)
            Fail(422, "invalid_limit", "The limit must be a whole number from 1 to 500.");
        limit = std::min(limit, kMaxDoneLimit);
    }
    auto count = db_.Prepare("SELECT COUNT(*) FROM tasks WHERE user_id = ? AND status = 'done'");
    count.Bind(u.Id);
    count.Step();
    // The total counts every finished item, even when the limit returns fewer.
    const int64_t total = count.Int(0);
    TJson tasks = TJson::array();
    // Newest completion first; the id breaks ties between items finished in the same second.
    auto st = db_.Prepare(TaskQuery("WHERE t.user_id = ? AND t.status = 'done' "
                                    "ORDER BY t.completed DESC, t.id DESC LIMIT ?")
                              .c_str());
    st.Bind(u.Id, limit);
    const TTime now = Now();
    while (st.Step())
        tasks.push_back(TaskRowJson(st, now));
    return {{"total", total}, {"tasks", tasks}};
}

TJson TLocalService::AddTask(const TUser& u, const TJson& body) {
    std::string title = Trim(Text(body, "title"));
    // An explicit due member wins. Without one, due words at the end of the title are split off,
    // so "call the dentist tomorrow 9am" becomes the title "call the dentist" due tomorrow at
    // 9:00.
    const std::string dueText = Trim(OptText(body, "due").value_or(""));
    std::optional<int64_t> due;
    if (!dueText.empty()) {
        due = ParseDue(dueText, Now());
        if (!due) Fail(422, "invalid_due", "Could not read \"" + dueText + "\" as a due time.");
    } else if (TTime at = 0; SplitTrailingDue(title, Now(), title, at)) {
        due = at;
    }
    // Checked after the split, so a title made only of due words is refused as well.
    if (title.empty()) Fail(422, "invalid_title", "Give the item a few words.");
    TNewItem item;
    item.Title = title;
    item.Due = due;
    // An item is urgent when its title ends in '!'; the title is known to be non-empty here, so
    // back() has a character to read.
    item.Urgent = title.back() == '!';
    const int64_t id = InsertItem(u.Id, item);
    return {{"task", TaskJson(id)}};
}

// Another user's item and a missing item get the same 404, so ids of other lists cannot be probed.
int64_t TLocalService::OwnTask(const TUser& u, int64_t id) {
    auto st = db_.Prepare("SELECT id FROM tasks WHERE id = ? AND user_id = ?");
    st.Bind(id, u.Id);
    if (!st.Step()) Fail(404, "not_found", "That item is not on your list.");
    return id;
}

TJson TLocalService::TaskAction(const TUser& u, int64_t id, const std::string& action,
                                const TJson& body) {
    // Ownership is checked before the action name, so an unknown action on someone else's item
    // also gives "not on your list".
    OwnTask(u, id);
    const TTime now = Now();
    if (action == "complete") {
        // Only open items change, so completing a finished item again keeps its first completion
        // time.
        db_.Prepare("UPDATE tasks SET status = 'done', completed = ? WHERE id = ? AND "
                    "status = 'open'")
            .Bind(now, id)
            .Run();
    } else if (action == "reopen") {
        db_.Prepare("UPDATE tasks SET status = 'open', completed = NULL WHERE id = ?")
            .Bind(id)
            .Run();
    } else if (action == "snooze") {
        const std::string text = Trim(Text(body, "duration"));
        const auto span = ParseDuration(text);
        if (!span) Fail(422, "invalid_duration", "Could not read \"" + text + "\" as a duration.");
        // The due time moves on by the span, counted from now when it had passed or was unset.
        db_.Prepare("UPDATE tasks SET due = MAX(COALESCE(due, ?), ?) + ?, snoozed_until = ? + ?, "
                    "calendar_stale = in_calendar WHERE id = ?")
            .Bind(now, now, *span, now, *span, id)
            .Run();
    } else if (action == "update") {
        // Each of title, notes and due changes only when its member is given; an absent or null
        // member leaves the field as it is.
        if (auto title = OptText(body, "title")) {
            if (Trim(*title).empty()) Fail(422, "invalid_title", "Give the item a few words.");
            db_.Prepare("UPDATE tasks SET title = ? WHERE id = ?").Bind(Trim(*title), id).Run();
        }
        if (auto notes = OptText(body, "notes"))
            db_.Prepare("UPDATE tasks SET notes = ? WHERE id = ?").Bind(*notes, id).Run();
        if (auto dueText = OptText(body, "due")) {
            std::optional<int64_t> due;
            // An empty or blank due string clears the due time, because due stays empty and binds
            // NULL.
            if (!Trim(*dueText).empty()) {
                due = ParseDue(*dueText, now);
                if (!due)
                    Fail(422, "invalid_due",
                         "Could not read \"" + Trim(*dueText) + "\" as a due time.");
            }
            // Setting a due time ends any snooze and marks a calendar copy as stale.
            db_.Prepare("UPDATE tasks SET due = ?, snoozed_until = NULL, "
                        "calendar_stale = in_calendar WHERE id = ?")
                .Bind(due, id)
                .Run();
        }
    } else if (action == "progress") {
        // The note must be present but may be empty; an entry with 0 blocks is shown as "noted".
        const std::string note = Trim(Text(body, "note"));
        const int64_t blocks = OptInt(body, "blocks").value_or(0);
        if (blocks < 0 || blocks > 5)
            Fail(422, "invalid_blocks", "Effort is counted in 0 to 5 blocks.");
        db_.Prepare("INSERT INTO progress(task_id, note, blocks, created) VALUES(?, ?, ?, ?)")
            .Bind(id, note, blocks, now)
            .Run();
    } else if (action == "delete") {
        // Returns an empty object because no task is left to show.
        db_.Prepare("DELETE FROM tasks WHERE id = ?").Bind(id).Run();
        return TJson::object();
    } else if (action == "copy") {
        // The copy goes to any address containing '@'; it carries the sender's name, the title and
        // an optional message, and is stored in the outbox.
        const std::string to = Trim(Text(body, "email"));
        const std::string message = OptText(body, "message").value_or("");
        if (to.find('@') == std::string::npos)
            Fail(422, "invalid_email", "That does not look like an email address.");
        const TJson task = TaskJson(id);
        std::string text =
            u.Name + " sent you a copy of an item: " + task["title"].get<std::string>();
        if (!message.empty()) text += "\n\n" + message;
        Mail(to, "A copy of \"" + task["title"].get<std::string>() + "\"", text);
        return TJson::object();
    } else {
        // Reached only after the ownership check, so an unknown action on the user's own item is a
        // 404.
        Fail(404, "not_found", "There is nothing at that address.");
    }
    return {{"task", TaskJson(id)}};
}

// ---- chat ------------------------------------------------------------------------------

int64_t TLocalService::RoomOwner(const TUser& u, const std::string& query) {
    // A member's own room is their host's; a user who is no one's member is the host of their own
    // room.
    const int64_t own = u.ListOwner.value_or(u.Id);
    const std::string given = QueryParam(query, "owner");
    if (given.empty()) return own;
    if (given.size() > 9 || given.find_first_not_of("0123456789") != std::string::npos)
        Fail(404, "not_found", "There is no such chat room.");
    const int64_t owner = std::stoll(given);
    // Only the user's own id or their host's id is allowed. For a member 7 of host 3, owner 3 and
    // owner 7 pass, while owner 5 gives 404. The nine-digit limit above keeps stoll from throwing.
    if (owner != u.Id && owner != own) Fail(404, "not_found", "There is no such chat room.");
    return owner;
}

TJson TLocalService::Room(const TUser& u, int64_t owner) {
    const auto host = LoadUser(owner);
    auto members = db_.Prepare("SELECT COUNT(*) FROM users WHERE list_owner = ?");
    members.Bind(owner);
    members.Step();
    // A room exists only while at least one user is its member, so a user without members gets
    // empty messages and people, and cannot post.
    const bool exists = members.Int(0) > 0;
    auto open = db_.Prepare("SELECT chat_open FROM users WHERE id = ?");
    open.Bind(owner);
    open.Step();
    const bool isOpen = open.Int(0) != 0;
    const TTime now = Now();

    TJson messages = TJson::array();
    TJson people = TJson::array();
    if (exists) {
        // The inner query takes the newest 200 messages and the outer one puts them back oldest
        // first.
        auto st = db_.Prepare(R"(
          SELECT * FROM (SELECT m.id, m.body, u.name, m.author_id, m.created
                         FROM messages m JOIN users u ON u.id = m.author_id
                         WHERE m.owner_id = ? ORDER BY m.id DESC LIMIT 200) ORDER BY id)");
        st.Bind(owner);
        while (st.Step())
            messages.push_back({{"id", st.Int(0)},
                                {"body", st.Text(1)},
                                {"author", st.Text(2)},
                                {"mine", st.Int(3) == u.Id},
                                {"created_at", IsoTime(st.Int(4))}});
        // "id <> ?" is 0 for the host, so the host comes first and the members follow in id order.
        auto ps = db_.Prepare("SELECT id, name, last_seen FROM users WHERE id = ? OR "
                              "list_owner = ? ORDER BY id <> ?, id");
        ps.Bind(owner, owner, owner);
        while (ps.Step()) {
            // A user who has never made an authenticated request has no last_seen and is shown as
            // offline.
            const bool seen = !ps.IsNull(2);
            people.push_back({{"id", ps.Int(0)},
                              {"name", ps.Text(1)},
                              {"initials", Initials(ps.Text(1))},
                              {"is_host", ps.Int(0) == owner},
                              {"is_you", ps.Int(0) == u.Id},
                              {"online", seen && ps.Int(2) >= now - kOnlineWindow},
                              {"last_seen_at", seen ? TJson(IsoTime(ps.Int(2))) : TJson(nullptr)}});
        }
    }
    return {{"owner_id", owner},
            {"room", host->ListName.empty() ? host->Name : host->ListName},
            {"exists", exists},
            {"open", isOpen},
            {"can_post", exists && isOpen},
            {"is_host", owner == u.Id},
            {"messages", messages},
            {"people", people}};
}

TJson TLocalService::PostChat(const TUser& u, const TJson& body) {
    const std::string text = Trim(Text(body, "body"));
    // An owner of 0, or a negative or missing one, means the user's own room; a positive one is
    // written as a query string so that RoomOwner applies the same checks as for GET.
    const int64_t asked = OptInt(body, "owner").value_or(0);
    const int64_t owner = RoomOwner(u, asked > 0 ? "owner=" + std::to_string(asked) : "");
    // The room is built first so that its exists and can_post flags decide; the message text is
    // checked only after those.
    const TJson room = Room(u, owner);
    if (!room["exists"].get<bool>()) Fail(404, "no_room", "There is no chat for this list yet.");
    if (!room["can_post"].get<bool>()) Fail(403, "chat_closed", "The host has turned chat off.");
    if (text.empty()) Fail(422, "empty_message", "Write something first.");
    db_.Prepare("INSERT INTO messages(owner_id, author_id, body, created) VALUES(?, ?, ?, ?)")
        .Bind(owner, u.Id, text, Now())
        .Run();
    // The reply is the refreshed room, which includes the new message.
    return Room(u, owner);
}

TJson TLocalService::ChatSettings(const TUser& u, const TJson& body) {
    // Members cannot change the setting; a user who is no one's member switches their own room.
    if (u.ListOwner) Fail(403, "not_host", "Only the host can turn chat off or on.");
    const bool enabled = Flag(body, "enabled");
    db_.Prepare("UPDATE users SET chat_open = ? WHERE id = ?").Bind(enabled, u.Id).Run();
    return TJson::object();
}

} // namespace Vorla::Service
