/*
 * Wraps the SQLite C API. TDb opens one connection, turns on foreign keys and runs fixed SQL;
 * TStmt prepares a statement on it, binds parameters from 1 upward, steps rows and reads columns.
 * Every SQLite failure becomes a std::runtime_error carrying SQLite's message. A TStmt keeps the
 * raw connection pointer and finalizes its statement in its destructor, so its TDb must outlive
 * it.
 */
#include "Db.h"

#include <stdexcept>

namespace Vorla::Service {

namespace {
[[noreturn]] void Fail(sqlite3* db) {
    throw std::runtime_error(sqlite3_errmsg(db));
}
} // namespace

TStmt::TStmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db);
}

TStmt::~TStmt() {
    sqlite3_finalize(stmt_);
}

// Returns true for a ready row and false when done; any other result, such as a constraint
// violation, throws.
bool TStmt::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_);
}

void TStmt::Run() {
    while (Step()) {
    }
}

int64_t TStmt::Int(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::string TStmt::Text(int col) const {
    // A NULL column gives an empty string. The byte count is used, so text with embedded zero
    // bytes is kept whole.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

bool TStmt::IsNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

void TStmt::BindOne(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
}

void TStmt::BindOne(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may be gone before the
    // statement runs.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

void TStmt::BindOne(int i, const std::optional<int64_t>& v) {
    if (v)
        sqlite3_bind_int64(stmt_, i, *v);
    else
        sqlite3_bind_null(stmt_, i);
}

TDb::TDb(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        // sqlite3_open can give a handle even on failure, and that handle still has to be closed;
        // a null handle means memory ran out.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("Could not open the database " + file + ": " + msg);
    }
    // SQLite enforces foreign keys per connection and leaves them off by default, so each
    // connection has to turn them on.
    Exec("PRAGMA foreign_keys = ON");
}

TDb::~TDb() {
    sqlite3_close(db_);
}

void TDb::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

} // namespace Vorla::Service
