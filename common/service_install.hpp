// Installing and removing a program's service from its command line. Standard output
// gets the fixed progress texts; the reason for a failure goes to the error stream.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/service_unit.hpp"
#include "common/version_description.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"

namespace vorna {

// Where "-server" and "-port" are kept for the client agent.
inline constexpr std::string_view kServerNameValue = "ServerName1";
inline constexpr std::string_view kServerPortValue = "ServerPort1";

// "-server" and "-port" values of a command line (program name first); the option
// words in any case, each followed by its value; a later one wins; empty values count
// as not given.
struct InstallOptions {
    std::optional<std::string> server;
    std::optional<std::string> port;
};
InstallOptions ParseInstallOptions(const std::vector<std::string>& words);

class ServiceInstaller {
  public:
    using StoreOpener = std::function<std::shared_ptr<platform::RegistryStore>()>;

    ServiceInstaller(ServiceProgram program, const platform::ServiceManager& manager,
                     VersionDescription& version, platform::Notifier& notifier, std::ostream& out,
                     std::ostream& err);

    // The settings store for the client values; RegistryStore::OpenDefault by default.
    void SetStoreOpener(StoreOpener opener) { open_store_ = std::move(opener); }
    // The program the service runs; the running program by default.
    void SetExecutablePath(std::filesystem::path path) { executable_ = std::move(path); }

    // Removes a unit an earlier install wrote and installs the service anew: with the
    // package's unit when a package installed one (only enabled; a copy in the unit
    // folder would hide the package's later changes), else with a unit of its own.
    // With both "-server" and "-port" stores them for the client agent and starts the
    // service. words: the whole
    // command line, program name first. True when all of that was done; the last
    // line then says the process completed successfully, else that it failed.
    bool InstallService(const std::vector<std::string>& words);
    // Stops and removes the service. True when no service is left installed.
    bool UninstallService();

  private:
    // Within an install: neither the first line nor the last is written.
    bool Uninstall(bool report_unreachable, bool whole_run);
    std::optional<std::filesystem::path> ExecutablePath() const;
    bool StoreClientServer(const std::string& server, const std::string& port);
    void Say(std::string_view text);
    void Complain(std::string_view text);

    ServiceProgram program_;
    const platform::ServiceManager& manager_;
    VersionDescription& version_;
    platform::Notifier& notifier_;
    std::ostream& out_;
    std::ostream& err_;
    StoreOpener open_store_;
    std::optional<std::filesystem::path> executable_;
};

}  // namespace vorna
