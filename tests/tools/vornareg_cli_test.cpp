// The program's contract with scripts: arguments, output bytes, exit statuses.
#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::vornareg {
namespace {

using namespace std::string_literals;
using platform::RegistryStore;
using test::RunResult;

// Each test gets a temporary directory and a VORNA_STORE pointing into it, so the child vornareg
// and Store() open the same file unless --store is given. Members are built in declaration order,
// and each uses the one before it.
class VornaregTest : public ::testing::Test {
  protected:
    // Runs the built program with these arguments and feeds input to its standard input; the
    // result holds the exit code, stdout and stderr.
    RunResult Reg(const std::vector<std::string>& args, const std::string& input = {}) {
        return test::Run(test::ProgramPath("vornareg"), args, input);
    }

    // Opens a new handle on each call, so checks read what the child process has written.
    std::shared_ptr<RegistryStore> Store() { return RegistryStore::Open(store_path_); }

    test::TempDir dir_;
    std::filesystem::path store_path_ = dir_ / "store.db";
    test::ScopedEnv env_{"VORNA_STORE", store_path_.string()};
};

TEST_F(VornaregTest, HelpAndUsageErrors) {
    // Help goes to stdout with status 0 and mentions the export header; a bare call prints usage
    // on stderr with status 2.
    auto help = Reg({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vornareg")) << help.out;
    EXPECT_NE(help.out.find("VORNA Registry Export 1"), std::string::npos);

    auto bare = Reg({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_TRUE(bare.err.starts_with("Usage: vornareg"));

    // Usage errors: an unknown command, too few or too many arguments, deleting the root, import
    // given a file argument, --store without a path or without a command, and an unknown option.
    const std::vector<std::vector<std::string>> wrong = {
        {"frob"},
        {"query"},
        {"query", "K", "N", "extra"},
        {"add", "K", "N"},
        {"add", "K", "N", "D", "extra"},
        {"delete"},
        {"delete", "HKLM"},  // never the root
        {"export", "A", "B", "C"},
        {"import", "--replace", "more"},
        {"backup"},
        {"backup", "a", "b"},
        {"import", "file"},
        {"--store"},
        {"--store", "x.db"},
        {"--bogus", "query", "K"},
    };
    for (const auto& args : wrong) {
        auto result = Reg(args);
        // Every usage error exits with 2, prefixes stderr with the program name and writes nothing
        // to stdout.
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(args);
        EXPECT_TRUE(result.err.starts_with("vornareg: ")) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(VornaregTest, AddQueryDelete) {
    const std::string key = "HKLM\\Software\\Tarvel Software\\VORNA\\Server";
    // Adding a value creates any keys on the path that do not exist yet.
    ASSERT_EQ(Reg({"add", key, "Server Port", "15300"}).exit_code, 0);
    // A value no program reads takes --force.
    ASSERT_EQ(Reg({"--force", "add", key, "Note", "two\nlines\t!"}).exit_code, 0);

    // The data alone, exactly: no newline added, scripts get the bytes.
    auto value = Reg({"query", "software\\tarvel software\\vorna\\server", "server port"});
    EXPECT_EQ(value.exit_code, 0);
    EXPECT_EQ(value.out, "15300");
    EXPECT_EQ(Reg({"query", key, "Note"}).out, "two\nlines\t!");

    // A listing gives the key's full path, then each value indented with its type and escaped
    // data, a blank line, and each subkey by full path. These subkeys appear though this test
    // created none of them, so a newly opened store already holds them.
    auto listing = Reg({"query", key});
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_EQ(listing.out,
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\n"
              "    Server Port    REG_SZ    15300\n"
              "    Note    REG_SZ    two\\nlines\\t!\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\Clients\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\Database\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\Messages\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\SMTP\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\Subnets\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\TextFile\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvel Software\\VORNA\\Server\\Zones\n");

    // kServerKey names the same key, and the store holds the bytes written by the separate
    // process.
    EXPECT_EQ(Store()->OpenKey(platform::kServerKey)->ReadRaw("Server Port"), "15300");

    // A missing key exits with 1, and the message shows its full display path.
    auto missing_key = Reg({"query", "Software\\Missing"});
    EXPECT_EQ(missing_key.exit_code, 1);
    EXPECT_EQ(missing_key.err, "vornareg: key not found: HKEY_LOCAL_MACHINE\\Software\\Missing\n");
    auto missing_value = Reg({"query", key, "Missing"});
    EXPECT_EQ(missing_value.exit_code, 1);
    EXPECT_NE(missing_value.err.find("vornareg: value not found: Missing"), std::string::npos);

    // Deleting a value also matches its name without regard to case; deleting it again, or from a
    // missing key, exits with 1.
    EXPECT_EQ(Reg({"delete", key, "NOTE"}).exit_code, 0);
    EXPECT_EQ(Reg({"query", key, "Note"}).exit_code, 1);
    EXPECT_EQ(Reg({"delete", key, "Note"}).exit_code, 1);
    EXPECT_EQ(Reg({"delete", "Software\\Missing", "Note"}).exit_code, 1);

    // add with only a key path creates an empty key.
    ASSERT_EQ(Reg({"add", "Software\\New\\Empty\\Key"}).exit_code, 0);
    EXPECT_EQ(Reg({"query", "Software\\New\\Empty\\Key"}).exit_code, 0);
    // Deleting a key removes its subtree, while the sibling branch holding the Server key stays.
    EXPECT_EQ(Reg({"delete", "Software\\New"}).exit_code, 0);
    EXPECT_FALSE(Store()->OpenKey("Software\\New"));
    auto again = Reg({"delete", "Software\\New"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "vornareg: key not found: HKEY_LOCAL_MACHINE\\Software\\New\n");
    EXPECT_TRUE(Store()->OpenKey(platform::kServerKey));

    // A component over 255 characters is an error with status 1, not a usage error.
    auto too_long = Reg({"add", "Software\\" + std::string(256, 'k')});
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_TRUE(too_long.err.starts_with("vornareg: key name longer than 255 characters"))
        << too_long.err;
}

TEST_F(VornaregTest, QueryPrintsStoredBytesWithoutTerminator) {
    auto key = Store()->CreateKey("Software\\Bytes");
    ASSERT_TRUE(key->Write("nul", "a\0b\0"s));
    auto result = Reg({"query", "Software\\Bytes", "nul"});
    EXPECT_EQ(result.exit_code, 0);
    // The trailing NUL is dropped, while the inner NUL is printed as is.
    EXPECT_EQ(result.out, "a\0b"s);
}

TEST_F(VornaregTest, StoreOptionComesBeforeTheEnvironment) {
    const auto other = dir_ / "other.db";
    // --store works both as a separate argument and with '=', and it wins over VORNA_STORE.
    ASSERT_EQ(Reg({"--store", other.string(), "add", "Software\\Here"}).exit_code, 0);
    ASSERT_EQ(Reg({"--store=" + other.string(), "add", "Software\\Too"}).exit_code, 0);
    EXPECT_TRUE(RegistryStore::Open(other)->OpenKey("Software\\Here"));
    EXPECT_TRUE(RegistryStore::Open(other)->OpenKey("Software\\Too"));
    EXPECT_FALSE(Store()->OpenKey("Software\\Here"));

    ASSERT_EQ(Reg({"add", "Software\\FromEnv"}).exit_code, 0);
    EXPECT_TRUE(Store()->OpenKey("Software\\FromEnv"));
}

TEST_F(VornaregTest, UnusableStoreIsAnError) {
    // A file of 4096 'x' bytes is not a usable store, so vornareg exits with 1.
    test::WriteFile(dir_ / "garbage.db", std::string(4096, 'x'));
    auto result = Reg({"--store", (dir_ / "garbage.db").string(), "query", "Software"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("vornareg: cannot open the store")) << result.err;
}

TEST_F(VornaregTest, ExportImportRoundTripIntoAFreshStore) {
    {
        // The inner block lets go of this process's handle before the child opens the same file.
        auto store = Store();
        auto key = store->CreateKey("Software\\Tarvel Software\\VORNA\\Server\\Messages\\Fire");
        ASSERT_TRUE(
            key->Write("CannedText", "Leave the building.\r\nUse the \"east\" stairs\\exit.\0"s));
        ASSERT_TRUE(key->Write("Tabs\tand\xff", "\t\x01\x7f\xc3\xa9\0\0"s));
        ASSERT_TRUE(key->Write("Empty", ""));
        ASSERT_TRUE(
            store->CreateKey("Software\\Tarvel Software\\VORNA\\Server\\Zones\\Empty Zone"));
    }
    auto exported = Reg({"export"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_TRUE(exported.out.starts_with("VORNA Registry Export 1\n"));

    const auto fresh = dir_ / "fresh.db";
    // The exported text goes to a new store through standard input; a successful import prints
    // nothing.
    auto imported = Reg({"--store", fresh.string(), "import"}, exported.out);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "");
    auto again = Reg({"--store", fresh.string(), "export"});
    // The same text from the fresh store shows that every key and value arrived unchanged, the
    // empty key and empty value included.
    EXPECT_EQ(again.out, exported.out);

    auto copy = RegistryStore::Open(fresh)->OpenKey(
        "Software\\Tarvel Software\\VORNA\\Server\\Messages\\Fire");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ReadRaw("CannedText"),
              "Leave the building.\r\nUse the \"east\" stairs\\exit.\0"s);
    EXPECT_EQ(copy->ReadRaw("Tabs\tand\xff"), "\t\x01\x7f\xc3\xa9\0\0"s);

    // One key only.
    auto part = Reg({"export", "HKLM\\software\\tarvel software\\vorna\\server\\messages"});
    EXPECT_EQ(part.exit_code, 0);
    EXPECT_TRUE(part.out.starts_with(
        "VORNA Registry Export 1\n\n[Software\\Tarvel Software\\VORNA\\Server\\Messages]\n\n"
        "[Software\\Tarvel Software\\VORNA\\Server\\Messages\\Fire]\n"))
        << part.out;
    EXPECT_EQ(Reg({"export", "Software\\Missing"}).exit_code, 1);
}

TEST_F(VornaregTest, MalformedImportChangesNothing) {
    const std::string input =
        "VORNA Registry Export 1\n"
        "[Software\\Imported]\n"
        "\"good\"=\"1\"\n"
        "\n"
        "\"bad\"=\"unterminated\n";
    auto result = Reg({"import"}, input);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("vornareg: line 5: value data: missing closing"))
        << result.err;
    EXPECT_FALSE(Store()->OpenKey("Software\\Imported"));
}

// Names and values of the settings keys no program would read as written are refused,
// unless forced; the directory lists and keys outside the product are free.
TEST_F(VornaregTest, SettingsAreCheckedUnlessForced) {
    // Misspelled names and bad data for known settings exit with 2. A port of 0, empty data, a
    // name in other case, free names under Zones and keys outside the product are all accepted,
    // and --force lets a bad value through.
    const std::string server = "Software\\Tarvel Software\\VORNA\\Server";
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string said;
    };
    const Case cases[] = {
        {{"add", server, "Server Prot", "15202"},
         2,
         "no VORNA program reads a value \"Server Prot\""},
        {{"add", server, "Server Port", "abc"}, 2, "\"Server Port\" must be a port number"},
        {{"add", server, "Server Port", "70000"}, 2, "\"Server Port\" must be a port number"},
        {{"add", server, "Server Port", "-1"}, 2, "\"Server Port\" must be a port number"},
        {{"add", server, "Server Port", "0"}, 0, ""},
        {{"add", server, "EnableDomainAuthentication", "yes"}, 2, "must be 1 (on) or 0 (off)"},
        {{"add", server, "TCP TickleTime", "15 minutes"}, 2, "must be a decimal number"},
        {{"add", server + "\\SMPT"}, 2, "no VORNA program reads the key"},
        {{"add", "Software\\Tarvel Software\\VORNA\\Client", "ServerPort1", "x"},
         2,
         "\"ServerPort1\" must be a port number"},
        {{"add", server, "server port", "15300"}, 0, ""},
        {{"add", server, "Server Port", ""}, 0, ""},
        {{"add", server, "EnableDomainAuthentication", "1"}, 0, ""},
        {{"add", server + "\\Zones\\Floor 2\\0123456789abcdef0123456789abcdef"}, 0, ""},
        {{"add", "Software\\Elsewhere", "Anything", "goes"}, 0, ""},
        {{"--force", "add", server, "Server Port", "abc"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = Reg(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (!c.said.empty()) {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
            // Every refusal mentions --force.
            EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
        }
    }
    // The refused key with the misspelled name was never created.
    EXPECT_FALSE(Store()->OpenKey(server + "\\SMPT"));
    // The forced "abc" is the last write to Server Port, so it replaces the values stored by the
    // earlier cases.
    EXPECT_EQ(Store()->OpenKey(server)->Read("Server Port"), "abc");

    // An import is checked the same way, and refused as a whole.
    const auto refused = Reg({"import"}, "VORNA Registry Export 1\n[" + server +
                                             "]\n\"Debug\"=\"99\"\n\"Servr Port\"=\"1\"\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.starts_with("vornareg: line 4: no VORNA program reads a value"))
        << refused.err;
    EXPECT_FALSE(Store()->OpenKey(server)->Read("Debug"));
}

TEST_F(VornaregTest, ExportToAFileIsTheOwnersAlone) {
    ASSERT_EQ(Reg({"add", "Software\\Tarvel Software\\VORNA\\Server", "SenderPassword", "secret"})
                  .exit_code,
              0);
    const auto file = dir_ / "export.txt";
    test::WriteFile(file, "old and longer text that must not remain at the end of the file\n");
    // The file starts out open to everyone, so the test shows vornareg narrowing the permissions
    // rather than keeping them.
    std::filesystem::permissions(file, std::filesystem::perms::all);
    const auto result = Reg({"export", "Software\\Tarvel Software\\VORNA\\Server", file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // Writing to a file leaves it readable and writable by the owner only and prints nothing to
    // stdout.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string text = test::ReadFile(file);
    EXPECT_TRUE(text.starts_with("VORNA Registry Export 1\n")) << text;
    EXPECT_NE(text.find("\"SenderPassword\"=\"secret\""), std::string::npos);
    // The shorter export replaces the whole old content, leaving no tail of it.
    EXPECT_EQ(text.find("must not remain"), std::string::npos);
}

TEST_F(VornaregTest, ImportReplaceLeavesKeysExactlyAsExported) {
    const std::string zones = "Software\\Tarvel Software\\VORNA\\Server\\Zones";
    ASSERT_EQ(Reg({"add", zones + "\\North\\0123456789abcdef0123456789abcdef"}).exit_code, 0);
    const auto saved = Reg({"export", zones});
    ASSERT_EQ(saved.exit_code, 0);
    // Both changes come after the saved export: a new key South and a new value on North.
    ASSERT_EQ(Reg({"add", zones + "\\South"}).exit_code, 0);
    ASSERT_EQ(Reg({"add", zones + "\\North", "ZoneDescription", "later"}).exit_code, 0);

    // Without --replace nothing is deleted; with it the keys are as they were saved.
    ASSERT_EQ(Reg({"import"}, saved.out).exit_code, 0);
    EXPECT_TRUE(Store()->OpenKey(zones + "\\South"));
    const auto replaced = Reg({"import", "--replace"}, saved.out);
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    // With --replace the keys match the saved text again: South and the later ZoneDescription
    // value are gone, and North's subkey stays.
    EXPECT_EQ(Reg({"export", zones}).out, saved.out);
    EXPECT_FALSE(Store()->OpenKey(zones + "\\South"));
    EXPECT_TRUE(Store()->OpenKey(zones + "\\North\\0123456789abcdef0123456789abcdef"));
}

TEST_F(VornaregTest, BackupIsACopyOfTheWholeStore) {
    ASSERT_EQ(
        Reg({"add", "Software\\Tarvel Software\\VORNA\\Server", "Server Port", "15300"}).exit_code,
        0);
    const auto copy = dir_ / "backup.db";
    const auto result = Reg({"backup", copy.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The copy gets owner-only permissions and opens as a store holding the same values.
    EXPECT_EQ(std::filesystem::status(copy).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(RegistryStore::Open(copy)->OpenKey(platform::kServerKey)->Read("Server Port"),
              "15300");
    // An existing file is never overwritten.
    const auto again = Reg({"backup", copy.string()});
    // A backup to an existing path fails with 1 and leaves that file in place.
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(again.err.starts_with("vornareg: backup failed: cannot create")) << again.err;
}

// An ordinary user gets a store of their own, which shows under the same root name:
// vornareg says so.
TEST_F(VornaregTest, APersonalStoreIsNamed) {
    test::TempDir home;
    // The home is opened to everyone so the other user can create the store directory inside it.
    std::filesystem::permissions(home.Path(), std::filesystem::perms::all);
    // Runs vornareg as another user and group with no supplementary groups, VORNA_STORE set to
    // nothing and XDG_STATE_HOME set to the temporary home.
    const auto result = test::Run("/usr/bin/setpriv",
                                  {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   test::ProgramPath("vornareg").string(), "query", "Software"},
                                  {}, {"VORNA_STORE=", "XDG_STATE_HOME=" + home.Path().string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // That user's store lies under XDG_STATE_HOME, and stderr names it next to the system store.
    EXPECT_EQ(result.err, "vornareg: store: " + (home / "vorna/vorna.db").string() +
                              " (not the system store /var/lib/vorna/vorna.db)\n");
    // A run whose store comes from VORNA_STORE prints no such note.
    EXPECT_EQ(Reg({"query", "Software"}).err, "");
}

}  // namespace
}  // namespace vorna::vornareg
