/*
 * Tests the update check at three levels. ParseReleaseVersion reads version text into three
 * numbers, CompareWithProgram ranks them against the program's own version, and CheckForUpdates
 * fetches the version file over HTTP and does both. An HttpPeer on loopback serves the file, so
 * each verdict is driven by the served text and the request count can be checked.
 */
#include "common/update_check.hpp"

#include <gtest/gtest.h>

#include "tests/support/http_peer.hpp"
#include "tests/support/loopback_port.hpp"

namespace vorna {
namespace {

// Parts are read as numbers: a missing part is 0, "2.10" is ten rather than one, and a fourth part
// is dropped. Text with no digits gives 0.0.0, and in "2.9x.1" the x after 9 does not keep the
// third part from being read.
TEST(UpdateCheck, VersionTextIsReadAsNumbers) {
    struct Case {
        const char* text;
        ReleaseVersion version;
    };
    for (const Case& c :
         {Case{"2.9.0", {2, 9, 0}}, Case{"2.9", {2, 9, 0}}, Case{"3.0\r\n", {3, 0, 0}},
          Case{"2.10", {2, 10, 0}}, Case{"", {0, 0, 0}}, Case{"abc", {0, 0, 0}},
          Case{"4.1.2.7", {4, 1, 2}}, Case{"2.9x.1", {2, 9, 1}}}) {
        EXPECT_EQ(ParseReleaseVersion(c.text), c.version) << c.text;
    }
}

// The cases put the program at 2.9.0. "2.10" and "2.9.1" rank Newer by number, and empty text,
// read as 0.0.0, ranks Older.
TEST(UpdateCheck, ReleaseIsComparedMajorFirst) {
    struct Case {
        const char* text;
        UpdateVerdict verdict;
    };
    for (const Case& c :
         {Case{"2.9.0", UpdateVerdict::Current}, Case{"2.9", UpdateVerdict::Current},
          Case{"3.0", UpdateVerdict::Newer}, Case{"3.0.0", UpdateVerdict::Newer},
          Case{"2.10", UpdateVerdict::Newer}, Case{"2.9.1", UpdateVerdict::Newer},
          Case{"2.8.5", UpdateVerdict::Older}, Case{"", UpdateVerdict::Older}}) {
        EXPECT_EQ(CompareWithProgram(ParseReleaseVersion(c.text)), c.verdict) << c.text;
    }
}

TEST(UpdateCheck, FetchesTheVersionFileOverHttp) {
    test::HttpPeer http;
    const std::string url = http.Base() + std::string(kVersionFilePath);
    struct Case {
        std::string content;
        UpdateVerdict verdict;
    };
    for (const Case& c : {Case{"3.0", UpdateVerdict::Newer}, Case{"2.9\n", UpdateVerdict::Current},
                          Case{"2.8.5", UpdateVerdict::Older},
                          // Only the first 1024 bytes are read.
                          Case{"2.9" + std::string(5000, ' ') + ".7", UpdateVerdict::Current}}) {
        http.Serve(std::string(kVersionFilePath), c.content);
        EXPECT_EQ(CheckForUpdates(url), c.verdict) << c.content.substr(0, 10);
    }
    // A missing file is an error page, not version 0.0.0.
    EXPECT_EQ(CheckForUpdates(http.Base() + "/software/vorna/Missing.txt"),
              UpdateVerdict::Unreachable);
    // Five requests: the four served cases and the missing file. The two checks below never reach
    // this peer.
    EXPECT_EQ(http.Requests(), 5u);
    EXPECT_EQ(CheckForUpdates("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) +
                              std::string(kVersionFilePath)),
              UpdateVerdict::Unreachable);
    EXPECT_EQ(CheckForUpdates("file:///etc/passwd"), UpdateVerdict::Unreachable);
}

}  // namespace
}  // namespace vorna
