// The manual pages list every setting the programs read, with the defaults the code
// uses: a setting added to the readers without its page entry fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/server_settings.hpp"
#include "common/service_install.hpp"
#include "protocol/protocol_tags.hpp"
#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

// VORNA_SOURCE_DIR must be defined when the test is compiled, and it points at the source tree, so
// the pages and readers read here are the checked-in ones.
const std::filesystem::path kSource = VORNA_SOURCE_DIR;

// A page name maps to its .scd source, e.g. "vornaserver.8" reads doc/man/vornaserver.8.scd.
std::string Page(const std::string& name) {
    return test::ReadFile(kSource / "doc" / "man" / (name + ".scd"));
}

TEST(ManualPages, ServerPageListsEverySettingTheServerReads) {
    const std::string readers = test::ReadFile(kSource / "common" / "server_settings.cpp");
    // The setting names come from the reader source text itself: each read.Number("...") or
    // read.Text("...") call yields its quoted name as group 2.
    const std::regex read_call(R"re(read\.(Number|Text)\("([^"]+)")re");
    std::set<std::string> names;
    for (std::sregex_iterator it(readers.begin(), readers.end(), read_call), end; it != end; ++it) {
        names.insert((*it)[2].str());
    }
    // Without this bound, a regex that stopped matching would find no names, and the loop below
    // would pass with nothing checked.
    ASSERT_GE(names.size(), 20u) << "the readers' form changed: update this test";
    const std::string page = Page("vornaserver.8");
    for (const auto& name : names) {
        // An entry counts only when the name appears between asterisks, the form the page gives
        // each setting.
        EXPECT_NE(page.find("*" + name + "*"), std::string::npos) << name;
    }
}

TEST(ManualPages, NumberDefaultsAreTheCodesDefaults) {
    // A default-constructed ServerSettings supplies the values, so a default changed in code but
    // not on its page fails. For example, the Server Port entry must read "(number, default
    // 15202".
    const ServerSettings defaults;
    const struct {
        const char* page;
        std::string entry;
        long long value;
    } cases[] = {
        {"vornaserver.8", "*Server Port* (number, default ", defaults.server_port},
        {"vornaserver.8", "*Debug* (number, default ", defaults.debug},
        {"vornaserver.8", "*TCP TickleTime* (number, default ", defaults.tcp_tickle_time},
        {"vornaserver.8", "*EnableDomainAuthentication* (flag, default ",
         defaults.enable_domain_authentication},
        {"vornaserver.8", "*ServerPort* (number, default ", defaults.database.server_port},
        {"vornaserver.8", "*EnableTextFileOutput* (flag, default ",
         defaults.text_file.enable_text_file_output},
        {"vornaserver.8", "*CredentialsRequired* (flag, default ",
         defaults.text_file.credentials_required},
        {"vorna.8", "*" + std::string(kServerPortValue) + "* (number, default ",
         protocol::kDefaultClientPort},
        {"vornasender.1", "The server's port. Default ", protocol::kDefaultClientPort},
    };
    // Each page is read again per case, so a case may name any page.
    for (const auto& c : cases) {
        const std::string page = Page(c.page);
        EXPECT_NE(page.find(c.entry + std::to_string(c.value)), std::string::npos)
            << c.page << ": " << c.entry << c.value;
    }
    // The agent page must also list the client's registry values, including GUID, whose default is
    // not checked here.
    const std::string agent = Page("vorna.8");
    for (std::string_view name : {kServerNameValue, kServerPortValue, std::string_view("GUID")}) {
        EXPECT_NE(agent.find("*" + std::string(name) + "*"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace vorna
