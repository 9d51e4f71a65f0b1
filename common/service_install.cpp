/*
 * Puts a program's systemd unit in place or removes it through the service manager, printing
 * progress to one stream and each problem, prefixed with the unit name, to another. InstallService
 * prefers a packaged unit, otherwise writes one for the running executable, enables it and, given
 * both -server and -port, stores that address under the client key and starts the service. Both
 * install and uninstall end with a success or failure line that matches the value they return.
 */
#include "common/service_install.hpp"

#include <ostream>

#include "common/ascii_case.hpp"
#include "common/product.hpp"
#include "platform/process.hpp"

namespace vorna {

namespace {

constexpr std::string_view kInitializing = "Initializing... ";
constexpr std::string_view kPreparingUninstall = "Preparing to uninstall service... ";
constexpr std::string_view kInstalling = "Installing service...";
constexpr std::string_view kSuccess = "Success!";
constexpr std::string_view kCompleted = "\r\nThe process has completed successfully.";
// A failed run must not read as a success to the admin or to a script.
constexpr std::string_view kFailed = "\r\nThe process has failed.";
constexpr std::string_view kRegistryErrorText =
    "Error reading program settings from the registry.\r\n\r\nThe program will now exit.";

}  // namespace

// Only a word followed by another counts, so a trailing "-server" is ignored; a later pair
// replaces an earlier one, and an empty value is dropped: {"-server", "", "-port", "80"} gives
// only port "80".
InstallOptions ParseInstallOptions(const std::vector<std::string>& words) {
    InstallOptions options;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (EqualsIgnoreCase(words[i], "-server")) {
            options.server = words[i + 1];
        } else if (EqualsIgnoreCase(words[i], "-port")) {
            options.port = words[i + 1];
        }
    }
    if (options.server && options.server->empty()) {
        options.server.reset();
    }
    if (options.port && options.port->empty()) {
        options.port.reset();
    }
    return options;
}

// open_store_ defaults to opening the default store; StoreClientServer calls it only when it is
// set.
ServiceInstaller::ServiceInstaller(ServiceProgram program, const platform::ServiceManager& manager,
                                   VersionDescription& version, platform::Notifier& notifier,
                                   std::ostream& out, std::ostream& err)
    : program_(std::move(program)),
      manager_(manager),
      version_(version),
      notifier_(notifier),
      out_(out),
      err_(err),
      open_store_([] { return platform::RegistryStore::OpenDefault(); }) {}

void ServiceInstaller::Say(std::string_view text) {
    // Flushed at once so the progress stays in order with what systemctl prints.
    out_ << text << std::flush;
}

// std::endl flushes, keeping each complaint in order with the progress on the other stream.
void ServiceInstaller::Complain(std::string_view text) {
    err_ << program_.unit_name << ": " << text << std::endl;
}

// executable_ overrides the running program's path; a path that is missing, empty or not a regular
// file gives nullopt, and the error_code keeps the check from throwing.
std::optional<std::filesystem::path> ServiceInstaller::ExecutablePath() const {
    const auto path = executable_ ? executable_ : platform::CurrentExecutable();
    // A program replaced on disk since it started reads as "<path> (deleted)".
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
    return path;
}

bool ServiceInstaller::UninstallService() {
    return Uninstall(true, true);
}

// report_unreachable decides whether an unusable systemctl is reported; whole_run adds the opening
// and closing lines, which the quiet call from InstallService leaves out.
bool ServiceInstaller::Uninstall(bool report_unreachable, bool whole_run) {
    if (whole_run) {
        Say(kInitializing);
    }
    const std::string& unit = program_.unit_name;
    bool removed = true;
    if (!manager_.Reachable()) {
        if (report_unreachable) {
            Complain("the service manager (systemctl) cannot be run");
        }
        // Without systemctl nothing can be stopped, so the result only says whether a unit is
        // still installed.
        removed = !manager_.IsInstalled(unit);
    } else if (manager_.IsInstalled(unit)) {
        Say(kPreparingUninstall);
        removed = false;
        if (manager_.QueryStatus(unit)) {
            manager_.Stop(unit);
            // The unit is removed only after it is seen stopped; any other end state leaves it in
            // place and the run fails.
            if (manager_.WaitWhileStopping(unit) == platform::ServiceState::Stopped) {
                removed = manager_.Remove(unit);
                if (!removed) {
                    Complain("the unit file could not be removed");
                }
            } else {
                Complain("the service did not stop; it was left installed");
            }
        } else {
            Complain("the state of the service cannot be told; it was left installed");
        }
    }
    if (whole_run) {
        Say(removed ? kCompleted : kFailed);
    }
    return removed;
}

bool ServiceInstaller::StoreClientServer(const std::string& server, const std::string& port) {
    try {
        // The second value is written only when the first one succeeded; any failure, thrown or
        // returned, ends in one notice and false.
        if (auto store = open_store_ ? open_store_() : nullptr) {
            if (auto key = store->CreateKey(platform::kClientKey)) {
                if (key->Write(kServerNameValue, server) && key->Write(kServerPortValue, port)) {
                    return true;
                }
            }
        }
    } catch (const platform::RegistryError&) {
        // Shown as the notice below.
    }
    notifier_.Show(
        {std::string(kMakerName), std::string(kRegistryErrorText), platform::NoticeIcon::Error});
    return false;
}

bool ServiceInstaller::InstallService(const std::vector<std::string>& words) {
    if (program_.before_install) {
        program_.before_install();
    }
    Say(kInitializing);
    InstallOptions options = ParseInstallOptions(words);
    out_ << version_.Description();
    out_.flush();
    // A unit an earlier install wrote goes first (with the package's unit in place it
    // would hide it).
    Uninstall(false, false);

    const std::string& unit = program_.unit_name;
    const bool reachable = manager_.Reachable();
    if (!reachable) {
        Complain("the service manager (systemctl) cannot be run: the unit is not enabled");
    }
    bool enabled = false;
    // A packaged unit is enabled as it stands and nothing is written; otherwise a unit is written
    // for this executable and systemd is reloaded before enabling.
    if (const auto packaged = manager_.PackagedUnit(unit)) {
        Say("Using the packaged unit " + packaged->string() + "...");
        if (reachable && manager_.Enable(unit)) {
            Say("enabled.");
            enabled = true;
        } else if (reachable) {
            Complain("the packaged unit could not be enabled");
        }
    } else if (auto executable = ExecutablePath()) {
        Say(kInstalling);
        auto text = ServiceUnitText(program_, *executable);
        if (text && manager_.WriteUnit(unit, *text)) {
            Say(kSuccess);
            Say("\r\nUnit file: " + manager_.UnitPath(unit).string());
            if (reachable && manager_.Reload() && manager_.Enable(unit)) {
                enabled = true;
            } else if (reachable) {
                Complain("the unit was written but could not be enabled");
            }
        } else {
            Complain("the service could not be installed in " +
                     manager_.Settings().unit_dir.string());
        }
    } else {
        Complain("the path of this program cannot be found");
    }
    // Without both -server and -port the result is only whether the unit was enabled; with them
    // the address must also be stored and the service started.
    bool done = enabled;
    if (options.server && options.port) {
        if (!StoreClientServer(*options.server, *options.port)) {
            done = false;
        } else {
            Say("\r\nServer address stored: " + *options.server + ":" + *options.port);
            // Start is not tried on a unit that was not enabled; that case fails without an extra
            // complaint, since every path that leaves it disabled has already printed one.
            if (enabled && manager_.Start(unit)) {
                Say("\r\nService started.");
            } else {
                if (enabled) {
                    Complain("the service could not be started");
                }
                done = false;
            }
        }
    }
    Say(done ? kCompleted : kFailed);
    return done;
}

}  // namespace vorna
