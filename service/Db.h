// A small owner of one SQLite connection and its prepared statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Vorla::Service {

class TStmt {
public:
    TStmt(sqlite3* db, const char* sql);
    ~TStmt();
    TStmt(const TStmt&) = delete;
    TStmt& operator=(const TStmt&) = delete;

    template <typename... Args> TStmt& Bind(const Args&... args) {
        int i = 0;
        (BindOne(++i, args), ...);
        return *this;
    }
    bool Step(); // true while a row is ready
    void Run();  // steps to the end
    int64_t Int(int col) const;
    std::string Text(int col) const;
    bool IsNull(int col) const;

private:
    void BindOne(int i, int64_t v);
    void BindOne(int i, int v) { BindOne(i, static_cast<int64_t>(v)); }
    void BindOne(int i, bool v) { BindOne(i, static_cast<int64_t>(v ? 1 : 0)); }
    void BindOne(int i, const std::string& v);
    void BindOne(int i, const char* v) { BindOne(i, std::string(v)); }
    void BindOne(int i, const std::optional<int64_t>& v);

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class TDb {
public:
    explicit TDb(const std::string& file); // ":memory:" for a database in memory
    ~TDb();
    TDb(const TDb&) = delete;
    TDb& operator=(const TDb&) = delete;

    TStmt Prepare(const char* sql) { return TStmt(db_, sql); }
    void Exec(const char* sql); // fixed statements only, never outside text
    int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
};

} // namespace Vorla::Service
