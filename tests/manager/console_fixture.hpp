// What the console's window tests share: the real vornaserver on a seeded store, the
// console started against it with recording stand-ins, the logon as a person types it,
// and the pictures of the windows.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "manager/confirmer.hpp"
#include "manager/manager_console.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

class QWidget;

namespace vorna::test {

// The console's own computer, as it registers with the server.
inline constexpr const char* kConsoleGuid = "fedcba9876543210fedcba9876543210";

// Saves the window as build/screenshots/manager/<name>.png; false when not written.
bool SaveConsoleScreenshot(QWidget* window, const QString& name);

// Types into the logon dialog as a person would: "admin", the password, Return.
// False when no dialog is up.
bool TypeLogon(manager::LogonDialog* dialog, const QString& password = "secret");
// Logs on from the first dialog: true once the main sheet is up (ten seconds at most).
bool LogOn(manager::ManagerConsole& console, const QString& password = "secret");
// Logs on over the dialog that came back: true once the dialog is gone.
bool LogOnAgain(manager::ManagerConsole& console, const QString& password);

// Answers yes to every question and records them.
class YesConfirmer : public manager::Confirmer {
  public:
    void Ask(const std::string&, const std::string& text, Answer answer) override {
        questions.push_back(text);
        warned.push_back(false);
        answer(true);
    }
    void AskWarning(const std::string&, const std::string& text, Answer answer) override {
        questions.push_back(text);
        warned.push_back(true);
        answer(true);
    }
    void Clear() {
        questions.clear();
        warned.clear();
    }
    std::vector<std::string> questions;
    std::vector<bool> warned;  // asked with the warning icon
};

// The real server in a folder of its own, on a store that `seed` fills first.
class ConsoleServer {
  public:
    using Seed = std::function<void(const std::filesystem::path& store)>;
    explicit ConsoleServer(const Seed& seed = {});

    std::uint16_t Port() const { return port_; }
    std::filesystem::path StorePath() const { return dir_ / "store.db"; }
    ForegroundServer& Server() { return *server_; }
    void Stop() { server_.reset(); }
    // Starts it again on the same port, taking `password` from then on.
    void Restart(const std::string& password = "secret");

  private:
    TempDir dir_;
    std::unique_ptr<ForegroundServer> server_;
    std::uint16_t port_ = 0;
};

// The console started against a server port, with a recording notifier and its trace
// kept in memory; the settings point it at 127.0.0.1:`port` as kConsoleGuid.
class ConsoleUnderTest {
  public:
    ConsoleUnderTest(std::uint16_t port, manager::Confirmer& confirmer,
                     manager::ConsoleOptions options = {});

    manager::ManagerConsole& Console() { return *console_; }
    RecordingNotifier& Notifier() { return notifier_; }

  private:
    RecordingNotifier notifier_;
    std::ostringstream trace_text_;
    client::TraceOutput trace_{trace_text_};
    std::unique_ptr<manager::ManagerConsole> console_;
};

}  // namespace vorna::test
