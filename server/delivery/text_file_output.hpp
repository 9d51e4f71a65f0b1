// The latest alert's text in the file "CurrentAlert.txt", for displays, scripts and
// other systems that watch a folder. Written on a worker after every alert when the
// output is enabled, optionally as another account; the configurator runs the same
// routine in test mode.
#pragma once

#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/delivery_mode.hpp"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vorna::server {

inline constexpr std::string_view kTextFileName = "CurrentAlert.txt";

// Decides whether the account's password is right (blocking).
using AccountCheck = std::function<bool(const std::string& user, const std::string& password)>;

// The system's check: the PAM service "vorna".
AccountCheck PamAccountCheck();

enum class TextFileResult {
    Written,
    LogonFailed,          // "CredentialsRequired" and the account was refused
    ImpersonationFailed,  // the account is unknown here or its identity could not be taken
    CreateFailed,
    WriteFailed,
};

// The file's bytes. Broadcast: the alert text (at most 1,023 characters), an empty line
// and the local time "YYYY-MM-DD hh:mm:ss", every line ending in CR LF; nothing at all
// for an alert without text (the clear command empties the file). Test: the line
// "Test from VORNA Configurator - YYYYMMDDhhmmss" and CR LF.
std::string FormatTextFileContent(DeliveryMode mode, std::string_view alert_body,
                                  const std::tm& local_time);

// Writes the file now, as the account of the settings when "CredentialsRequired" is set
// (the calling process keeps its own identity). Every failure raises its notice; in test
// mode success does too. Blocking: runs on a worker, never on the event loop.
TextFileResult TextFileThread(DeliveryMode mode, std::string_view alert_body,
                              const vorna::TextFileSettings& settings, platform::Notifier& notifier,
                              const Trace& trace, const AccountCheck& account_check);

}  // namespace vorna::server
