// The sender's command line: order, case, later wins, the alert-time interplay, missing
// last values and field widths.
#include "sender/sender_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorna::sender {
namespace {

// One table row holds a trace name, the arguments, and a function that turns default
// AlertParameters into the expected ones.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;            // after "-sendalert"
    std::function<void(AlertParameters&)> expect;  // changes from the defaults
};

// The views point into arguments, so arguments must outlive the returned vector.
std::vector<std::string_view> Views(const std::vector<std::string>& arguments) {
    return {arguments.begin(), arguments.end()};
}

// Comparing field by field makes a failure name the field that differs.
void ExpectEqual(const AlertParameters& got, const AlertParameters& want) {
    EXPECT_EQ(got.alert_level, want.alert_level);
    EXPECT_EQ(got.alert_sound, want.alert_sound);
    EXPECT_EQ(got.alert_message, want.alert_message);
    EXPECT_EQ(got.alert_time, want.alert_time);
    EXPECT_EQ(got.client_may_dismiss, want.client_may_dismiss);
    EXPECT_EQ(got.user_name, want.user_name);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.server, want.server);
    EXPECT_EQ(got.port, want.port);
}

// Each case starts from a default AlertParameters, applies its changes, and compares the result
// with what ReadAlertOptions makes of the arguments.
TEST(SenderOptionsTest, ReadsTheCommandLine) {
    const std::vector<OptionCase> cases = {
        {"defaults", {}, [](AlertParameters&) {}},
        {"every option",
         {"-server", "alerts.example.org", "-port", "15202", "-username", "admin", "-password",
          "secret", "-alertmessage", "Leave now", "-alertlevel", "3", "-alertsound", "2",
          "-alerttime", "60", "-noclientdismiss"},
         [](AlertParameters& p) {
             p.server = "alerts.example.org";
             p.port = 15202;
             p.user_name = "admin";
             p.password = "secret";
             p.alert_message = "Leave now";
             p.alert_level = 3;
             p.alert_sound = 2;
             p.alert_time = 60;
             p.client_may_dismiss = false;
         }},
        {"any order, any case",
         {"-NOCLIENTDISMISS", "-AlertMessage", "x", "-PORT", "1", "-Server", "h"},
         [](AlertParameters& p) {
             // Option names match in any case, but values keep their own case.
             p.client_may_dismiss = false;
             p.alert_message = "x";
             p.port = 1;
             p.server = "h";
         }},
        {"later occurrence wins",
         {"-alertlevel", "1", "-server", "a", "-alertlevel", "4", "-server", "b"},
         [](AlertParameters& p) {
             // Each repeat overwrites the value set earlier.
             p.alert_level = 4;
             p.server = "b";
         }},
        {"dismissalerts after alerttime",
         {"-alerttime", "60", "-dismissalerts"},
         [](AlertParameters& p) { p.alert_time = 0; }},
        {"alerttime after dismissalerts",
         {"-dismissalerts", "-alerttime", "60"},
         [](AlertParameters& p) { p.alert_time = 60; }},
        {"numbers read as leading integers",
         {"-alertlevel", " 4x", "-port", "abc", "-alertsound", "-1", "-alerttime", "+90s"},
         [](AlertParameters& p) {
             // Numbers are read as a leading integer. " 4x" gives 4 after the blank, "abc" gives
             // 0, "-1" stays negative, and "+90s" gives 90.
             p.alert_level = 4;
             p.port = 0;
             p.alert_sound = -1;
             p.alert_time = 90;
         }},
        {"text option last has an empty value",
         {"-server", "h", "-username"},
         [](AlertParameters& p) { p.server = "h"; }},
        {"number option last reads as 0", {"-port"}, [](AlertParameters& p) { p.port = 0; }},
        {"unknown arguments are ignored",
         {"-beep", "stray", "-alertlevel", "2"},
         [](AlertParameters& p) { p.alert_level = 2; }},
        // Every position is an option position, values included.
        {"a value that spells an option acts as one too",
         {"-username", "-password", "pw"},
         [](AlertParameters& p) {
             // "-password" is both the user name's value and the option that takes "pw".
             p.user_name = "-password";
             p.password = "pw";
         }},
    };
    // The expect function runs on want before the read, so a case with no changes checks the plain
    // defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertParameters want;
        c.expect(want);
        ExpectEqual(ReadAlertOptions(Views(c.arguments)), want);
    }
}

// The widths are 1023 for the message, 254 for the user name and the password, and 257 for the
// server. A 5000-character value shows that each field is cut to its width, not refused.
TEST(SenderOptionsTest, LongValuesAreCutToTheirFields) {
    const std::string long_text(5000, 'm');
    const std::vector<std::string> arguments = {"-alertmessage", long_text, "-username", long_text,
                                                "-password",     long_text, "-server",   long_text};
    const AlertParameters p = ReadAlertOptions(Views(arguments));
    EXPECT_EQ(p.alert_message, std::string(1023, 'm'));
    EXPECT_EQ(p.user_name, std::string(254, 'm'));
    EXPECT_EQ(p.password, std::string(254, 'm'));
    EXPECT_EQ(p.server, std::string(257, 'm'));

    // Exactly at the width nothing is cut.
    const std::vector<std::string> exact = {"-alertmessage", std::string(1023, 'e')};
    // 1023 characters stay whole, so the width includes its last character.
    EXPECT_EQ(ReadAlertOptions(Views(exact)).alert_message, std::string(1023, 'e'));
}

// -password and -passwordfile share one slot, matched in any case: the later one sets it and
// clears the other. With the file last, the password is empty and the file name "-" is kept. With
// the password last, password_file is unset.
TEST(SenderOptionsTest, PasswordAndPasswordFileLaterWins) {
    const std::vector<std::string> file_last = {"-password", "pw", "-PasswordFile", "-"};
    SenderCommandLine read = ReadSenderCommandLine(Views(file_last));
    EXPECT_EQ(read.password_file, "-");
    EXPECT_EQ(read.parameters.password, "");

    const std::vector<std::string> password_last = {"-passwordfile", "/p", "-password", "pw"};
    read = ReadSenderCommandLine(Views(password_last));
    // An unset password_file means no file is to be read.
    EXPECT_FALSE(read.password_file);
    EXPECT_EQ(read.parameters.password, "pw");
}

// Warnings go to the user; the parameters stay as the command line gave them.
TEST(SenderOptionsTest, WarnsOfCutValuesAndIgnoredArguments) {
    // 1030 exceeds the message width of 1023, and 300 exceeds the password width of 254.
    const std::string long_text(1030, 'x');
    const std::string long_secret(300, 's');
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // from "-sendalert" on
        std::vector<std::string> warnings;
    };
    // Arguments are counted from -sendalert as 1, so "-pasword" is 2 and the value after it is 3.
    // An unknown option is named, but its possible value is not, and a cut password gets no
    // length. In the clean case "-password" serves as the user name's value and draws no warning.
    const std::vector<Case> cases = {
        {"clean", {"-sendalert", "-server", "h", "-username", "-password", "pw"}, {}},
        {"message cut",
         {"-sendalert", "-alertmessage", long_text},
         {"the value of -alertmessage has 1030 characters; only the first 1023 are sent"}},
        {"password cut without its length",
         {"-sendalert", "-password", long_secret},
         {"the value of -password is longer than 254 characters; only the first 254 are sent"}},
        {"unknown option and its possible value",
         {"-sendalert", "-pasword", "-secret", "-alertlevel", "2"},
         {"argument 2 (-pasword) is not a vornasender option; ignored",
          "argument 3 is not a vornasender option; ignored"}},
        {"unquoted message word",
         {"-sendalert", "-alertmessage", "Fire", "drill"},
         {"argument 4 is not a vornasender option; ignored"}},
        {"value missing at the end",
         {"-sendalert", "-server", "h", "-passwordfile"},
         {"-passwordfile is the last argument: its value is empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SenderCommandLine read = ReadSenderCommandLine(Views(c.arguments));
        EXPECT_EQ(read.warnings, c.warnings);
        // No warning may echo a secret or a run of the cut password.
        for (const std::string& warning : read.warnings) {
            EXPECT_EQ(warning.find("secret"), std::string::npos);
            EXPECT_EQ(warning.find("sss"), std::string::npos);
        }
    }
    // The cut message still goes out, cut.
    const std::vector<std::string> cut = {"-alertmessage", long_text};
    // The warning does not stop the value: it still arrives cut to 1023 characters.
    EXPECT_EQ(ReadSenderCommandLine(Views(cut)).parameters.alert_message, std::string(1023, 'x'));
}

// The match is exact apart from case. A longer word, a missing dash or an empty string is refused.
TEST(SenderOptionsTest, SendAlertIsRecognisedInAnyCase) {
    EXPECT_TRUE(IsSendAlert("-sendalert"));
    EXPECT_TRUE(IsSendAlert("-SENDALERT"));
    EXPECT_TRUE(IsSendAlert("-SendAlert"));
    EXPECT_FALSE(IsSendAlert("-sendalerts"));
    EXPECT_FALSE(IsSendAlert("sendalert"));
    EXPECT_FALSE(IsSendAlert(""));
}

}  // namespace
}  // namespace vorna::sender
