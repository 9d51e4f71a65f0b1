// The service manager: systemd, driven through the systemctl program. A service is a
// unit file in the unit folder; "installed" means that file is present. The folder and
// the program can be redirected so the routines run without a running systemd.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

enum class ServiceState { Stopped, StartPending, StopPending, Running };

class ServiceManager {
  public:
    struct Options {
        std::filesystem::path unit_dir = "/etc/systemd/system";
        // Where the packages put their units; a unit there is used as it is.
        std::vector<std::filesystem::path> packaged_unit_dirs = {"/lib/systemd/system",
                                                                 "/usr/lib/systemd/system"};
        std::string systemctl = "systemctl";  // a name is looked up on PATH
        // How long a stop may take before the service is given up on.
        std::chrono::milliseconds stop_wait{3000};
    };

    // Defaults, with VORNA_UNIT_DIR, VORNA_PACKAGED_UNIT_DIR and VORNA_SYSTEMCTL applied.
    static Options DefaultOptions();

    ServiceManager() : ServiceManager(DefaultOptions()) {}
    explicit ServiceManager(Options options) : options_(std::move(options)) {}

    const Options& Settings() const { return options_; }
    void SetStopWait(std::chrono::milliseconds wait) { options_.stop_wait = wait; }
    std::filesystem::path UnitPath(std::string_view unit) const;

    // Whether systemctl can be run at all.
    bool Reachable() const;
    // Whether the unit's file is in the unit folder.
    bool IsInstalled(std::string_view unit) const;
    // The unit file a package installed, if any.
    std::optional<std::filesystem::path> PackagedUnit(std::string_view unit) const;
    // The unit's state (systemctl is-active); nullopt when it cannot be told.
    std::optional<ServiceState> QueryStatus(std::string_view unit) const;
    // Asks for a stop without waiting for it.
    bool Stop(std::string_view unit) const;
    // Polls the state until the unit has stopped or the stop wait has passed; the last
    // state seen (nullopt when it could not be told).
    std::optional<ServiceState> WaitWhileStopping(std::string_view unit) const;
    // Writes the unit file (replacing an old one), reloads systemd, enables the unit.
    bool Install(std::string_view unit, std::string_view unit_text) const;
    // The steps of Install one by one.
    bool WriteUnit(std::string_view unit, std::string_view unit_text) const;
    bool Reload() const;
    bool Enable(std::string_view unit) const;
    // Disables the unit, removes its file, reloads systemd. True when the file is gone.
    bool Remove(std::string_view unit) const;
    bool Start(std::string_view unit) const;

  private:
    struct Result {
        bool ran = false;  // started and exited normally
        int exit_code = -1;
        std::string out;  // at most a few KiB of standard output
    };
    Result Run(const std::vector<std::string>& args, bool quiet) const;
    bool RunOk(const std::vector<std::string>& args) const;

    Options options_;
};

// A unit name that is safe to use as a file name in the unit folder.
bool IsValidUnitName(std::string_view unit);

}  // namespace vorna::platform
