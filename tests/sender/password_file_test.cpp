// Reading the password from a file: the first line only, its line end dropped, cut to
// the field, and a clear error when the file cannot be read.
#include "sender/password_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace vorna::sender {
namespace {

// Each case rewrites the same file in one temporary folder and reads it back with a width of 10.
// The cut flag reports only whether characters past the width were dropped, so exactly 10
// characters are not cut while 11 are.
TEST(PasswordFileTest, KeepsTheFirstLineWithoutItsLineEnd) {
    struct Case {
        const char* name;
        std::string content;
        std::string password;
        bool cut;
    };
    // The NUL case needs the length-taking string constructor, because a plain literal would end
    // at the NUL. The read also stops there and leaves "sec".
    const Case cases[] = {
        {"line feed", "secret\n", "secret", false},
        {"carriage return and line feed", "secret\r\n", "secret", false},
        {"no line end", "secret", "secret", false},
        {"only the first line", "secret\nsecond\n", "secret", false},
        {"blanks kept", " se cret \r\n", " se cret ", false},
        {"empty file", "", "", false},
        {"empty first line", "\nsecret\n", "", false},
        {"cut at a NUL", std::string("sec\0ret\n", 8), "sec", false},
        {"exactly the width", std::string(10, 'p') + "\r\n", std::string(10, 'p'), false},
        {"longer than the width", std::string(11, 'p') + "\n", std::string(10, 'p'), true},
        {"a huge line", std::string(1 << 20, 'p'), std::string(10, 'p'), true},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "password";
        test::WriteFile(path, c.content);
        const PasswordFileRead read = ReadPasswordFile(path.string(), 10);
        // Any readable file must yield a password, even an empty one. The error text is streamed
        // only to explain a failure.
        ASSERT_TRUE(read.password) << read.error;
        EXPECT_EQ(*read.password, c.password);
        EXPECT_EQ(read.cut, c.cut);
    }
}

// A failure leaves the password unset and names its cause in the error text. The path is added
// whenever one was given.
TEST(PasswordFileTest, UnreadableFilesAreErrors) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    // The texts for the missing file and the folder match the system's wording for those causes.
    // The empty path is refused with the option's own wording.
    const Case cases[] = {
        {"missing", (dir / "missing").string(), "No such file or directory"},
        {"a folder", dir.Path().string(), "Is a directory"},
        {"no name", "", "-passwordfile needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordFileRead read = ReadPasswordFile(c.path, 254);
        EXPECT_FALSE(read.password);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        // An empty path cannot be searched for, because find of an empty string always succeeds.
        if (!c.path.empty()) {
            EXPECT_NE(read.error.find(c.path), std::string::npos) << read.error;
        }
    }
}

}  // namespace
}  // namespace vorna::sender
