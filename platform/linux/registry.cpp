/*
 * Keeps a hierarchical key/value store in an SQLite file. Keys form a tree through parent ids
 * under a fixed root row, and each key holds named binary values. RegistryStore::Open prepares the
 * file, opens the connection, and creates the schema on first use. RegistryKey handles carry the
 * store, a key id, the stored name and an access level, and they reach the shared connection while
 * holding the store's mutex. Changes go through Impl::Write, which commits only when its body
 * succeeds. Subkey and value lists are cached per handle and reloaded when the connection's change
 * stamp differs.
 */
#include "platform/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.hpp"
#include "platform/linux/registry_sqlite.hpp"

namespace vorna::platform {

namespace {

namespace fs = std::filesystem;
using detail::SqliteDatabase;
using detail::SqliteStatement;

// Matches the row that kSchema inserts. Every store-level path walk starts here.
constexpr std::int64_t kRootId = 1;
constexpr int kSchemaVersion = 1;

// Names compare with SQLite's NOCASE (ASCII only) through the column collation, so
// every lookup by name is a search of the unique index.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE key_values(
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE,
    data BLOB NOT NULL,
    UNIQUE(key, name));
INSERT INTO keys(id, parent, name) VALUES(1, NULL, '');
)sql";

// The name is the spelling stored in the database, which may differ in case from the name used for
// the lookup.
struct FoundKey {
    std::int64_t id;
    std::string name;
};

// Must run before any call that could overwrite errno.
std::string ErrnoText() {
    return std::strerror(errno);
}

// Creates the missing folders of the path, private to the owner (the store holds
// passwords).
void CreateFolders(const fs::path& folder) {
    // Builds the path one part at a time. For "/var/lib/vorna" it tries "/", "/var", "/var/lib"
    // and "/var/lib/vorna", and skips those that already exist (EEXIST). Existing folders keep
    // their mode, and the umask can only remove bits from 0700.
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw RegistryError("cannot create folder " + partial.string() + ": " + ErrnoText());
        }
    }
}

// Creates the file (owner only) when missing; returns whether this process may write it.
bool PrepareFile(const fs::path& path) {
    if (!path.parent_path().empty()) {
        CreateFolders(path.parent_path());
    }
    // O_EXCL makes the existence test and the creation one step, so success means this process
    // created the file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);  // whatever the umask
        close(fd);
        return true;
    }
    // EACCES and EROFS lead on to the checks below. There a missing file fails with ENOENT and
    // throws.
    if (errno != EEXIST && errno != EACCES && errno != EROFS) {
        throw RegistryError("cannot create " + path.string() + ": " + ErrnoText());
    }
    // An existing store is only checked, never opened here: closing any descriptor of the
    // file would drop every lock this process's SQLite connections hold on it, and another
    // process could then delete the write-ahead log they still write to.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        return true;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) {
        throw RegistryError("cannot open " + path.string() + ": " + ErrnoText());
    }
    // A file that is readable but not writable opens read-only. Open then passes false on to the
    // connection and to Root.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        throw RegistryError("cannot open " + path.string() + ": " + ErrnoText());
    }
    return false;
}

}  // namespace

// Owns the connection. Its methods take no lock; callers after Open hold the store's mutex around
// them.
struct RegistryStore::Impl {
    explicit Impl(const fs::path& path, bool read_only) : db(path, read_only) {}

    bool Exists(std::int64_t id) {
        return db.Prepare("SELECT 1 FROM keys WHERE id = ?1").Bind(1, id).HasRow();
    }

    std::optional<FoundKey> Child(std::int64_t parent, std::string_view name) {
        // The column's NOCASE collation makes "SERVER" find "Server" (ASCII letters only).
        auto statement = db.Prepare("SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2");
        statement.Bind(1, parent).BindText(2, name);
        if (!statement.HasRow()) {
            return std::nullopt;
        }
        return FoundKey{statement.Int(0), statement.Text(1)};
    }

    // Follows the names down from a key; with no names, the key itself.
    std::optional<FoundKey> Walk(std::int64_t from, std::string_view from_name,
                                 const std::vector<std::string>& names) {
        // Even with no names the key is checked, since another handle or process may have deleted
        // it.
        if (names.empty()) {
            if (!Exists(from)) {
                return std::nullopt;
            }
            return FoundKey{from, std::string(from_name)};
        }
        std::optional<FoundKey> found;
        for (const auto& name : names) {
            // The first name is looked up below `from`, each later one below the key just found.
            // from_name is only used when there are no names.
            found = Child(found ? found->id : from, name);
            if (!found) {
                return std::nullopt;
            }
        }
        return found;
    }

    // Levels between the root and the key (0 for the root).
    std::size_t Depth(std::int64_t id) {
        // Climbs parent links. The first row is the key's parent at depth 0, and each step goes
        // one level up until the parent is NULL. For a key directly under the root, the rows are
        // (1, 0) and then (NULL, 1), which gives 1; for the root itself, (NULL, 0) gives 0.
        auto statement = db.Prepare(R"sql(
            WITH RECURSIVE up(id, depth) AS (
                SELECT parent, 0 FROM keys WHERE id = ?1
                UNION ALL
                SELECT keys.parent, up.depth + 1 FROM keys JOIN up ON keys.id = up.id)
            SELECT max(depth) FROM up WHERE id IS NULL)sql");
        statement.Bind(1, id);
        return statement.HasRow() ? static_cast<std::size_t>(statement.Int(0)) : 0;
    }

    // Inside a write transaction: opens or creates each name below `from`.
    std::optional<FoundKey> CreatePath(std::int64_t from, std::string_view from_name,
                                       const std::vector<std::string>& names) {
        // Walking with no names confirms that `from` still exists before anything is inserted.
        std::optional<FoundKey> current = Walk(from, from_name, {});
        std::optional<std::size_t> depth;
        for (const auto& name : names) {
            if (!current) {
                return std::nullopt;
            }
            if (auto child = Child(current->id, name)) {
                current = std::move(child);
                continue;
            }
            // Depth is computed once, at the first missing name, then counted up for each new
            // level. Creating "a\b" below a key at depth 3 checks 4 and then 5 against
            // kMaxKeyDepth. Existing keys are followed without any length or depth check.
            if (!depth) {
                depth = Depth(current->id);
            }
            if (name.size() > kMaxKeyNameLength || ++*depth > kMaxKeyDepth) {
                return std::nullopt;
            }
            auto insert = db.Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            if (insert.Bind(1, current->id).BindText(2, name).Step() != SqliteStatement::kDone) {
                return std::nullopt;
            }
            // A new key keeps the caller's spelling of its name.
            current = FoundKey{db.LastInsertId(), name};
        }
        return current;
    }

    // Runs body inside a (nested) write transaction; commits when it returns true.
    template <class Body>
    bool Write(Body&& body) {
        if (!db.Begin()) {
            db.End(false);
            return false;
        }
        const bool ok = body();
        // False whenever the body failed, even if End rolled back cleanly.
        return db.End(ok) && ok;
    }

    void CreateSchema(bool read_only) {
        auto version = [this]() -> std::int64_t {
            auto statement = db.Prepare("PRAGMA user_version");
            return statement.HasRow() ? statement.Int(0) : -1;
        };
        const auto first = version();
        if (first == kSchemaVersion) {
            return;
        }
        if (first < 0) {
            throw RegistryError(db.LastError());
        }
        if (first != 0) {
            throw RegistryError("unknown store version " + std::to_string(first));
        }
        if (read_only) {
            throw RegistryError("the store is empty and may only be read");
        }
        // Two processes opening a new file at once: the second finds the work done.
        std::int64_t found = 0;
        // Runs in a write transaction, so the version is read again. If another process finished
        // the schema in the meantime, found equals kSchemaVersion and the body returns true
        // without writing.
        const bool ok = Write([&] {
            found = version();
            if (found != 0) {  // also -1: could not be read
                return found == kSchemaVersion;
            }
            if (!db.Exec(kSchema)) {
                return false;
            }
            // The default keys are created from the root through the same CreatePath as callers
            // use. Each path is split on backslashes.
            const std::string server(kServerKey);
            for (const auto& path :
                 {server, server + "\\Database", server + "\\SMTP", server + "\\TextFile",
                  server + "\\Zones", server + "\\Subnets", server + "\\Messages",
                  server + "\\Clients", std::string(kClientKey), std::string(kInitiatorKey)}) {
                if (!CreatePath(kRootId, {}, SplitKeyPath(path))) {
                    return false;
                }
            }
            // The version is written last in the same transaction, so a file whose setup did not
            // commit still reads 0 and the next Open starts over.
            return db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        });
        // Another process left a version this code does not know between the two reads.
        if (found > 0 && found != kSchemaVersion) {
            throw RegistryError("unknown store version " + std::to_string(found));
        }
        // Checked again after the commit, so a failed End also throws.
        if (!ok || version() != kSchemaVersion) {
            throw RegistryError("cannot create the store: " + db.LastError());
        }
    }

    SqliteDatabase db;
};

// Per-handle cache of the two lists, each with the stamp it was read at. A default stamp means not
// loaded.
struct RegistryKey::Snapshot {
    detail::ChangeStamp subkeys_stamp;
    std::vector<std::string> subkeys;
    detail::ChangeStamp values_stamp;
    std::vector<Value> values;
};

// The order is the VORNA_STORE variable, then the system path for the superuser, then the user's
// state folder. A user with no state folder gets /tmp/vorna/vorna.db.
fs::path RegistryStore::DefaultPath() {
    if (auto store = GetEnv("VORNA_STORE")) {
        return *store;
    }
    if (IsSuperuser()) {
        return SystemPath();
    }
    return UserStateFolder().value_or("/tmp") / "vorna" / "vorna.db";
}

RegistryStore::RegistryStore(fs::path path) : path_(std::move(path)) {}

RegistryStore::~RegistryStore() = default;

fs::path RegistryStore::SystemPath() {
    return "/var/lib/vorna/vorna.db";
}

std::shared_ptr<RegistryStore> RegistryStore::Open(const fs::path& path) {
    std::shared_ptr<RegistryStore> store(new RegistryStore(path));
    // PrepareFile runs first, so folders and file exist with owner-only modes before SQLite opens
    // them.
    store->read_only_ = !PrepareFile(path);
    try {
        store->impl_ = std::make_unique<Impl>(path, store->read_only_);
        store->impl_->CreateSchema(store->read_only_);
    } catch (const RegistryError& error) {
        // Errors from the connection or the schema are prefixed with the store's path.
        throw RegistryError(path.string() + ": " + error.what());
    }
    return store;
}

std::optional<std::string> RegistryStore::BackupTo(const fs::path& path) {
    // Created by us, for the owner only: the copy holds the passwords too.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "cannot create " + path.string() + ": " + ErrnoText();
    }
    fchmod(fd, 0600);
    close(fd);
    std::lock_guard lock(mutex_);
    auto error = impl_->db.BackupTo(path);
    // A failed backup leaves no partial copy behind.
    if (error) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return error;
}

std::string RegistryStore::LastError() const {
    std::lock_guard lock(mutex_);
    return impl_->db.LastError();
}

std::optional<RegistryKey> RegistryStore::OpenKey(std::string_view path, RegistryAccess access) {
    // The root is opened for reading only. OpenSubkey gives the result the requested access, and
    // it refuses All on a read-only store.
    return Root(RegistryAccess::Read).OpenSubkey(path, access);
}

std::optional<RegistryKey> RegistryStore::CreateKey(std::string_view path) {
    // In a read-only store Root lowers All to Read, so CreateSubkey returns nullopt.
    return Root(RegistryAccess::All).CreateSubkey(path);
}

RegistryKey RegistryStore::Root(RegistryAccess access) {
    return RegistryKey(shared_from_this(), kRootId, "", read_only_ ? RegistryAccess::Read : access);
}

RegistryStore::Transaction::Transaction(RegistryStore& store) : store_(store) {
    // Held to the end: another thread's writes must not land in this batch.
    store_.mutex_.lock();
    store_.impl_->db.Begin();
}

RegistryStore::Transaction::~Transaction() {
    // Without a Commit, the batch is rolled back.
    if (!done_) {
        store_.impl_->db.End(false);
    }
    store_.mutex_.unlock();
}

bool RegistryStore::Transaction::Commit() {
    // Only the first Commit ends the transaction; later calls return false.
    if (done_) {
        return false;
    }
    done_ = true;
    return store_.impl_->db.End(true);
}

RegistryStore::ReadTransaction::ReadTransaction(RegistryStore& store) : store_(store) {
    store_.mutex_.lock();
    began_ = store_.impl_->db.BeginRead();
}

RegistryStore::ReadTransaction::~ReadTransaction() {
    // EndRead runs only when BeginRead succeeded.
    if (began_) {
        store_.impl_->db.EndRead();
    }
    store_.mutex_.unlock();
}

void RegistryStore::SetBusyTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    // The milliseconds are narrowed to int for the connection.
    impl_->db.SetBusyTimeout(static_cast<int>(timeout.count()));
}

void RegistryStore::ReleaseMemory() {
    std::lock_guard lock(mutex_);
    impl_->db.ReleaseMemory();
}

bool RegistryKey::Writable() const {
    // Needs both the handle's access and a writable store.
    return access_ == RegistryAccess::All && !store_->read_only_;
}

std::optional<RegistryKey> RegistryKey::OpenSubkey(std::string_view relative_path,
                                                   RegistryAccess access) const {
    std::lock_guard lock(store_->mutex_);
    if (access == RegistryAccess::All && store_->read_only_) {
        return std::nullopt;
    }
    // An empty path walks nowhere and reopens this key after checking that it still exists.
    auto found = store_->impl_->Walk(id_, name_, SplitKeyPath(relative_path));
    if (!found) {
        return std::nullopt;
    }
    return RegistryKey(store_, found->id, std::move(found->name), access);
}

std::optional<RegistryKey> RegistryKey::CreateSubkey(std::string_view relative_path) const {
    std::lock_guard lock(store_->mutex_);
    if (!Writable()) {
        return std::nullopt;
    }
    auto& impl = *store_->impl_;
    std::optional<FoundKey> found;
    const auto names = SplitKeyPath(relative_path);
    // All the missing levels are created in one transaction, so a failure at any level rolls back
    // those created before it.
    if (!impl.Write([&] { return (found = impl.CreatePath(id_, name_, names)).has_value(); })) {
        return std::nullopt;
    }
    return RegistryKey(store_, found->id, std::move(found->name), RegistryAccess::All);
}

const std::vector<std::string>* RegistryKey::FreshSubkeys() const {
    auto& impl = *store_->impl_;
    if (!snapshot_) {
        snapshot_ = std::make_shared<Snapshot>();
    }
    // Stamped before reading: a change during the read makes the next call reload.
    const auto stamp = impl.db.Stamp();
    // A negative data_version means the stamp could not be read, so it never counts as a cache
    // hit.
    if (stamp.data_version >= 0 && stamp == snapshot_->subkeys_stamp) {
        return &snapshot_->subkeys;
    }
    // The cache is cleared before reloading, so a failed reload leaves no stale list.
    snapshot_->subkeys_stamp = {};
    snapshot_->subkeys.clear();
    if (!impl.Exists(id_)) {
        // Null for a deleted key, unlike an empty list for a key with no subkeys.
        return nullptr;
    }
    // ORDER BY uses the column's NOCASE collation, so the order ignores ASCII case.
    auto statement = impl.db.Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
    statement.Bind(1, id_);
    int rc;
    while ((rc = statement.Step()) == SqliteStatement::kRow) {
        snapshot_->subkeys.push_back(statement.Text(0));
    }
    if (rc != SqliteStatement::kDone) {
        snapshot_->subkeys.clear();
        return nullptr;
    }
    snapshot_->subkeys_stamp = stamp;
    return &snapshot_->subkeys;
}

const std::vector<RegistryKey::Value>* RegistryKey::FreshValues() const {
    auto& impl = *store_->impl_;
    if (!snapshot_) {
        snapshot_ = std::make_shared<Snapshot>();
    }
    const auto stamp = impl.db.Stamp();
    if (stamp.data_version >= 0 && stamp == snapshot_->values_stamp) {
        return &snapshot_->values;
    }
    snapshot_->values_stamp = {};
    snapshot_->values.clear();
    if (!impl.Exists(id_)) {
        return nullptr;
    }
    auto statement =
        impl.db.Prepare("SELECT name, data FROM key_values WHERE key = ?1 ORDER BY rowid");
    statement.Bind(1, id_);
    int rc;
    while ((rc = statement.Step()) == SqliteStatement::kRow) {
        snapshot_->values.push_back(Value{statement.Text(0), statement.Blob(1)});
    }
    if (rc != SqliteStatement::kDone) {
        snapshot_->values.clear();
        return nullptr;
    }
    snapshot_->values_stamp = stamp;
    return &snapshot_->values;
}

std::optional<std::size_t> RegistryKey::SubkeyCount() const {
    std::lock_guard lock(store_->mutex_);
    const auto* names = FreshSubkeys();
    if (names == nullptr) {
        return std::nullopt;
    }
    return names->size();
}

std::optional<std::string> RegistryKey::SubkeyName(std::size_t index) const {
    std::lock_guard lock(store_->mutex_);
    const auto* names = FreshSubkeys();
    // Index i refers to the sorted list. A caller stepping through 0..n-1 sees one consistent list
    // while the stamp is unchanged.
    if (names == nullptr || index >= names->size()) {
        return std::nullopt;
    }
    return (*names)[index];
}

std::vector<std::string> RegistryKey::SubkeyNames() const {
    std::lock_guard lock(store_->mutex_);
    const auto* names = FreshSubkeys();
    return names == nullptr ? std::vector<std::string>() : *names;
}

std::optional<std::size_t> RegistryKey::ValueCount() const {
    std::lock_guard lock(store_->mutex_);
    const auto* values = FreshValues();
    if (values == nullptr) {
        return std::nullopt;
    }
    return values->size();
}

std::optional<RegistryKey::Value> RegistryKey::ValueAt(std::size_t index) const {
    std::lock_guard lock(store_->mutex_);
    const auto* values = FreshValues();
    if (values == nullptr || index >= values->size()) {
        return std::nullopt;
    }
    return (*values)[index];
}

std::vector<RegistryKey::Value> RegistryKey::Values() const {
    std::lock_guard lock(store_->mutex_);
    const auto* values = FreshValues();
    return values == nullptr ? std::vector<Value>() : *values;
}

std::optional<std::size_t> RegistryKey::QuerySize(std::string_view name) const {
    std::lock_guard lock(store_->mutex_);
    auto statement = store_->impl_->db.Prepare(
        "SELECT length(data) FROM key_values WHERE key = ?1 AND name = ?2");
    statement.Bind(1, id_).BindText(2, name);
    if (!statement.HasRow()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(statement.Int(0));
}

std::optional<std::string> RegistryKey::ReadRaw(std::string_view name) const {
    std::lock_guard lock(store_->mutex_);
    auto statement =
        store_->impl_->db.Prepare("SELECT data FROM key_values WHERE key = ?1 AND name = ?2");
    statement.Bind(1, id_).BindText(2, name);
    if (!statement.HasRow()) {
        return std::nullopt;
    }
    return statement.Blob(0);
}

std::optional<std::string> RegistryKey::Read(std::string_view name) const {
    auto data = ReadRaw(name);
    // Removes at most one trailing NUL: "abc\0" becomes "abc", and "abc\0\0" becomes "abc\0".
    if (data && !data->empty() && data->back() == '\0') {
        data->pop_back();
    }
    return data;
}

bool RegistryKey::Write(std::string_view name, std::string_view data) const {
    return WriteValues({{name, data}});
}

bool RegistryKey::WriteValues(
    std::span<const std::pair<std::string_view, std::string_view>> values) const {
    std::lock_guard lock(store_->mutex_);
    if (!Writable()) {
        return false;
    }
    for (const auto& [name, data] : values) {
        // All names are checked before the transaction, so a single long name means nothing is
        // written. The size of the data is not checked.
        if (name.size() > kMaxValueNameLength) {
            return false;
        }
    }
    auto& impl = *store_->impl_;
    // All values are written in one transaction; one failed statement rolls back the whole batch.
    return impl.Write([&] {
        if (!impl.Exists(id_)) {
            return false;
        }
        for (const auto& [name, data] : values) {
            // An overwrite keeps the value's place (rowid) and the case of its name.
            if (impl.db
                    .Prepare("INSERT INTO key_values(key, name, data) VALUES(?1, ?2, ?3) "
                             "ON CONFLICT(key, name) DO UPDATE SET data = excluded.data")
                    .Bind(1, id_)
                    .BindText(2, name)
                    .BindBlob(3, data)
                    .Step() != SqliteStatement::kDone) {
                return false;
            }
        }
        return true;
    });
}

bool RegistryKey::DeleteValue(std::string_view name) const {
    std::lock_guard lock(store_->mutex_);
    if (!Writable()) {
        return false;
    }
    auto& impl = *store_->impl_;
    return impl.Write([&] {
        return impl.db.Prepare("DELETE FROM key_values WHERE key = ?1 AND name = ?2")
                       .Bind(1, id_)
                       .BindText(2, name)
                       .Step() == SqliteStatement::kDone &&
               impl.db.Changes() == 1;
    });
}

bool RegistryKey::DeleteSubkey(std::string_view relative_path) const {
    const auto names = SplitKeyPath(relative_path);
    std::lock_guard lock(store_->mutex_);
    // An empty path would name this key itself, so it is refused.
    if (names.empty() || !Writable()) {
        return false;
    }
    auto& impl = *store_->impl_;
    return impl.Write([&] {
        const auto found = impl.Walk(id_, name_, names);
        if (!found ||
            impl.db.Prepare("SELECT 1 FROM keys WHERE parent = ?1").Bind(1, found->id).HasRow()) {
            return false;
        }
        return impl.db.Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, found->id).Step() ==
               SqliteStatement::kDone;
    });
}

bool RegistryKey::DeleteTree(std::string_view relative_path) const {
    const auto names = SplitKeyPath(relative_path);
    if (names.empty()) {
        return false;  // never the parent itself
    }
    std::lock_guard lock(store_->mutex_);
    auto& impl = *store_->impl_;
    if (!Writable()) {
        // Nothing may be deleted; the answer is whether it is already gone.
        return impl.Exists(id_) && !impl.Walk(id_, name_, names);
    }
    return impl.Write([&] {
        if (!impl.Exists(id_)) {
            return false;
        }
        const auto found = impl.Walk(id_, name_, names);
        // Subkeys and values go with the key (ON DELETE CASCADE), all in this one
        // transaction.
        return !found ||
               impl.db.Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, found->id).Step() ==
                   SqliteStatement::kDone;
    });
}

bool RegistryKey::Exists() const {
    std::lock_guard lock(store_->mutex_);
    return store_->impl_->Exists(id_);
}

bool DeleteKeyTree(const RegistryKey& parent, std::string_view relative_path) {
    return parent.DeleteTree(relative_path);
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const auto end = path.find('\\');
        const auto name = path.substr(0, end);
        if (!name.empty()) {
            names.emplace_back(name);
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    return names;
}

}  // namespace vorna::platform
