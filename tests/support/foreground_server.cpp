/*
 * Writes the server settings into the folder's store, starts vornaserver with an environment
 * naming that store and event log plus the caller's entries, and waits for its foreground line to
 * learn the port. The settings are written before the process starts, and the port is known only
 * once the constructor returns.
 */
#include "tests/support/foreground_server.hpp"

#include <chrono>
#include <regex>
#include <stdexcept>

#include "platform/registry.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {

// Throws when the opened store has no server key; only the names in the map are written, one call
// each.
void WriteServerSettings(const std::filesystem::path& store,
                         const std::map<std::string, std::string>& settings) {
    auto registry = platform::RegistryStore::Open(store);
    auto key = registry->OpenKey(platform::kServerKey);
    if (!key) {
        throw std::runtime_error("no server key in " + store.string());
    }
    for (const auto& [name, value] : settings) {
        key->Write(name, value);
    }
}

ForegroundServer::ForegroundServer(const std::filesystem::path& folder,
                                   const ForegroundServerOptions& options)
    : folder_(folder) {
    WriteServerSettings(StorePath(), options.settings);
    std::vector<std::string> env = Environment();
    env.insert(env.end(), options.env.begin(), options.env.end());
    process_ = std::make_unique<ChildProcess>(ProgramPath("vornaserver"), options.args,
                                              folder_ / "server-output.txt", env);
    // The wait also ends, false, as soon as the server exits, so a crash at startup is reported at
    // once with its output.
    if (!process_->WaitForOutput("Serving in the foreground on port", std::chrono::seconds(10))) {
        throw std::runtime_error("vornaserver did not come up:\n" + process_->Output());
    }
    std::smatch match;
    const std::string output = process_->Output();
    // For output holding "foreground on port 41234", match[1] is "41234" and port_ becomes 41234.
    if (!std::regex_search(output, match, std::regex("foreground on port ([0-9]+)"))) {
        throw std::runtime_error("no port in:\n" + output);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
}

std::vector<std::string> ForegroundServer::Environment() const {
    // The empty INVOCATION_ID and NOTIFY_SOCKET blank the two variables systemd sets for a service
    // it runs.
    return {"VORNA_STORE=" + StorePath().string(), "VORNA_EVENTLOG=" + EventLogPath().string(),
            "INVOCATION_ID=", "NOTIFY_SOCKET="};
}

}  // namespace vorna::test
