#include "platform/logon.hpp"

#include <security/pam_appl.h>
#include <string.h>  // explicit_bzero, strdup

#include <cstdlib>
#include <string_view>
#include <vector>

namespace vorna::platform {
namespace {

void FreeReplies(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp != nullptr) {
            explicit_bzero(replies[i].resp, strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// What the conversation answers with and what it was told.
struct Conversation {
    const std::string* password;
    std::vector<std::string> texts;
};

// Longest module text kept for the traces.
constexpr std::size_t kModuleTextMax = 512;

// Answers the password prompt; informational and error texts from the modules are
// kept for the traces and need no answer. Any other question (a user name, a one-time
// code) cannot be answered from a stored request, so the conversation fails. A module
// that only shows a text may pass no place for replies at all. PAM frees the replies it
// is handed.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || data == nullptr) {
        return PAM_CONV_ERR;
    }
    auto* conversation = static_cast<Conversation*>(data);
    bool needs_replies = false;
    for (int i = 0; i < count; ++i) {
        if (messages[i] == nullptr) {
            return PAM_CONV_ERR;
        }
        switch (messages[i]->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                needs_replies = true;
                break;
            case PAM_TEXT_INFO:
            case PAM_ERROR_MSG:
                break;
            default:
                return PAM_CONV_ERR;
        }
    }
    if (needs_replies && responses == nullptr) {
        return PAM_CONV_ERR;
    }
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF && messages[i]->msg != nullptr) {
            conversation->texts.emplace_back(
                std::string_view(messages[i]->msg).substr(0, kModuleTextMax));
        }
    }
    if (responses == nullptr) {
        return PAM_SUCCESS;  // texts only: nothing to answer
    }
    auto* replies = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            replies[i].resp = strdup(conversation->password->c_str());
            if (replies[i].resp == nullptr) {
                FreeReplies(replies, count);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

LogonResult Classify(int status) {
    switch (status) {
        case PAM_SUCCESS:
            return LogonResult::Success;
        case PAM_USER_UNKNOWN:
            return LogonResult::UserUnknown;
        case PAM_AUTH_ERR:
        case PAM_PERM_DENIED:
        case PAM_CRED_INSUFFICIENT:
        case PAM_MAXTRIES:
        case PAM_ACCT_EXPIRED:
        case PAM_NEW_AUTHTOK_REQD:
        case PAM_AUTHTOK_EXPIRED:
            return LogonResult::AuthenticationFailure;
        default:
            return LogonResult::OtherError;
    }
}

// One PAM transaction; ends it whatever happened.
class Transaction {
  public:
    Transaction(const std::string& service, const std::string& user, const std::string* password)
        : said_{password, {}}, conversation_{&Converse, &said_} {
        status_ = pam_start(service.c_str(), user.c_str(), &conversation_, &handle_);
    }
    ~Transaction() {
        if (handle_ != nullptr) {
            pam_end(handle_, status_);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Status() const { return status_; }
    int Run(int (*step)(pam_handle_t*, int)) {
        // An account with an empty password must not pass for one whose password was typed.
        status_ = step(handle_, PAM_DISALLOW_NULL_AUTHTOK);
        return status_;
    }
    std::string Describe(std::string_view step) const {
        const char* text = pam_strerror(handle_, status_);
        return std::string(step) + ": " + (text != nullptr ? text : "unknown PAM error");
    }

    // The modules' texts so far.
    std::vector<std::string> TakeTexts() { return std::move(said_.texts); }

  private:
    Conversation said_;
    pam_conv conversation_;
    pam_handle_t* handle_ = nullptr;
    int status_ = PAM_SYSTEM_ERR;
};

LogonOutcome Failed(Transaction& transaction, std::string_view step) {
    return {Classify(transaction.Status()), transaction.Describe(step), transaction.TakeTexts()};
}

}  // namespace

LogonOutcome VerifyPassword(const std::string& service, const std::string& user,
                            const std::string& password) {
    // C strings end at the first NUL: "alice\0x" would be checked as "alice".
    if (user.empty() || user.find('\0') != std::string::npos) {
        return {LogonResult::UserUnknown, "empty user name or NUL byte in it", {}};
    }
    if (password.find('\0') != std::string::npos) {
        return {LogonResult::AuthenticationFailure, "NUL byte in the password", {}};
    }
    Transaction transaction(service, user, &password);
    if (transaction.Status() != PAM_SUCCESS) {
        return Failed(transaction, "pam_start");
    }
    if (transaction.Run(&pam_authenticate) != PAM_SUCCESS) {
        return Failed(transaction, "pam_authenticate");
    }
    if (transaction.Run(&pam_acct_mgmt) != PAM_SUCCESS) {
        return Failed(transaction, "pam_acct_mgmt");
    }
    return {LogonResult::Success, {}, transaction.TakeTexts()};
}

}  // namespace vorna::platform
