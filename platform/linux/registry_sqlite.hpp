// The SQLite connection under the settings store: cached statements, nested write
// transactions (savepoints inside one BEGIN IMMEDIATE) and the change stamps that tell
// the store's enumeration snapshots when they went stale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vorna::platform::detail {

// A cached statement borrowed for one use; reset and unbound when it goes.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3_stmt* statement, std::string& error_sink)
        : statement_(statement), error_sink_(error_sink) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& BindText(int index, std::string_view text);
    SqliteStatement& BindBlob(int index, std::string_view bytes);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Steps once; true when a row came back.
    bool HasRow() { return Step() == kRow; }

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::string Blob(int column) const;

    static constexpr int kRow = 100;   // SQLITE_ROW
    static constexpr int kDone = 101;  // SQLITE_DONE

  private:
    sqlite3_stmt* statement_;
    std::string& error_sink_;  // the connection's last error
};

// Everything that shows whether the database may have changed since it was taken:
// commits by other connections, this connection's own changes, and its rollbacks.
struct ChangeStamp {
    std::int64_t data_version = -1;
    std::int64_t own_changes = -1;
    std::uint64_t rollbacks = 0;
    bool operator==(const ChangeStamp&) const = default;
};

class SqliteDatabase {
  public:
    // Opens the file read-write or read-only with WAL, synchronous=FULL, foreign keys
    // and a busy timeout. Throws RegistryError when the file cannot be used.
    SqliteDatabase(const std::filesystem::path& path, bool read_only);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    SqliteStatement Prepare(const char* sql);
    bool Exec(const std::string& sql);

    // Nested write transactions: the outermost is BEGIN IMMEDIATE, inner ones are
    // savepoints. Every Begin needs its End, also when Begin failed; an End(true)
    // below a failed level fails too, so a batch never half-commits.
    bool Begin();
    bool End(bool commit);
    bool InTransaction() const { return !levels_.empty(); }

    // A deferred (read) transaction outside any write transaction; false when one is
    // open already or it could not begin.
    bool BeginRead();
    void EndRead();
    void SetBusyTimeout(int milliseconds);

    ChangeStamp Stamp();
    std::int64_t LastInsertId() const;
    int Changes() const;
    std::string LastError() const;
    // Copies the whole database into a new file at `path` with SQLite's backup, one
    // consistent picture while others write; the error text, or nullopt.
    std::optional<std::string> BackupTo(const std::filesystem::path& path);

  private:
    sqlite3* Connect(const std::string& name, int flags);
    void Configure(bool read_only);
    void Close();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::vector<bool> levels_;  // one per open transaction level: whether it began
    std::uint64_t rollbacks_ = 0;
    std::string last_error_;
};

}  // namespace vorna::platform::detail
