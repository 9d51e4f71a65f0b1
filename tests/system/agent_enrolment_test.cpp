// Agents enrolled by their own key, against the real server: a copied GUID from another
// key takes nothing over, and the token, approval and open policies each bind a GUID to
// the key that enrolled it.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/key_fingerprint.hpp"
#include "common/message_forms.hpp"
#include "common/tls_identity.hpp"
#include "platform/registry.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/tls_test_peer.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// Every registration in these tests carries this one GUID, so the owner, the forger and the
// plaintext peer all claim the same client record, and StoredValue reads that record. It is 32
// characters long, which is the length the token test overwrites with 'f's.
constexpr char kGuid[] = "00112233445566778899aabbccddeeff";
// StoredValue appends a backslash and kGuid to this path to reach the record of the client.
constexpr char kClientsKey[] = "Software\\Tarvel Software\\VORNA\\Server\\Clients";

// Each call makes a fresh self-signed identity, so every peer presents its own key and
// fingerprint. It throws instead of returning nothing, so a test stops at once rather than going
// on with no key.
KeyAndCertificate NewAgentKey() {
    auto made = MakeSelfSignedIdentity("vorna-agent", 30);
    if (!made) {
        throw std::runtime_error("no key");
    }
    return *made;
}

// Builds the greeting text and version tag, then the registration that protocol::BuildRegistration
// makes. The token is empty by default, which is how the token test sends a registration without
// one. The approval test cuts the greeting off by its length to resend only what follows it.
std::string Registration(const std::string& computer, const std::string& token = {}) {
    protocol::Registration registration;
    registration.guid = kGuid;
    registration.computer_name = computer;
    registration.os_detail = "Debian";
    registration.enrol_token = token;
    return "yiky yhgnpk<VORNA>VORNA Client:Version 2.4.6</VORNA>" +
           protocol::BuildRegistration(registration);
}

// A value of the stored client record; empty when absent.
std::string StoredValue(const ForegroundServer& server, const std::string& name) {
    // Opens the server's store file again on each call, so every read sees what the server has
    // written by then. Eventually relies on this when it polls.
    auto store = platform::RegistryStore::Open(server.StorePath());
    auto key = store->OpenKey(std::string(kClientsKey) + "\\" + kGuid);
    // A missing key and a missing value both give "", so the approval test's "" means only that no
    // fingerprint is stored yet.
    return key ? key->Read(name).value_or("") : "";
}

std::string RunServerCommand(const ForegroundServer& server, std::vector<std::string> args) {
    // Runs the server program with the running server's environment, so the command acts on the
    // same store.
    const RunResult result = test::Run(ProgramPath("vornaserver"), args, {}, server.Environment());
    // EXPECT rather than ASSERT: a failed command still returns its output, and the test goes on.
    // Both output streams are printed.
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return result.out;
}

ForegroundServerOptions WithPolicy(const std::string& policy) {
    ForegroundServerOptions options;
    // The tests below use the policies "open", "token" and "approval".
    options.settings["EnrolmentPolicy"] = policy;
    return options;
}

TEST(AgentEnrolmentTest, ACopiedGuidFromAnotherKeyTakesNothingOver) {
    TempDir dir;
    // Under the open policy, the first key to register the GUID is bound to it without a token or
    // an approval.
    ForegroundServer server(dir.Path(), WithPolicy("open"));
    const KeyAndCertificate owner_key = NewAgentKey();
    const std::string owner_fingerprint = CertificateKeyFingerprint(owner_key.certificate.get());

    TlsTestPeer owner(server.Port(), &owner_key);
    owner.Send(Registration("OWNER-PC"));
    ASSERT_EQ(owner.Receive(5s, "Welcome!"), "Welcome!");
    // Polled, because the store write need not be finished when Welcome! arrives.
    ASSERT_TRUE(
        Eventually([&] { return StoredValue(server, "KeyFingerprint") == owner_fingerprint; }));

    // The forger copies the GUID: over TLS with its own key, and in plaintext with none.
    const KeyAndCertificate forger_key = NewAgentKey();
    // The forger offers a different key over TLS, and the plaintext peer offers no certificate at
    // all. Each one must have its connection closed.
    TlsTestPeer forger(server.Port(), &forger_key);
    forger.Send(Registration("FORGER-PC"));
    EXPECT_TRUE(forger.WaitClosed(5s));
    TestPeer plaintext(server.Port());
    plaintext.Send(Registration("PLAIN-PC"));
    EXPECT_TRUE(plaintext.WaitClosed(5s));

    // Each refusal has its own trace: the TLS forger gets the first, and the plaintext peer gets
    // the second.
    EXPECT_TRUE(server.Process().WaitForOutput("enrolled with another key", 5s));
    EXPECT_TRUE(server.Process().WaitForOutput("presents none", 5s));
    // The refused registrations changed nothing: both the fingerprint and the computer name are
    // still the owner's.
    EXPECT_EQ(StoredValue(server, "KeyFingerprint"), owner_fingerprint);
    EXPECT_EQ(StoredValue(server, "ComputerName"), "OWNER-PC");
    EXPECT_NE(ReadFile(server.EventLogPath()).find("was refused"), std::string::npos);

    // An alert for everybody still reaches the owner, who stays connected.
    const RunResult sent =
        test::Run(ProgramPath("vornasender"),
                  {"-sendalert", "-server", "127.0.0.1", "-port", std::to_string(server.Port()),
                   "-username", "admin", "-password", "secret", "-alertmessage", "Owner only"},
                  {}, server.Environment());
    // The owner's connection must still be open after the forgers were closed. The alert reaching
    // it shows that the refusals dropped only the forgers.
    EXPECT_EQ(sent.exit_code, 0) << sent.out;
    // The wait ends at the end-of-line marker that closes an alert.
    EXPECT_NE(owner.Receive(5s, "#EndOfLine.</VORNA>").find("Owner only"), std::string::npos);
}

TEST(AgentEnrolmentTest, ATokenEnrolsOneAgentOnce) {
    TempDir dir;
    ForegroundServer server(dir.Path(), WithPolicy("token"));
    // -enroltoken prints the token and then a line ending.
    std::string token = RunServerCommand(server, {"-enroltoken"});
    // Cuts off every trailing CR and LF. For "<32 hex>\r\n", the last character that is not a line
    // ending is at index 31, so the erase starts at 32.
    token.erase(token.find_last_not_of("\r\n") + 1);
    ASSERT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;

    const KeyAndCertificate no_token_key = NewAgentKey();
    TlsTestPeer without(server.Port(), &no_token_key);
    without.Send(Registration("NO-TOKEN-PC"));
    // Under the token policy, a registration without a token is closed.
    EXPECT_TRUE(without.WaitClosed(5s));

    const KeyAndCertificate key = NewAgentKey();
    TlsTestPeer agent(server.Port(), &key);
    agent.Send(Registration("TOKEN-PC", token));
    ASSERT_TRUE(Eventually([&] {
        return StoredValue(server, "KeyFingerprint") ==
               CertificateKeyFingerprint(key.certificate.get());
    }));

    // The same token again, for a new key: used up.
    const KeyAndCertificate second_key = NewAgentKey();
    TlsTestPeer second(server.Port(), &second_key);
    std::string second_registration = Registration("SECOND-PC", token);
    // Gives the second agent a different GUID of 32 'f's, so it counts as a new client and only
    // the spent token can refuse it. If kGuid were missing, find would return npos and replace
    // would throw.
    second_registration.replace(second_registration.find(kGuid), 32, std::string(32, 'f'));
    second.Send(second_registration);
    EXPECT_TRUE(second.WaitClosed(5s));
    // The server's trace gives the reason: the token was already used.
    EXPECT_TRUE(server.Process().WaitForOutput("unknown or used", 5s));
}

TEST(AgentEnrolmentTest, AManagerApprovesAWaitingAgent) {
    TempDir dir;
    ForegroundServer server(dir.Path(), WithPolicy("approval"));
    const KeyAndCertificate key = NewAgentKey();
    const std::string fingerprint = CertificateKeyFingerprint(key.certificate.get());
    TlsTestPeer agent(server.Port(), &key);
    agent.Send(Registration("WAITING-PC"));
    // Under approval, the registration is held. Nothing is stored until a manager acts.
    ASSERT_TRUE(server.Process().WaitForOutput("waits for approval", 5s));
    EXPECT_EQ(StoredValue(server, "KeyFingerprint"), "");
    // -pending prints one tab-separated line per waiting agent: GUID, computer name, address and
    // key fingerprint.
    const std::string pending = RunServerCommand(server, {"-pending"});
    EXPECT_NE(pending.find(std::string(kGuid) + "\tWAITING-PC\t127.0.0.1\t" + fingerprint),
              std::string::npos)
        << pending;

    RunServerCommand(server, {"-approve", kGuid});
    // Once approved, the agent no longer waits, so -pending prints nothing.
    EXPECT_EQ(RunServerCommand(server, {"-pending"}), "");
    // Its next registration is served as the enrolled client's.
    agent.Send(Registration("WAITING-PC").substr(std::string("yiky yhgnpk").size()));
    ASSERT_TRUE(Eventually([&] { return StoredValue(server, "ComputerName") == "WAITING-PC"; }));
    // Approval bound the GUID to the key that was waiting.
    EXPECT_EQ(StoredValue(server, "KeyFingerprint"), fingerprint);
}

}  // namespace
}  // namespace vorna::test
