// Verifying an account's password against the system's authentication stack (PAM):
// local accounts, LDAP and Active Directory domains (sssd, winbind) alike.
#pragma once

#include <string>
#include <vector>

namespace vorna::platform {

enum class LogonResult {
    Success,
    UserUnknown,
    AuthenticationFailure,  // wrong password, account locked, expired or not permitted
    OtherError,             // the stack itself failed (no service file, module error, ...)
};

struct LogonOutcome {
    LogonResult result = LogonResult::OtherError;
    // Which step failed and PAM's text for it, for traces; empty on success. Never
    // holds the password.
    std::string detail;
    // Informational and error texts the modules showed on the way ("Authentication
    // failed", "Your password expires in 3 days"), for traces.
    std::vector<std::string> module_texts;
};

// Authenticates `user` with `password` through the PAM service `service` ("vorna" in
// production), then checks the account is allowed in (account management). Blocks
// until the stack answers; on a wrong password PAM modules commonly delay a few
// seconds. Safe to call from several threads at once: every call has its own handle.
LogonOutcome VerifyPassword(const std::string& service, const std::string& user,
                            const std::string& password);

}  // namespace vorna::platform
