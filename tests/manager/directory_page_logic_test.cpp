// What the directory pages decide without widgets, and the report files.
#include "manager/directory_page_logic.hpp"
#include "manager/report_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.hpp"

namespace vorna::manager {
namespace {

// Only a string of exactly fourteen digits is split into date and time with two spaces between
// them. Thirteen or fifteen characters, a non-digit, or an empty string come back unchanged.
TEST(DirectoryPageLogic, LastContactShownOnlyFromFourteenDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"20110304123456", "2011-03-04  12:34:56"},
        {"2011030412345", "2011030412345"},  // short: read as it stands, never beyond
        {"", ""},
        {"2011030412345x", "2011030412345x"},
        {"201103041234567", "201103041234567"},
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(FormatLastContact(stored), shown) << stored;
    }
}

// ParseIpv4 needs exactly four dot-separated fields of digits, each from 0 to 255. An input that
// is all empty fields reads as zeros, but a single empty field among filled ones, as in "1..2.3",
// is refused.
TEST(DirectoryPageLogic, AddressFields) {
    using Octets = protocol::Ipv4Octets;
    EXPECT_EQ(ParseIpv4("10.1.0.0"), (Octets{10, 1, 0, 0}));
    EXPECT_EQ(ParseIpv4("255.255.255.0"), (Octets{255, 255, 255, 0}));
    EXPECT_EQ(ParseIpv4(""), (Octets{0, 0, 0, 0}));
    EXPECT_EQ(ParseIpv4("..."), (Octets{0, 0, 0, 0}));
    for (const char* bad : {"256.0.0.0", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.4x"}) {
        EXPECT_FALSE(ParseIpv4(bad)) << bad;
    }
}

// Members the console cannot show stay members when the zone is saved.
TEST(DirectoryPageLogic, MembersUnknownToTheConsoleAreKept) {
    // GUIDs match without regard to case: stored "AAAA" is table row "aaaa". That row comes out as
    // the page's "aaaa"; bbbb is dropped because the table knows it but the page no longer lists
    // it; cccc survives because the table cannot show it.
    const ZoneRecord stored{"North", "", "AAAA;bbbb;cccc"};
    const std::vector<ClientListEntry> clients = {{"aaaa", "PC-A", "2.9", "", ""},
                                                  {"bbbb", "PC-B", "2.9", "", ""}};
    // PC-B was unassigned on the page; cccc is offline and not in the client table.
    const auto members = MembersToSave({{"aaaa", "PC-A"}}, &stored, clients);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].guid, "aaaa");
    EXPECT_EQ(members[1].guid, "cccc");
    // No page members and no stored zone give an empty list.
    EXPECT_EQ(MembersToSave({}, nullptr, clients).size(), 0u);
}

// One shared state flips on each call, starting ascending.
TEST(DirectoryPageLogic, SortDirectionAlternatesAcrossLists) {
    SortDirection direction;
    EXPECT_TRUE(direction.NextAscending());
    EXPECT_FALSE(direction.NextAscending());
    EXPECT_TRUE(direction.NextAscending());
}

// Accepted ids use only letters, digits, '-' and '_'. Empty, dotted, slashed, spaced and
// multi-line ids are refused. 255 characters pass and 256 do not.
TEST(ReportWriter, IdentifierBecomesAFileNameOnlyWhenSafe) {
    for (const char* good : {"20261212120000-0001", "R1", "a_b-C9"}) {
        EXPECT_TRUE(IsReportId(good)) << good;
    }
    for (const char* bad : {"", "../x", "a/b", ".hidden", "a b", "a\\b", "x.xls", "a\nb"}) {
        EXPECT_FALSE(IsReportId(bad)) << bad;
    }
    EXPECT_TRUE(IsReportId(std::string(255, 'a')));
    EXPECT_FALSE(IsReportId(std::string(256, 'a')));
}

TEST(ReportWriter, WritesAsIsPrivatelyAndReplaces) {
    test::TempDir dir;
    const std::string details = "ComputerName\tGUID\r\nPC-1\tabc\t\r\n";
    // The result is the path "<folder>/<id>.xls". The content is read back in binary mode to prove
    // it is written byte for byte.
    const auto path = WriteReport(dir.Path(), "R1", details);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "R1.xls");
    std::ifstream in(*path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), details);
    // Only owner read and write remain in the permission bits.
    EXPECT_EQ(std::filesystem::status(*path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Writing the same id again replaces the content rather than appending to it.
    ASSERT_TRUE(WriteReport(dir.Path(), "R1", "second"));
    std::ifstream again(*path, std::ios::binary);
    std::stringstream second;
    second << again.rdbuf();
    EXPECT_EQ(second.str(), "second");
    // Refused or unwritable: nothing is left in the folder.
    EXPECT_FALSE(WriteReport(dir.Path(), "../escape", "x"));
    EXPECT_FALSE(WriteReport(dir / "missing", "R2", "x"));
    // After the refused id and the missing folder, the folder still holds only R1.xls.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace vorna::manager
