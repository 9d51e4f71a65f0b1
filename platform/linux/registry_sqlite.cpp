/*
 * Wraps one SQLite connection for the settings store: SqliteDatabase opens and configures the
 * file, caches prepared statements by their SQL text, and tracks nested write transactions as a
 * stack of levels. Prepare lends out a cached sqlite3_stmt inside a SqliteStatement, which binds,
 * steps and reads columns, then resets the statement when it goes out of scope so the next Prepare
 * of the same SQL starts clean. Statement errors are written straight into the connection's
 * last_error_ through a reference, so LastError reports failures from either class. Stamp combines
 * the data version, this connection's change count and its rollback count so a caller can compare
 * two stamps.
 */
#include "platform/linux/registry_sqlite.hpp"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "platform/registry.hpp"

namespace vorna::platform::detail {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The header exposes its own row and done codes so callers need not include sqlite3.h; this keeps
// them in step with SQLite's values.
static_assert(SqliteStatement::kRow == SQLITE_ROW && SqliteStatement::kDone == SQLITE_DONE);

// "file:" URI of a path, for the immutable fallback below.
std::string FileUri(const std::filesystem::path& path) {
    // Percent-encodes '%', '?', '#', space, control and non-ASCII bytes so they cannot be read as
    // URI syntax; for example "/a b" becomes "file:/a%20b", since 0x20 >> 4 is 2 and 0x20 & 0xF is
    // 0.
    std::string uri = "file:";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c > 0x7E) {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

}  // namespace

SqliteStatement::~SqliteStatement() {
    if (statement_ != nullptr) {
        // Resetting and clearing here, rather than finalizing, keeps the statement in the
        // connection's cache for the next Prepare of the same SQL.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    if (statement_ != nullptr) {
        sqlite3_bind_int64(statement_, index, value);
    }
    return *this;
}

SqliteStatement& SqliteStatement::BindText(int index, std::string_view text) {
    if (statement_ != nullptr) {
        // A non-null pointer even for "" so an empty name is '' and not NULL.
        sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::string_view bytes) {
    // As in BindText, an empty value still gets a non-null pointer, so it binds a zero-length blob
    // and not NULL.
    if (statement_ != nullptr) {
        sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    }
    return *this;
}

int SqliteStatement::Step() {
    // A failed Prepare hands out a null statement; binds on it do nothing and the failure only
    // shows here, while last_error_ already holds the prepare error.
    if (statement_ == nullptr) {
        return SQLITE_MISUSE;
    }
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Any code other than ROW or DONE copies the connection's message into last_error_, so
        // LastError describes the failed step.
        error_sink_ = sqlite3_errmsg(sqlite3_db_handle(statement_));
    }
    return rc;
}

std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
    // The text pointer is fetched before the byte count, so the count is for the converted text; a
    // NULL column yields an empty string.
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::string SqliteStatement::Blob(int column) const {
    // A NULL column and a zero-length blob both give a null pointer and so both come back as an
    // empty string.
    const void* blob = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return blob == nullptr ? std::string() : std::string(static_cast<const char*>(blob), size);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, bool read_only) {
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    db_ = Connect(path.string(), flags);
    Configure(read_only);
    // The probe query makes the connection actually read the file, so a -shm file it cannot open
    // or create shows up here as CANTOPEN or READONLY rather than on a later query.
    if (read_only && !Exec("SELECT count(*) FROM sqlite_schema") &&
        (sqlite3_errcode(db_) == SQLITE_CANTOPEN || sqlite3_errcode(db_) == SQLITE_READONLY)) {
        // A WAL database needs its -shm file; a reader that may neither create nor open
        // it can still read the main file as it stands (changes still in another
        // writer's WAL are not seen).
        Close();
        db_ =
            Connect(FileUri(path) + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        Configure(true);
    }
}

SqliteDatabase::~SqliteDatabase() {
    Close();
}

sqlite3* SqliteDatabase::Connect(const std::string& name, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw RegistryError(message);
    }
    // Extended result codes are turned off so sqlite3_errcode returns the primary codes, such as
    // SQLITE_BUSY, that Configure and the constructor compare against.
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

void SqliteDatabase::Configure(bool read_only) {
    if (!read_only) {
        // Switching a new file to WAL takes an exclusive lock; another process opening
        // the same new file at this moment can make it busy for a moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 10 ms while the error is SQLITE_BUSY, for at most 5 seconds; any other
        // error, or the deadline passing, closes the connection and throws with the last message.
        while (!Exec("PRAGMA journal_mode=WAL")) {
            if (sqlite3_errcode(db_) != SQLITE_BUSY ||
                std::chrono::steady_clock::now() > deadline) {
                std::string message = last_error_;
                Close();
                throw RegistryError(message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Exec("PRAGMA synchronous=FULL");
    }
    Exec("PRAGMA foreign_keys=ON");
}

void SqliteDatabase::Close() {
    // Every cached statement is finalized before the connection closes, and the cache is emptied
    // so a later Prepare on a reopened connection never returns a statement from the old one.
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

SqliteStatement SqliteDatabase::Prepare(const char* sql) {
    // The cache key is the SQL text, so every call site with identical text shares one statement;
    // two SqliteStatement objects for the same SQL alive at once would share its bindings and
    // cursor.
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        return SqliteStatement(it->second, last_error_);
    }
    sqlite3_stmt* statement = nullptr;
    // The persistent flag tells SQLite the statement will be kept and reused for the life of the
    // connection.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        last_error_ = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return SqliteStatement(nullptr, last_error_);
    }
    statements_.emplace(sql, statement);
    return SqliteStatement(statement, last_error_);
}

bool SqliteDatabase::Exec(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement in the string; on failure its own message is preferred
    // over sqlite3_errmsg, and it is freed either way.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        return true;
    }
    last_error_ = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

bool SqliteDatabase::Begin() {
    bool ok = false;
    if (levels_.empty()) {
        last_error_.clear();  // what went wrong before has nothing to do with this write
        ok = Exec("BEGIN IMMEDIATE");
    } else if (levels_.back() && sqlite3_get_autocommit(db_) == 0) {
        // The savepoint is named after the depth before the push; for example, the first nested
        // Begin sees one level and opens vorna_1, and its End, after popping back to one level,
        // releases vorna_1.
        ok = Exec("SAVEPOINT vorna_" + std::to_string(levels_.size()));
    }
    levels_.push_back(ok);
    return ok;
}

bool SqliteDatabase::End(bool commit) {
    if (levels_.empty()) {
        return false;
    }
    const bool began = levels_.back();
    levels_.pop_back();
    // A level that never began has nothing to undo and is not counted as a rollback.
    if (!began) {
        return false;
    }
    // An I/O error or a full disk may already have ended the whole transaction.
    const bool open = sqlite3_get_autocommit(db_) == 0;
    if (levels_.empty()) {
        if (commit && open && Exec("COMMIT")) {
            return true;
        }
        // The autocommit state is checked again because a failed COMMIT may already have ended the
        // transaction.
        if (sqlite3_get_autocommit(db_) == 0) {
            Exec("ROLLBACK");
        }
        ++rollbacks_;
        return false;
    }
    const std::string savepoint = "vorna_" + std::to_string(levels_.size());
    if (commit && open && Exec("RELEASE " + savepoint)) {
        return true;
    }
    if (open) {
        // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack, so RELEASE is
        // needed to drop it and keep the names matched to levels_.
        Exec("ROLLBACK TO " + savepoint);
        Exec("RELEASE " + savepoint);
    }
    ++rollbacks_;
    return false;
}

bool SqliteDatabase::BeginRead() {
    // Refused inside any write level or any transaction SQLite already holds open, so a read
    // transaction is never nested.
    return levels_.empty() && sqlite3_get_autocommit(db_) != 0 && Exec("BEGIN DEFERRED");
}

void SqliteDatabase::EndRead() {
    // If COMMIT fails, ROLLBACK is tried so the connection is left out of any transaction.
    if (sqlite3_get_autocommit(db_) == 0 && !Exec("COMMIT")) {
        Exec("ROLLBACK");
    }
}

void SqliteDatabase::SetBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

ChangeStamp SqliteDatabase::Stamp() {
    ChangeStamp stamp;
    // data_version changes when another connection commits; the total change count covers this
    // connection's own writes, and rollbacks_ marks writes that were counted and then undone.
    auto statement = Prepare("PRAGMA data_version");
    if (statement.HasRow()) {
        stamp.data_version = statement.Int(0);
    }
    stamp.own_changes = sqlite3_total_changes64(db_);
    stamp.rollbacks = rollbacks_;
    return stamp;
}

std::int64_t SqliteDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::Changes() const {
    return sqlite3_changes(db_);
}

std::string SqliteDatabase::LastError() const {
    return last_error_;
}

std::optional<std::string> SqliteDatabase::BackupTo(const std::filesystem::path& path) {
    sqlite3* target = nullptr;
    // The target file is created if it does not exist; its open handle must still be closed on
    // failure, which the close below does in every case.
    int rc =
        sqlite3_open_v2(path.c_str(), &target,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::optional<std::string> error;
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main");
        if (backup == nullptr) {
            error = sqlite3_errmsg(target);
        } else {
            // All pages in one step: the copy is one picture of the store.
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) {
                error = sqlite3_errstr(rc);
            }
        }
    } else {
        error = target != nullptr ? sqlite3_errmsg(target) : sqlite3_errstr(rc);
    }
    // The copy is switched to a rollback journal so it stands as one file without -wal or -shm
    // companions.
    if (!error && sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) !=
                      SQLITE_OK) {
        error = sqlite3_errmsg(target);
    }
    sqlite3_close_v2(target);
    return error;
}

}  // namespace vorna::platform::detail
