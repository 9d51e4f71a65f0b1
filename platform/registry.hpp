// The settings store: a registry of keys, subkeys and string values kept in one
// SQLite database, shared safely by several processes (the server, the configurator,
// vornareg). Key and value names compare case-insensitively (ASCII) and keep their case.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vorna::platform {

// The root under which every key path lives; the stand-in for HKEY_LOCAL_MACHINE.
// Paths are written with backslashes: "Software\Tarvel Software\VORNA\Server".

class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class RegistryAccess {
    Read,  // enumerate and read
    All,   // also write and delete ("full access")
};

class RegistryKey;

// One open database. Thread-safe: every operation runs under the store's lock.
class RegistryStore : public std::enable_shared_from_this<RegistryStore> {
  public:
    // VORNA_STORE, else /var/lib/vorna/vorna.db for root, else
    // $XDG_STATE_HOME/vorna/vorna.db (~/.local/state when unset).
    static std::filesystem::path DefaultPath();
    // The machine's store, the one the services use.
    static std::filesystem::path SystemPath();

    // Opens (creating file, folder, schema and the standard key tree when missing).
    // Throws RegistryError when the file cannot be opened at all. A file that this
    // process may only read is opened read-only: opening a key for RegistryAccess::All
    // then fails.
    static std::shared_ptr<RegistryStore> Open(const std::filesystem::path& path);
    static std::shared_ptr<RegistryStore> OpenDefault() { return Open(DefaultPath()); }

    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    bool ReadOnly() const { return read_only_; }
    // SQLite's message for the last failed operation (for error reports).
    std::string LastError() const;
    // Copies the whole store into a new file at `path` (created 0600): one consistent
    // picture, also while others write. The error text, or nullopt.
    std::optional<std::string> BackupTo(const std::filesystem::path& path);

    // Opens an existing key below the root; nullopt when it does not exist or the
    // access cannot be granted.
    std::optional<RegistryKey> OpenKey(std::string_view path,
                                       RegistryAccess access = RegistryAccess::All);
    // Opens the key, creating it and every missing parent; nullopt on failure (also
    // for a read-only store, a name longer than kMaxKeyNameLength or a key deeper than
    // kMaxKeyDepth).
    std::optional<RegistryKey> CreateKey(std::string_view path);
    // The root key itself (always exists); a read-only store gives it Read access.
    RegistryKey Root(RegistryAccess access = RegistryAccess::All);

    // Groups several writes into one durable commit (a registration storm would
    // otherwise pay one fsync per value). Nests; only the outermost commits.
    class Transaction {
      public:
        explicit Transaction(RegistryStore& store);
        ~Transaction();  // rolls back unless committed
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool Commit();

      private:
        RegistryStore& store_;
        bool done_ = false;
    };

    // One consistent picture of the store for a series of reads (an export): a
    // deferred transaction, which in WAL mode never blocks writers of other
    // connections nor waits for them. Writes through this store are not allowed
    // while it is open. Inside a write transaction it adds nothing.
    class ReadTransaction {
      public:
        explicit ReadTransaction(RegistryStore& store);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

      private:
        RegistryStore& store_;
        bool began_ = false;
    };

    // How long an operation waits for another connection's lock before it fails
    // (5 seconds unless set).
    void SetBusyTimeout(std::chrono::milliseconds timeout);

  private:
    friend class RegistryKey;
    struct Impl;
    explicit RegistryStore(std::filesystem::path path);

    std::filesystem::path path_;
    bool read_only_ = false;
    std::unique_ptr<Impl> impl_;
    mutable std::recursive_mutex mutex_;
};

// A handle to one key. Cheap to copy; closes with its last copy. A handle whose key
// was deleted (by this or another process) fails every further operation.
class RegistryKey {
  public:
    struct Value {
        std::string name;
        std::string data;  // stored bytes, a trailing NUL (if stored) included
    };

    const std::string& Name() const { return name_; }  // as stored, case kept
    RegistryAccess Access() const { return access_; }

    std::optional<RegistryKey> OpenSubkey(std::string_view relative_path,
                                          RegistryAccess access = RegistryAccess::All) const;
    std::optional<RegistryKey> CreateSubkey(std::string_view relative_path) const;

    // Subkeys enumerate by index in case-insensitive name order; values in the order
    // they were first written. nullopt past the end or when the key is gone.
    std::optional<std::size_t> SubkeyCount() const;
    std::optional<std::string> SubkeyName(std::size_t index) const;
    std::vector<std::string> SubkeyNames() const;
    std::optional<std::size_t> ValueCount() const;
    std::optional<Value> ValueAt(std::size_t index) const;
    std::vector<Value> Values() const;

    // Stored size in bytes, a trailing NUL included when it was stored.
    std::optional<std::size_t> QuerySize(std::string_view name) const;
    // The value's text: the stored bytes without one trailing NUL, so a value written
    // with or without its terminator reads the same.
    std::optional<std::string> Read(std::string_view name) const;
    // Raw stored bytes (export keeps them exactly).
    std::optional<std::string> ReadRaw(std::string_view name) const;

    // REG_SZ write of the bytes as given (no terminator added). Durable on return.
    bool Write(std::string_view name, std::string_view data) const;
    bool DeleteValue(std::string_view name) const;
    // Deletes a subkey (relative path) that has no subkeys of its own; its values go
    // with it. False when it has subkeys or does not exist.
    bool DeleteSubkey(std::string_view relative_path) const;

    // Whether the key still exists.
    bool Exists() const;

  private:
    friend class RegistryStore;
    friend bool DeleteKeyTree(const RegistryKey&, std::string_view);
    RegistryKey(std::shared_ptr<RegistryStore> store, std::int64_t id, std::string name,
                RegistryAccess access)
        : store_(std::move(store)), id_(id), name_(std::move(name)), access_(access) {}

    // The enumeration lists of this handle, reloaded only when the database changed.
    struct Snapshot;
    const std::vector<std::string>* FreshSubkeys() const;
    const std::vector<Value>* FreshValues() const;
    bool Writable() const;
    bool DeleteTree(std::string_view relative_path) const;

    std::shared_ptr<RegistryStore> store_;
    std::int64_t id_;
    std::string name_;
    RegistryAccess access_;
    mutable std::shared_ptr<Snapshot> snapshot_;
};

// Deletes the subkey at relative_path below parent with everything below it, in one
// transaction. True when the key is gone afterwards, also when it never existed; false
// for an empty name (never the parent itself) or when the store refuses.
bool DeleteKeyTree(const RegistryKey& parent, std::string_view relative_path);

// Splits "A\B\C" into its names; empty names (doubled or outer backslashes) are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

// Limits of the Windows registry, kept so that names fit wherever they go next.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;  // levels below the root

// The standard keys every program may rely on; created on the first open of a store.
inline constexpr std::string_view kProductKey = "Software\\Tarvel Software\\VORNA";
inline constexpr std::string_view kServerKey = "Software\\Tarvel Software\\VORNA\\Server";
inline constexpr std::string_view kClientKey = "Software\\Tarvel Software\\VORNA\\Client";
inline constexpr std::string_view kInitiatorKey = "Software\\Tarvel Software\\VORNA\\Initiator\\1";

}  // namespace vorna::platform
