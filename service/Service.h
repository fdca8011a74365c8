// The local stand-in for the hosted service: every request and reply form the
// client speaks, backed by SQLite, with e-mail written to an outbox.
#pragma once

#include "Db.h"
#include "DueWords.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace Vorla::Service {

using TJson = nlohmann::ordered_json;

struct TServiceOptions {
    std::string DbFile = ":memory:";
    std::optional<TTime> Clock;                    // a fixed "now", for tests and screenshots
    bool DevEndpoints = false;                     // GET /dev/outbox
    std::function<void(const std::string&)> Print; // where mail is echoed; none: silent
};

struct TMail {
    std::string To, Subject, Body;
};

// What demo data and tests put straight into the database.
struct TNewItem {
    std::string Title;
    std::string Notes;
    std::optional<TTime> Due;
    bool Urgent = false;
    bool LongTerm = false;
    bool InCalendar = false;
    bool CalendarStale = false;
};

class TLocalService {
public:
    explicit TLocalService(TServiceOptions options);

    void Install(httplib::Server& server);
    TTime Now() const;

    int64_t AddUser(const std::string& email, const std::string& name, const std::string& listName,
                    const std::string& plan, const std::string& password, bool verified);
    std::optional<int64_t> UserIdOf(const std::string& email);
    void AddMember(int64_t ownerId, int64_t memberId);
    int64_t AddItem(int64_t userId, const TNewItem& item);
    void AddEffort(int64_t itemId, const std::string& note, int blocks, TTime when);
    void FinishItem(int64_t itemId, TTime when);
    void AddMessage(int64_t ownerId, int64_t authorId, const std::string& body, TTime when);
    std::vector<TMail> Outbox();

    // One request, already parsed: what the routes call. Public for tests.
    TJson Call(const std::string& method, const std::string& path, const std::string& query,
               const std::string& authorization, const std::string& body, int& status);

private:
    struct TUser {
        int64_t Id = 0;
        std::string Email, Name, ListName, Plan;
        bool Verified = false;
        bool HasPassword = false;
        std::optional<int64_t> ListOwner;
    };

    void CreateSchema();
    void InstallDevEndpoints(httplib::Server& server);
    TJson Route(const std::string& method, const std::string& path, const std::string& query,
                const std::string& authorization, const TJson& body);
    TJson SignIn(const std::string& path, const TJson& body);
    TUser Authenticate(const std::string& authorization);
    std::optional<TUser> LoadUser(int64_t id);
    std::string IssueToken(int64_t userId, const std::string& device);
    void Mail(const std::string& to, const std::string& subject, const std::string& body);

    TJson OpenList(const TUser& u);
    TJson DoneList(const TUser& u, const std::string& query);
    TJson AddTask(const TUser& u, const TJson& body);
    TJson TaskAction(const TUser& u, int64_t id, const std::string& action, const TJson& body);
    TJson TaskJson(int64_t id);
    TJson TaskRowJson(const TStmt& st, TTime now);
    int64_t InsertItem(int64_t userId, const TNewItem& item);
    int64_t OwnTask(const TUser& u, int64_t id);

    int64_t RoomOwner(const TUser& u, const std::string& query);
    TJson Room(const TUser& u, int64_t owner);
    TJson PostChat(const TUser& u, const TJson& body);
    TJson ChatSettings(const TUser& u, const TJson& body);

    TServiceOptions options_;
    std::mutex mutex_; // one request at a time touches the database
    TDb db_;
};

} // namespace Vorla::Service
