/*
 * Exercises the registry store with gtest. Each fixture test opens a store file in a fresh
 * temporary folder, works on it through RegistryStore and RegistryKey handles, and checks the
 * expected behaviour: names compare without case, enumeration order, cached snapshots, deletion,
 * nested transactions, name limits, file permissions and the default path. Several tests open a
 * second connection, fork child processes or run the command-line tool on the same file, so that
 * writes made elsewhere must show up in the handles already held. Helpers collect value names, run
 * checks in a child that may only read the file, and return the tool's exit code.
 */
#include "platform/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::platform {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Gives every test its own temporary folder. Each call to Open makes a new connection to the same
// store.db, which is how tests set up a second writer on one file.
class RegistryTest : public ::testing::Test {
  protected:
    fs::path StorePath() const { return dir_ / "store.db"; }
    std::shared_ptr<RegistryStore> Open() { return RegistryStore::Open(StorePath()); }

    test::TempDir dir_;
};

// Copies the value names in the order Values() yields them, so a test can compare enumeration
// order against a plain vector.
std::vector<std::string> ValueNames(const RegistryKey& key) {
    std::vector<std::string> names;
    for (const auto& value : key.Values()) {
        names.push_back(value.name);
    }
    return names;
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
    auto store = Open();
    auto created = store->CreateKey("Software\\Test\\MixedCase");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Name(), "MixedCase");

    // Every part of this path differs in case from the one created, yet the key is found and keeps
    // the spelling it was created with.
    auto opened = store->OpenKey("SOFTWARE\\test\\mixedCASE");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Name(), "MixedCase");

    // Creating it again under another case finds the same key, it makes no twin.
    ASSERT_TRUE(store->CreateKey("software\\TEST\\MIXEDCASE"));
    // One subkey, not two: the second CreateKey matched the existing key instead of adding a twin.
    EXPECT_EQ(store->OpenKey("Software\\Test")->SubkeyNames(),
              std::vector<std::string>{"MixedCase"});

    ASSERT_TRUE(opened->Write("Server Port", "1"));
    ASSERT_TRUE(opened->Write("Other", "2"));
    // SERVER PORT is the same value as Server Port, so this overwrites the 1 written through the
    // other handle, while the listed name keeps its first spelling.
    ASSERT_TRUE(created->Write("SERVER PORT", "3"));
    EXPECT_EQ(opened->Read("server port"), "3");
    EXPECT_EQ(ValueNames(*opened), (std::vector<std::string>{"Server Port", "Other"}));
    // Deletion also matches without case: OTHER removes Other.
    EXPECT_TRUE(opened->DeleteValue("OTHER"));
    EXPECT_FALSE(opened->Read("Other"));
}

TEST_F(RegistryTest, SubkeysEnumerateByIndexInNameOrder) {
    auto store = Open();
    auto key = store->CreateKey("Order");
    ASSERT_TRUE(key);
    for (const char* name : {"gamma", "Beta", "alpha2", "Alpha", "delta"}) {
        ASSERT_TRUE(key->CreateSubkey(name));
    }
    // Sorting ignores case: alpha is a prefix of alpha2, so Alpha comes first, and Beta falls
    // between alpha2 and delta even though its first letter is a capital.
    const std::vector<std::string> expected{"Alpha", "alpha2", "Beta", "delta", "gamma"};
    ASSERT_EQ(key->SubkeyCount(), expected.size());
    for (int round = 0; round < 2; ++round) {  // the same answer from the snapshot
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(key->SubkeyName(i), expected[i]) << i;
        }
    }
    // Index 5 equals the count, so it is one past the end and gives an empty result rather than an
    // error.
    EXPECT_FALSE(key->SubkeyName(expected.size()));
    EXPECT_EQ(key->SubkeyNames(), expected);
    EXPECT_EQ(key->SubkeyCount(), 5u);
}

TEST_F(RegistryTest, EnumerationFollowsChangesFromEveryWriter) {
    auto store = Open();
    auto key = store->CreateKey("Watched");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->CreateSubkey("b"));
    ASSERT_TRUE(key->Write("v1", "x"));
    ASSERT_EQ(key->SubkeyCount(), 1u);
    ASSERT_EQ(key->ValueCount(), 1u);

    // Through another handle of this connection.
    ASSERT_TRUE(store->OpenKey("Watched")->CreateSubkey("a"));
    ASSERT_TRUE(store->OpenKey("Watched")->Write("v2", "y"));
    // The snapshot cached by the two Asserts above must be refreshed: a, added through another
    // handle, sorts before b and so takes index 0.
    EXPECT_EQ(key->SubkeyName(0), "a");
    EXPECT_EQ(key->ValueCount(), 2u);

    // Through another connection, as another process would.
    auto other = Open();
    ASSERT_TRUE(other->OpenKey("Watched")->CreateSubkey("c"));
    ASSERT_TRUE(other->OpenKey("Watched")->DeleteValue("v1"));
    // Changes from the second connection reach the same snapshot: c is added, and removing v1
    // leaves v2 as the only value at index 0.
    EXPECT_EQ(key->SubkeyNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(key->ValueAt(0)->name, "v2");
    EXPECT_FALSE(key->ValueAt(1));

    // A rolled-back change seen inside its transaction must not stay in the snapshot.
    {
        // This transaction is never committed, so leaving the block rolls back both the subkey d
        // and the value v3.
        RegistryStore::Transaction transaction(*store);
        ASSERT_TRUE(key->CreateSubkey("d"));
        ASSERT_TRUE(key->Write("v3", "z"));
        EXPECT_EQ(key->SubkeyCount(), 4u);
        // Two values inside the transaction: v2, plus the uncommitted v3, since v1 was already
        // deleted.
        EXPECT_EQ(key->ValueCount(), 2u);
    }
    // After the rollback the counts return to a, b, c and to v2 alone.
    EXPECT_EQ(key->SubkeyCount(), 3u);
    EXPECT_EQ(key->ValueCount(), 1u);
}

TEST_F(RegistryTest, ValuesEnumerateInFirstWriteOrder) {
    auto store = Open();
    auto key = store->CreateKey("Values");
    ASSERT_TRUE(key);
    for (const char* name : {"c", "a", "b"}) {
        ASSERT_TRUE(key->Write(name, name));
    }
    // A names the existing a, so its data changes while it stays second of c, a, b.
    ASSERT_TRUE(key->Write("A", "new"));  // an overwrite keeps its place
    EXPECT_EQ(ValueNames(*key), (std::vector<std::string>{"c", "a", "b"}));
    // Index 1 is a, whose data is now the overwrite.
    EXPECT_EQ(key->ValueAt(1)->data, "new");

    ASSERT_TRUE(key->DeleteValue("c"));
    // A value deleted and written again counts as a new first write, so it moves to the end.
    ASSERT_TRUE(key->Write("c", "again"));  // written anew: last
    EXPECT_EQ(ValueNames(*key), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(key->ValueCount(), 3u);
    EXPECT_FALSE(key->ValueAt(3));
}

TEST_F(RegistryTest, ValuesReadTheSameWithOrWithoutTerminator) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // stored is the exact bytes written, and read is what Read returns. At most one trailing NUL
    // is removed, and only by Read. QuerySize, ReadRaw and ValueAt keep every byte, including
    // embedded NULs, line endings and high bytes.
    const Case cases[] = {
        {"abc", "abc"},
        {"abc\0"s, "abc"},
        {"", ""},
        {"\0"s, ""},
        {"a\0b"s, "a\0b"s},
        {"abc\0\0"s, "abc\0"s},  // only one terminator is dropped
        {"line 1\r\nline 2\n", "line 1\r\nline 2\n"},
        {"caf\xc3\xa9\xff", "caf\xc3\xa9\xff"},
    };
    auto store = Open();
    auto key = store->CreateKey("Data");
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
        // Labels each failure with the stored bytes, since several cases differ only in their
        // NULs.
        SCOPED_TRACE(testing::PrintToString(c.stored));
        // Every case overwrites the same value v, so it stays the only value and ValueAt(0) is
        // always it.
        ASSERT_TRUE(key->Write("v", c.stored));
        EXPECT_EQ(key->QuerySize("v"), c.stored.size());
        EXPECT_EQ(key->ReadRaw("v"), c.stored);
        EXPECT_EQ(key->Read("v"), c.read);
        EXPECT_EQ(key->ValueAt(0)->data, c.stored);
    }
    // A missing value gives an empty result from both Read and QuerySize.
    EXPECT_FALSE(key->Read("missing"));
    EXPECT_FALSE(key->QuerySize("missing"));
    // The empty name is an ordinary value name, not a request that fails.
    ASSERT_TRUE(key->Write("", "default value"));  // the unnamed value is a value too
    EXPECT_EQ(key->Read(""), "default value");
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesNestedKeysOnly) {
    auto store = Open();
    auto parent = store->CreateKey("Parent");
    ASSERT_TRUE(parent);
    ASSERT_TRUE(parent->Write("kept", "1"));
    // CreateSubkey with a path makes every missing level, here Tree, A, B and C.
    auto deep = parent->CreateSubkey("Tree\\A\\B\\C");
    ASSERT_TRUE(deep);
    ASSERT_TRUE(deep->Write("v", "x"));
    ASSERT_TRUE(parent->CreateSubkey("Tree\\D"));
    ASSERT_TRUE(parent->CreateSubkey("Sibling\\Child"));

    // The lower-case name still matches Tree. Only Tree and everything under it go; the parent's
    // own value and the Sibling branch stay.
    EXPECT_TRUE(DeleteKeyTree(*parent, "tree"));
    EXPECT_FALSE(parent->OpenSubkey("Tree"));
    // The handle to C, taken before the delete, now reports its key gone.
    EXPECT_FALSE(deep->Exists());
    EXPECT_EQ(parent->SubkeyNames(), std::vector<std::string>{"Sibling"});
    EXPECT_TRUE(parent->OpenSubkey("Sibling\\Child"));
    EXPECT_EQ(parent->Read("kept"), "1");

    // A key that does not exist counts as deleted, so the call succeeds.
    EXPECT_TRUE(DeleteKeyTree(*parent, "Never\\There"));
    // A multi-level name removes only its last part, Child, and leaves Sibling in place.
    EXPECT_TRUE(DeleteKeyTree(*parent, "Sibling\\Child"));  // a path below the parent
    EXPECT_TRUE(parent->OpenSubkey("Sibling"));

    // An empty name never means the parent itself.
    for (const char* empty : {"", "\\", "\\\\"}) {
        // Each of these splits into no names at all. Refusing them keeps DeleteKeyTree from
        // deleting the parent it was called on.
        EXPECT_FALSE(DeleteKeyTree(*parent, empty)) << empty;
    }
    EXPECT_TRUE(parent->Exists());
    // The refused calls removed nothing.
    EXPECT_TRUE(parent->OpenSubkey("Sibling"));
}

TEST_F(RegistryTest, DeleteKeyTreeHandlesDeepTrees) {
    auto store = Open();
    std::string path = "Deep";
    // Builds a chain of 201 levels, Deep then L0 to L199, all of which must be removed together
    // with the leaf's value.
    for (int i = 0; i < 200; ++i) {
        path += "\\L" + std::to_string(i);
    }
    auto leaf = store->CreateKey(path);
    ASSERT_TRUE(leaf);
    ASSERT_TRUE(leaf->Write("v", "x"));
    EXPECT_TRUE(DeleteKeyTree(store->Root(), "Deep"));
    EXPECT_FALSE(store->OpenKey("Deep"));
    // The leaf handle was opened before the delete, so its failing Read proves the deepest key
    // went too.
    EXPECT_FALSE(leaf->Read("v"));
}

TEST_F(RegistryTest, DeleteSubkeyOnlyTakesKeysWithoutSubkeys) {
    auto store = Open();
    auto key = store->CreateKey("Zones\\Zone1\\member");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Write("v", "x"));
    auto zones = store->OpenKey("Zones");
    // Zone1 still holds the subkey member, so DeleteSubkey refuses it. Missing and empty names are
    // refused as well.
    EXPECT_FALSE(zones->DeleteSubkey("Zone1"));
    EXPECT_FALSE(zones->DeleteSubkey("Missing"));
    EXPECT_FALSE(zones->DeleteSubkey(""));
    // A path below zones is accepted, with case ignored in each part. The value on member does not
    // stop its removal.
    EXPECT_TRUE(zones->DeleteSubkey("zone1\\MEMBER"));
    // Once member is gone, Zone1 has no subkeys and can be removed.
    EXPECT_TRUE(zones->DeleteSubkey("Zone1"));
    EXPECT_EQ(zones->SubkeyCount(), 0u);
}

TEST_F(RegistryTest, HandleOfDeletedKeyFailsEverything) {
    auto store = Open();
    auto key = store->CreateKey("Gone\\Sub");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->CreateSubkey("Child"));
    ASSERT_TRUE(key->Write("v", "x"));
    ASSERT_EQ(key->SubkeyCount(), 1u);  // snapshots are cached now
    ASSERT_EQ(key->ValueCount(), 1u);

    // Deleted through another connection, as another process would.
    ASSERT_TRUE(DeleteKeyTree(Open()->Root(), "Gone"));

    // Every call on the stale handle fails or comes back empty, even though its counts were cached
    // before the delete.
    EXPECT_FALSE(key->Exists());
    EXPECT_FALSE(key->SubkeyCount());
    EXPECT_FALSE(key->SubkeyName(0));
    EXPECT_TRUE(key->SubkeyNames().empty());
    EXPECT_FALSE(key->ValueCount());
    EXPECT_FALSE(key->ValueAt(0));
    EXPECT_FALSE(key->Read("v"));
    EXPECT_FALSE(key->QuerySize("v"));
    EXPECT_FALSE(key->Write("v", "y"));
    EXPECT_FALSE(key->DeleteValue("v"));
    // Even the empty path, which would name the key itself, fails once the key is gone.
    EXPECT_FALSE(key->OpenSubkey(""));
    EXPECT_FALSE(key->OpenSubkey("Child"));
    EXPECT_FALSE(key->CreateSubkey("New"));
    EXPECT_FALSE(key->DeleteSubkey("Child"));
    EXPECT_FALSE(DeleteKeyTree(*key, "Child"));
    // A key made again under the same path is a new key, not the old handle's.
    ASSERT_TRUE(store->CreateKey("Gone\\Sub"));
    EXPECT_FALSE(key->Exists());
}

TEST_F(RegistryTest, NewStoreHoldsTheStandardKeyTree) {
    auto store = Open();
    auto server = store->OpenKey(kServerKey);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->SubkeyNames(),
              (std::vector<std::string>{"Clients", "Database", "Messages", "SMTP", "Subnets",
                                        "TextFile", "Zones"}));
    EXPECT_TRUE(store->OpenKey(kClientKey));
    EXPECT_TRUE(store->OpenKey(kInitiatorKey));
    EXPECT_EQ(store->OpenKey(kProductKey)->SubkeyNames(),
              (std::vector<std::string>{"Client", "Initiator", "Server"}));
    // The root holds only Software, so the rest of the standard tree hangs below it.
    EXPECT_EQ(store->Root().SubkeyNames(), std::vector<std::string>{"Software"});

    // Keys only: no value anywhere.
    std::function<void(const RegistryKey&)> no_values = [&](const RegistryKey& key) {
        EXPECT_EQ(key.ValueCount(), 0u) << key.Name();
        for (const auto& name : key.SubkeyNames()) {
            no_values(*key.OpenSubkey(name));
        }
    };
    no_values(store->Root());

    // A reopened store does not make them again (a deleted key stays deleted).
    ASSERT_TRUE(DeleteKeyTree(*server, "Messages"));
    // Releases the only connection, so the reopen below reads the file afresh rather than reusing
    // state from this one.
    store.reset();
    // The deleted subtree stays absent after reopening: opening a store does not rebuild the
    // standard keys.
    EXPECT_FALSE(Open()->OpenKey("Software\\Tarvel Software\\VORNA\\Server\\Messages"));
}

TEST_F(RegistryTest, StoreSurvivesReopenWithPrivateFileAndFolder) {
    // Both new and folder are missing, so Open must create them.
    const fs::path path = dir_ / "new" / "folder" / "vorna.db";
    {
        auto store = RegistryStore::Open(path);
        ASSERT_TRUE(store->CreateKey("Persist")->Write("Password", "secret"));
    }
    // The file may be read and written only by its owner, and the folder grants nothing to group
    // or others.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
    auto store = RegistryStore::Open(path);
    EXPECT_FALSE(store->ReadOnly());
    // After closing and reopening, lower-case key and value names still find the data.
    EXPECT_EQ(store->OpenKey("persist")->Read("password"), "secret");
}

TEST_F(RegistryTest, OpenRefusesWhatIsNotAStore) {
    // A file of 4096 x bytes is not a store, so Open throws RegistryError.
    test::WriteFile(StorePath(), std::string(4096, 'x'));
    EXPECT_THROW(Open(), RegistryError);
    test::WriteFile(dir_ / "file", "x");
    // The folder for this path would have to be made where a plain file already is, which also
    // throws.
    EXPECT_THROW(RegistryStore::Open(dir_ / "file" / "below-a-file.db"), RegistryError);
}

TEST_F(RegistryTest, TransactionsCommitOnlyAtTheOutermostLevel) {
    auto store = Open();
    auto key = store->CreateKey("Batch");
    ASSERT_TRUE(key);
    {
        RegistryStore::Transaction outer(*store);
        ASSERT_TRUE(key->Write("outer", "1"));
        {
            // Leaving this inner level without Commit drops only its own write; the outer write
            // survives.
            RegistryStore::Transaction inner(*store);
            ASSERT_TRUE(key->Write("inner rolled back", "1"));
        }
        {
            RegistryStore::Transaction inner(*store);
            ASSERT_TRUE(key->Write("inner kept", "1"));
            // An inner Commit keeps the write inside the outer transaction but does not yet make
            // it visible elsewhere.
            ASSERT_TRUE(inner.Commit());
        }
        // Not visible to other connections before the outermost commit.
        EXPECT_FALSE(Open()->OpenKey("Batch")->Read("outer"));
        ASSERT_TRUE(outer.Commit());
    }
    // After the outermost commit, outer and inner kept are stored in write order, and the
    // rolled-back inner write is missing.
    EXPECT_EQ(ValueNames(*Open()->OpenKey("Batch")),
              (std::vector<std::string>{"outer", "inner kept"}));

    {
        RegistryStore::Transaction outer(*store);
        ASSERT_TRUE(key->CreateSubkey("New\\Tree"));
        {
            RegistryStore::Transaction inner(*store);
            ASSERT_TRUE(key->Write("committed inside", "1"));
            ASSERT_TRUE(inner.Commit());
        }
    }  // the outer one rolls back everything
    EXPECT_FALSE(key->Read("committed inside"));
    EXPECT_FALSE(key->OpenSubkey("New"));
    // Only outer and inner kept from the first block remain.
    EXPECT_EQ(key->ValueCount(), 2u);
}

// An export's read transaction gives one picture of the store and never holds up a
// writer on another connection (the server storing client records meanwhile).
TEST_F(RegistryTest, ReadTransactionSeesOnePictureAndLetsWritersOn) {
    auto reader = Open();
    auto writer = Open();
    writer->SetBusyTimeout(std::chrono::milliseconds(0));  // a lock would fail at once
    ASSERT_TRUE(writer->CreateKey("Picture")->Write("v", "old"));
    {
        // Fixes what reader sees until the block ends, even through handles opened after it
        // starts.
        RegistryStore::ReadTransaction snapshot(*reader);
        const auto key = reader->OpenKey("Picture", RegistryAccess::Read);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->Read("v"), "old");
        // With no busy wait, this write succeeds only because the read transaction holds no lock
        // that blocks writers.
        EXPECT_TRUE(writer->OpenKey("Picture")->Write("v", "new"));
        {
            // A committed transaction from the writer is not blocked either.
            RegistryStore::Transaction batch(*writer);
            EXPECT_TRUE(writer->OpenKey("Picture")->CreateSubkey("added"));
            EXPECT_TRUE(batch.Commit());
        }
        // The reader's snapshot still shows the old value and no subkey.
        EXPECT_EQ(key->Read("v"), "old");
        EXPECT_EQ(key->SubkeyCount(), 0u);
    }
    // A handle opened after the read transaction ends sees both changes.
    const auto key = reader->OpenKey("Picture", RegistryAccess::Read);
    EXPECT_EQ(key->Read("v"), "new");
    EXPECT_EQ(key->SubkeyCount(), 1u);
}

TEST_F(RegistryTest, NamesBeyondTheRegistryLimitsAreRefused) {
    auto store = Open();
    // A key name exactly at the limit is allowed; one character more is refused.
    EXPECT_TRUE(store->CreateKey(std::string(kMaxKeyNameLength, 'k')));
    EXPECT_FALSE(store->CreateKey(std::string(kMaxKeyNameLength + 1, 'k')));
    auto key = store->CreateKey("Limits");
    // Value names follow the same rule against their own limit.
    EXPECT_TRUE(key->Write(std::string(kMaxValueNameLength, 'v'), "x"));
    EXPECT_FALSE(key->Write(std::string(kMaxValueNameLength + 1, 'v'), "x"));

    std::string path;
    // kMaxKeyDepth single-letter levels make the deepest path accepted; one level more is refused.
    for (std::size_t i = 0; i < kMaxKeyDepth; ++i) {
        path += "\\d";
    }
    EXPECT_TRUE(store->CreateKey(path));
    EXPECT_FALSE(store->CreateKey(path + "\\one too deep"));
}

// A client record is several values: a refused one must not leave the others half
// written.
TEST_F(RegistryTest, SeveralValuesAreWrittenTogetherOrNotAtAll) {
    auto store = Open();
    auto key = store->CreateKey("Together");
    ASSERT_TRUE(key);
    // Repeated names in one call are allowed, and the later pair wins, so A ends as 3.
    EXPECT_TRUE(key->WriteValues({{"A", "1"}, {"B", "2"}, {"A", "3"}}));
    EXPECT_EQ(key->Read("A"), "3");
    EXPECT_EQ(key->Read("B"), "2");

    const std::string too_long(kMaxValueNameLength + 1, 'v');
    // The overlong middle name fails the whole call. Neither the change to B before it nor the new
    // C after it is kept.
    EXPECT_FALSE(key->WriteValues({{"B", "changed"}, {too_long, "x"}, {"C", "new"}}));
    EXPECT_EQ(key->Read("B"), "2");
    EXPECT_FALSE(key->Read("C"));

    // Once the key is deleted, WriteValues on the stale handle fails.
    ASSERT_TRUE(store->Root().DeleteSubkey("Together"));
    EXPECT_FALSE(key->WriteValues({{"A", "1"}}));
}

TEST_F(RegistryTest, ThreadsShareOneStore) {
    auto store = Open();
    auto key = store->CreateKey("Threads");
    constexpr int kWrites = 100;
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i) {
            // Two threads share one connection and one key handle. Each iteration writes a value
            // and a subkey of the same name in one committed transaction.
            RegistryStore::Transaction transaction(*store);
            EXPECT_TRUE(key->Write(prefix + std::to_string(i), "x"));
            EXPECT_TRUE(key->CreateSubkey(prefix + std::to_string(i)));
            EXPECT_TRUE(transaction.Commit());
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    // The prefixes a and b keep every name distinct, so each of the 2 × 100 iterations adds
    // exactly one value and one subkey.
    EXPECT_EQ(key->ValueCount(), 2u * kWrites);
    EXPECT_EQ(key->SubkeyCount(), 2u * kWrites);
}

TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
    // Both children create the file too: the first open of a new store is contended.
    constexpr int kWrites = 150;
    std::vector<test::Subprocess> children;
    for (const char* prefix : {"first", "second"}) {
        // Each child opens its own connection and counts its failed writes. The count becomes the
        // child's exit status, capped at 100; any exception reports 100.
        children.push_back(test::Subprocess::Fork([&](int) {
            int failures = 0;
            try {
                auto store = Open();
                for (int i = 0; i < kWrites; ++i) {
                    const std::string name = prefix + std::to_string(i);
                    auto key = store->CreateKey("Shared\\" + name);
                    // A null key and a failed write each add one failure.
                    failures += !key || !key->Write("v", name);
                    // Both children write values into the same Shared key, through a handle opened
                    // anew each time.
                    failures += !store->OpenKey("Shared")->Write(name, name);
                }
            } catch (...) {
                failures = 100;
            }
            return failures > 100 ? 100 : failures;
        }));
    }
    for (auto& child : children) {
        // Zero means every write in that child succeeded.
        EXPECT_EQ(child.Wait(), 0) << "failed writes in child " << child.Pid();
    }
    auto shared = Open()->OpenKey("Shared");
    ASSERT_TRUE(shared);
    // Each child adds 150 subkeys and 150 values with names distinct by prefix, so Shared holds
    // 300 of each.
    EXPECT_EQ(shared->SubkeyCount(), 2u * kWrites);
    EXPECT_EQ(shared->ValueCount(), 2u * kWrites);
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = prefix + std::to_string(i);
            EXPECT_EQ(shared->Read(name), name);
            EXPECT_EQ(shared->OpenSubkey(name)->Read("v"), name);
        }
    }
}

// Runs `check` in a child process that may read the store file but not write it (as
// root: as the nobody user) and returns what the child reported as wrong.
std::string RunAsReader(const fs::path& folder, const fs::path& file, bool folder_writable,
                        const std::function<std::string()>& check) {
    // Makes the folder open to all or only readable and searchable, and makes the file read-only
    // for everyone, before the child runs.
    chmod(folder.c_str(), folder_writable ? 0777 : 0555);
    chmod(file.c_str(), 0444);
    auto child = test::Subprocess::Fork([&](int report) {
        std::string problems;
        // Only a root child drops privileges. The group is changed before the user, because after
        // setuid away from root the process could no longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            problems = "cannot drop root";
        } else {
            try {
                problems = check();
            } catch (const std::exception& error) {
                problems = std::string("exception: ") + error.what();
            }
        }
        (void)!write(report, problems.data(), problems.size());
        return 0;
    });
    // Waits up to 60 seconds for the report, then reaps the child.
    const std::string problems = child.ReadAll(test::Channel::kReport, std::chrono::seconds(60));
    child.Wait();
    // Returns the folder to owner-only access once the child is done.
    chmod(folder.c_str(), 0700);
    return problems;
}

TEST_F(RegistryTest, FileThatMayOnlyBeReadOpensReadOnly) {
    // A read-only store is expected whether or not the folder itself may be written.
    for (bool folder_writable : {true, false}) {
        SCOPED_TRACE(folder_writable ? "folder writable" : "folder read-only");
        test::TempDir dir;
        const fs::path path = dir / "store.db";
        {
            auto store = RegistryStore::Open(path);
            ASSERT_TRUE(store->CreateKey(kServerKey)->Write("Server Port", "15300"));
        }
        // These checks run in the child. Each failed check appends its description, so the
        // parent's single comparison lists everything that went wrong.
        const std::string problems = RunAsReader(dir.Path(), path, folder_writable, [&] {
            std::string wrong;
            auto store = RegistryStore::Open(path);
            auto expect = [&](bool ok, const char* what) {
                if (!ok) {
                    wrong += std::string(what) + "; ";
                }
            };
            expect(store->ReadOnly(), "not read-only");
            expect(!store->OpenKey(kServerKey, RegistryAccess::All), "opened for writing");
            expect(!store->CreateKey("New"), "created a key");
            expect(store->Root().Access() == RegistryAccess::Read, "root writable");
            auto key = store->OpenKey(kServerKey, RegistryAccess::Read);
            expect(key.has_value(), "cannot open for reading");
            if (key) {
                expect(key->Read("Server Port") == "15300", "value not read");
                // Seven is the number of subkeys of the standard tree below kServerKey, as listed
                // in NewStoreHoldsTheStandardKeyTree.
                expect(key->SubkeyCount() == 7u, "subkeys not listed");
                expect(!key->Write("Server Port", "1"), "wrote a value");
                expect(!key->DeleteValue("Server Port"), "deleted a value");
                expect(!DeleteKeyTree(*key, "Zones"), "deleted a tree");
                // A missing key still counts as deleted, even without write access.
                expect(DeleteKeyTree(*key, "Missing"), "missing key not reported gone");
            }
            return wrong;
        });
        EXPECT_EQ(problems, "");
        // Back in the parent, the value is unchanged and the store opens normally.
        EXPECT_EQ(RegistryStore::Open(path)->OpenKey(kServerKey)->Read("Server Port"), "15300");
    }
}

TEST_F(RegistryTest, DefaultPathFollowsTheEnvironment) {
    {
        test::ScopedEnv store("VORNA_STORE", "/somewhere/else.db");
        // A set VORNA_STORE is returned exactly as given.
        EXPECT_EQ(RegistryStore::DefaultPath(), "/somewhere/else.db");
    }
    test::ScopedEnv store("VORNA_STORE", std::nullopt);
    test::ScopedEnv state("XDG_STATE_HOME", "/state");
    test::ScopedEnv home("HOME", "/home/user");
    // For root the system path is used, whatever the XDG and HOME variables say.
    if (geteuid() == 0) {
        EXPECT_EQ(RegistryStore::DefaultPath(), "/var/lib/vorna/vorna.db");
        return;
    }
    EXPECT_EQ(RegistryStore::DefaultPath(), "/state/vorna/vorna.db");
    // Without XDG_STATE_HOME, the path falls back to .local/state below HOME.
    test::ScopedEnv no_state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(RegistryStore::DefaultPath(), "/home/user/.local/state/vorna/vorna.db");
}

TEST(RegistryPathTest, SplitKeyPathDropsEmptyNames) {
    EXPECT_EQ(SplitKeyPath("A\\B\\C"), (std::vector<std::string>{"A", "B", "C"}));
    // Leading, doubled and trailing backslashes produce no empty names.
    EXPECT_EQ(SplitKeyPath("\\A\\\\B\\"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(SplitKeyPath("").empty());
    EXPECT_TRUE(SplitKeyPath("\\\\").empty());
    // Spaces are part of a name, not separators.
    EXPECT_EQ(SplitKeyPath("with space\\x"), (std::vector<std::string>{"with space", "x"}));
}

}  // namespace
}  // namespace vorna::platform

namespace vorna::platform {
namespace {

// Runs vornareg on the store in a process of its own (its own locks, as another program
// has) and returns its exit code.
int Vornareg(const fs::path& store, const std::string& arguments) {
    // Puts the store path in single quotes for the shell and discards the tool's output. The
    // arguments reach the shell unquoted.
    const std::string command = test::ProgramPath("vornareg").string() + " --store '" +
                                store.string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1; otherwise its exit code is returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that opens the store twice (the server's writer has its own connection) must
// keep its locks: otherwise another program closing the store deletes the write-ahead log
// the first connection still writes to, and those writes never reach the file.
TEST_F(RegistryTest, SecondConnectionInOneProcessKeepsTheFirstOnesWritesDurable) {
    auto first = Open();
    auto second = Open();
    // The tool opens and closes the store while both connections of this process stay open.
    ASSERT_EQ(Vornareg(StorePath(), "query Software"), 0);
    ASSERT_TRUE(first->CreateKey("Software\\Written")->Write("Value", "kept"));
    // The C++ literal holds two backslashes, which the unquoted shell turns into one, so the tool
    // reads Value from Software\Written in the file and must exit with zero.
    EXPECT_EQ(Vornareg(StorePath(), "query Software\\\\Written Value"), 0);
}

}  // namespace
}  // namespace vorna::platform
