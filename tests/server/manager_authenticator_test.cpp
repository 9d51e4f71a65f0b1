// The authentication decision against a real PAM stack (pam_wrapper with pam_matrix)
// and accounts from nss_wrapper. Both work by LD_PRELOAD, so each case runs the
// decision in manager_auth_probe started with that environment; the fixture files
// under fixtures/ hold the accounts, passwords and groups.
#include "server/core/manager_authenticator.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorna::server {
namespace {

namespace fs = std::filesystem;
using vorna::test::ScopedEnv;
using vorna::test::TempDir;

using Strings = std::vector<std::string>;

const fs::path kFixtures = fs::path(VORNA_SOURCE_DIR) / "tests/server/fixtures";
constexpr const char* kDomain = "corp.example";
constexpr const char* kGroup = "VORNA Managers";

struct ProbeOutput {
    int exit_code = -1;
    std::string raw;
    std::string err;
    std::vector<Strings> events;
    Strings traces;
    int approved = -1;
    Strings records;  // per record whether it approves and the peer: "1 192.0.2.1"
};

Strings SplitTabs(const std::string& line) {
    Strings fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

ProbeOutput Parse(const vorna::test::RunResult& run) {
    ProbeOutput out;
    out.exit_code = run.exit_code;
    out.raw = run.out;
    out.err = run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        Strings fields = SplitTabs(line);
        if (fields[0] == "event") {
            out.events.emplace_back(fields.begin() + 1, fields.end());
        } else if (fields[0] == "trace" && fields.size() == 2) {
            out.traces.push_back(fields[1]);
        } else if (fields[0] == "record" && fields.size() == 3) {
            out.records.push_back(fields[1] + " " + fields[2]);
        } else if (fields[0] == "approved" && fields.size() == 2) {
            out.approved = fields[1] == "1" ? 1 : 0;
        }
    }
    return out;
}

// PAM stacks for the service "vorna", each in its own folder, checking passwords with
// pam_matrix against fixtures/passdb (which also names the service each account may
// use); the wrappers' variables are set for the programs this process starts.
class PamEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(std::string(VORNA_PAM_WRAPPER).empty() ||
                     std::string(VORNA_NSS_WRAPPER).empty())
            << "libpam-wrapper and libnss-wrapper must be installed (scripts/deps)";
        const std::string matrix = std::string(VORNA_PAM_MODULE_DIR) + "/pam_matrix.so";
        ASSERT_TRUE(fs::exists(matrix)) << matrix;
        const std::string passdb = " passdb=" + (kFixtures / "passdb").string();
        auto stack = [&](const std::string& name, const std::string& auth_options,
                         const std::string& account_options) {
            fs::create_directories(stacks_ / name);
            vorna::test::WriteFile(stacks_ / name / "vorna",
                                   "auth required " + matrix + auth_options + "\n" +
                                       "account required " + matrix + account_options + "\n");
        };
        stack("plain", passdb, passdb);
        // Modules that talk: texts to acknowledge, a question asked with echo on.
        stack("verbose", passdb + " verbose", passdb + " verbose");
        stack("echo", passdb + " echo", passdb);
        // No password database: the stack itself fails.
        stack("broken", "", "");

        // Sanitizer builds of the probe: the wrappers are preloaded ahead of the
        // runtime, and ThreadSanitizer misreads the wrappers' own lock handling.
        vorna::test::WriteFile(stacks_ / "tsan.supp",
                               "mutex:libnss_wrapper.so\nmutex:libpam_wrapper.so\n");
        auto with_old = [](const char* name, std::string option) {
            const char* old = std::getenv(name);
            return old != nullptr ? std::string(old) + ":" + option : option;
        };
        env_.emplace_back("LD_PRELOAD", std::string(VORNA_PAM_WRAPPER) + ":" + VORNA_NSS_WRAPPER);
        env_.emplace_back("PAM_WRAPPER", "1");
        env_.emplace_back("NSS_WRAPPER_PASSWD", (kFixtures / "passwd").string());
        env_.emplace_back("NSS_WRAPPER_GROUP", (kFixtures / "group").string());
        // Deep binding defeats the sanitizers' interposition. pam_wrapper 1.1.4 reads
        // uid_wrapper's name for the switch, later releases their own.
        env_.emplace_back("PAM_WRAPPER_DISABLE_DEEPBIND", "1");
        env_.emplace_back("UID_WRAPPER_DISABLE_DEEPBIND", "1");
        env_.emplace_back("NSS_WRAPPER_DISABLE_DEEPBIND", "1");
        env_.emplace_back("ASAN_OPTIONS", with_old("ASAN_OPTIONS", "verify_asan_link_order=0"));
        env_.emplace_back(
            "TSAN_OPTIONS",
            with_old("TSAN_OPTIONS", "suppressions=" + (stacks_ / "tsan.supp").string()));
    }

    // The variables are set only while the probe starts: this test process itself
    // runs without the wrappers.
    ProbeOutput Probe(const ServerSettings& settings, const std::string& user,
                      const std::string& password, const std::string& stack) {
        std::vector<std::unique_ptr<ScopedEnv>> scoped;
        for (const auto& [name, value] : env_) {
            scoped.push_back(std::make_unique<ScopedEnv>(name, value));
        }
        scoped.push_back(
            std::make_unique<ScopedEnv>("PAM_WRAPPER_SERVICE_DIR", (stacks_ / stack).string()));
        return Parse(vorna::test::Run(
            VORNA_AUTH_PROBE,
            {settings.sender_username, settings.sender_password, settings.domain_name,
             settings.domain_security_group, settings.enable_domain_authentication != 0 ? "1" : "0",
             user, password}));
    }

  private:
    TempDir stacks_;
    std::vector<std::pair<std::string, std::string>> env_;
};

ServerSettings Settings(std::string sender_user = "admin", std::string sender_password = "local-pw",
                        std::string domain = kDomain, std::string group = kGroup,
                        bool domain_enabled = true) {
    ServerSettings settings;
    settings.sender_username = std::move(sender_user);
    settings.sender_password = std::move(sender_password);
    settings.domain_name = std::move(domain);
    settings.domain_security_group = std::move(group);
    settings.enable_domain_authentication = domain_enabled ? 1 : 0;
    return settings;
}

const std::string kMember{DescribeGroupQueryResult(kNerrSuccess).description};
const std::string kUserNotFound{DescribeGroupQueryResult(kNerrUserNotFound).description};

struct Case {
    const char* name;
    ServerSettings settings;
    std::string user;
    std::string password;
    bool approved;
    std::vector<Strings> events;   // the records written, in order
    bool domain_tried;             // whether a PAM logon was attempted
    std::string stack = "plain";   // the PAM stack of SetUp
    std::string module_text = {};  // a text the modules showed, traced
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<Case> kCases = {
    // The domain would answer differently: admin@corp.example has this password too
    // but is in no manager group.
    {"LocalCredentialsNeedNoDomain",
     Settings("admin", "admin-domain-pw"),
     "admin",
     "admin-domain-pw",
     true,
     {{"admin", "N/A", "N/A", "Success", "Authentication successful."}},
     false},
    {"LocalNameIsCaseSensitive",
     Settings("admin", "admin-domain-pw"),
     "Admin",
     "admin-domain-pw",
     false,
     {{"Admin", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true},
    // The sender's name with another password: the domain logon gets that password.
    {"LocalNameWithDomainPassword",
     Settings("alice", "local-pw"),
     "alice",
     "alice-domain-pw",
     true,
     {{"alice", kDomain, kGroup, "NERR_Success", kMember}},
     true},
    {"DomainMemberApproved",
     Settings(),
     "alice",
     "alice-domain-pw",
     true,
     {{"alice", kDomain, kGroup, "NERR_Success", kMember}},
     true},
    {"DomainUserOutsideGroupDeclined",
     Settings(),
     "bob",
     "bob-domain-pw",
     false,
     {{"bob", kDomain, kGroup, std::string(kNotMemberResult), std::string(kNotMemberDescription)}},
     true},
    {"GroupDifferingOnlyInCaseDeclined",
     Settings(),
     "carol",
     "carol-domain-pw",
     false,
     {{"carol", kDomain, kGroup, std::string(kNotMemberResult),
       std::string(kNotMemberDescription)}},
     true},
    // 40 other groups first: the list must grow until it holds all of them.
    {"MemberWithManyGroupsApproved",
     Settings(),
     "dave",
     "dave-domain-pw",
     true,
     {{"dave", kDomain, kGroup, "NERR_Success", kMember}},
     true},
    {"WrongPasswordDeclined",
     Settings(),
     "alice",
     "not-her-password",
     false,
     {{"alice", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true},
    // Right password, but the account may not use this service (account management).
    {"AccountNotPermittedDeclined",
     Settings(),
     "grace",
     "grace-domain-pw",
     false,
     {{"grace", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true},
    {"BrokenPamStackDeclined",
     Settings(),
     "alice",
     "alice-domain-pw",
     false,
     {{"alice", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true,
     "broken"},
    // pam_matrix shows its texts without a place for replies: the logon goes on and
    // the text reaches the trace.
    {"InformationTextsAcknowledged",
     Settings(),
     "alice",
     "alice-domain-pw",
     true,
     {{"alice", kDomain, kGroup, "NERR_Success", kMember}},
     true,
     "verbose",
     "PAM: Authentication succeeded"},
    {"ErrorTextsAcknowledged",
     Settings(),
     "alice",
     "not-her-password",
     false,
     {{"alice", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true,
     "verbose",
     "PAM: Authentication failed"},
    // Only the hidden password prompt gets the password.
    {"EchoedQuestionNotAnswered",
     Settings(),
     "alice",
     "alice-domain-pw",
     false,
     {{"alice", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true,
     "echo"},
    {"UnknownUserDeclined",
     Settings(),
     "zed",
     "whatever",
     false,
     {{"zed", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true},
    // PAM knows the account, the name service does not.
    {"AccountUnknownToNameServiceDeclined",
     Settings(),
     "frank",
     "frank-domain-pw",
     false,
     {{"frank", kDomain, kGroup, "NERR_UserNotFound", kUserNotFound}},
     true},
    {"DomainDisabledNeverAsksPam",
     Settings("admin", "local-pw", kDomain, kGroup, false),
     "alice",
     "alice-domain-pw",
     false,
     {{"alice", "N/A", "N/A", "LOGON FAILURE", std::string(kDomainDisabledDescription)}},
     false},
    {"QualifiedNameKeptAsGiven",
     Settings(),
     "alice@corp.example",
     "alice-domain-pw",
     true,
     {{"alice@corp.example", kDomain, kGroup, "NERR_Success", kMember}},
     true},
    // Not turned into "CORP\alice@corp.example"; pam_matrix knows no such account.
    {"BackslashNameKeptAsGiven",
     Settings(),
     "CORP\\alice",
     "alice-domain-pw",
     false,
     {{"CORP\\alice", kDomain, "N/A", "LOGON FAILURE", std::string(kLogonFailureDescription)}},
     true},
    {"EmptyDomainUsesBareName",
     Settings("admin", "local-pw", ""),
     "erin",
     "erin-pw",
     true,
     {{"erin", "", kGroup, "NERR_Success", kMember}},
     true},
    {"EmptyGroupNeverMatches",
     Settings("admin", "local-pw", kDomain, ""),
     "alice",
     "alice-domain-pw",
     false,
     {{"alice", kDomain, "", std::string(kNotMemberResult), std::string(kNotMemberDescription)}},
     true},
    // Unset local credentials are no account: an empty request matches nothing and is
    // neither tried nor recorded.
    {"EmptyLocalCredentialsNeverMatch", Settings("", ""), "", "", false, {}, false},
};

class ManagerAuthenticatorTest : public PamEnvironment,
                                 public ::testing::WithParamInterface<Case> {};

TEST_P(ManagerAuthenticatorTest, DecidesAndRecords) {
    const Case& c = GetParam();
    ProbeOutput out = Probe(c.settings, c.user, c.password, c.stack);
    ASSERT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.approved, c.approved ? 1 : 0) << out.raw;
    EXPECT_EQ(out.events, c.events) << out.raw;
    // Each record tells the decision (the journal's priority) and where it came from.
    EXPECT_EQ(out.records,
              Strings(c.events.size(), (c.approved ? "1" : "0") + std::string(" 192.0.2.1")))
        << out.raw;
    bool tried = false;
    for (const std::string& line : out.traces) {
        tried = tried || line == "Attempting domain authentication...";
    }
    EXPECT_EQ(tried, c.domain_tried) << out.raw;
    if (!c.module_text.empty()) {
        EXPECT_NE(std::find(out.traces.begin(), out.traces.end(), c.module_text), out.traces.end())
            << out.raw;
    }
    if (!c.password.empty()) {
        EXPECT_EQ(out.raw.find(c.password), std::string::npos) << "password in the output";
        EXPECT_EQ(out.err.find(c.password), std::string::npos) << "password in the errors";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerAuthenticatorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManagerAuthenticatorNames, QualifiesBareNamesOnly) {
    EXPECT_EQ(QualifiedUserName("alice", "corp.example"), "alice@corp.example");
    EXPECT_EQ(QualifiedUserName("alice@other.example", "corp.example"), "alice@other.example");
    EXPECT_EQ(QualifiedUserName("CORP\\alice", "corp.example"), "CORP\\alice");
    EXPECT_EQ(QualifiedUserName("alice", ""), "alice");
}

TEST(ManagerAuthenticatorNames, CodesOutsideTheTableHaveNoTexts) {
    GroupQueryText text = DescribeGroupQueryResult(1326);
    EXPECT_TRUE(text.name.empty());
    EXPECT_TRUE(text.description.empty());
    EXPECT_EQ(DescribeGroupQueryResult(kNerrUserNotFound).name, "NERR_UserNotFound");
}

}  // namespace
}  // namespace vorna::server
