#include "sender/alert_sender.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {
namespace {

using std::chrono::milliseconds;
using ReceiveStatus = TcpConnection::ReceiveStatus;

// Answer to the credentials: -1 none yet, 1 approved, 0 declined.
enum AuthResult : int { kNoAnswer = -1, kDeclined = 0, kApproved = 1 };

// Script logs keep standard output: never show the password itself.
std::string Masked(const std::string& password) {
    return password.empty() ? "" : "********";
}

std::string Describe(milliseconds wait) {
    if (wait.count() % 1000 == 0) {
        return std::to_string(wait.count() / 1000) + " seconds";
    }
    return std::to_string(wait.count()) + " ms";
}

// Text received from the server, kept bounded however much a peer sends.
class ServerText {
  public:
    void Append(const std::string& bytes) {
        text_ += bytes;
        if (text_.size() > 2 * kKept) {
            text_.erase(0, text_.size() - kKept);
        }
    }
    AuthResult Auth() const {
        if (protocol::Contains(text_, protocol::kAuthDeclinedElement)) {
            return kDeclined;
        }
        if (protocol::Contains(text_, protocol::kAuthApprovedElement)) {
            return kApproved;
        }
        return kNoAnswer;
    }
    std::optional<std::string> Status() const {
        auto value = protocol::ExtractValue(text_, protocol::element::kStatus);
        if (!value) {
            return std::nullopt;
        }
        return std::string(*value);
    }

  private:
    static constexpr std::size_t kKept = 4 * protocol::kSenderReceiveBuffer;
    std::string text_;
};

protocol::AlertRequest ToRequest(const AlertParameters& parameters) {
    protocol::AlertRequest request;
    request.broadcast_all = true;
    request.message = parameters.alert_message;
    request.level = parameters.alert_level;
    request.sound = parameters.alert_sound;
    request.timer = std::to_string(parameters.alert_time);
    request.client_may_dismiss = parameters.client_may_dismiss;
    request.exercise = parameters.exercise;
    return request;
}

}  // namespace

void AlertSender::Diagnose(const std::string& problem) {
    if (err_ != nullptr) {
        out_.flush();
        *err_ << "vornasender: " << problem << "\n";
        err_->flush();
    }
}

SendOutcome AlertSender::Send(const AlertParameters& parameters) {
    const std::string& server = parameters.server;
    const int port = parameters.port;
    out_ << "\r\nServer: " << server << ':' << port << "\r\n";
    out_ << "Username: " << parameters.user_name << "\tPassword: " << Masked(parameters.password)
         << "\r\n";
    out_ << "Message: " << parameters.alert_message << "\r\n\r\n";

    // Nothing is escaped on the wire: a value holding a tag would be misread by the server.
    const auto auth_request = protocol::BuildAuthRequest(parameters.user_name, parameters.password);
    if (!auth_request) {
        out_ << "The username or password holds text the server would misread; nothing was "
                "sent.\r\n";
        return SendOutcome::kUsageError;
    }
    const auto alert_request = protocol::BuildSenderRequest(ToRequest(parameters));
    if (!alert_request) {
        out_ << "The alert message holds text the server would misread; nothing was sent.\r\n";
        return SendOutcome::kUsageError;
    }

    auto connection = TcpConnection::Create();
    if (!connection) {
        out_ << "VORNA could not establish socket connection.\r\n";
        return SendOutcome::kConnectionFailed;
    }
    out_ << "Established socket...";

    const auto address = ResolveIPv4(server);
    if (!address) {
        connection->Close();
        out_ << "Closing socket...\r\n";
        Diagnose("cannot find the server \"" + server + "\": unknown host name");
        return SendOutcome::kConnectionFailed;
    }

    out_ << "Attempting connection to " << server << ':' << port << "\r\n\r\n";
    // A port outside 1..65535 would otherwise be cut to some other port.
    const bool port_valid = port > 0 && port <= 65535;
    if (!port_valid || !connection->Connect(*address, static_cast<std::uint16_t>(port),
                                            timings_.connect_timeout)) {
        const int reason = port_valid ? errno : EINVAL;
        connection->Close();
        Diagnose("cannot connect to " + server + ":" + std::to_string(port) + ": " +
                 std::strerror(reason));
        out_ << "Connection attempt failed.\r\n\r\n\r\n";
        std::this_thread::sleep_for(timings_.closing_pause);
        return SendOutcome::kConnectionFailed;
    }
    out_ << "Connection Established to " << server << ':' << port << "     Ready.\r\n\r\n";

    ServerText answer;
    AuthResult auth = kNoAnswer;
    bool timed_out = false;

    const auto finish = [&](SendOutcome outcome) {
        connection->Close();
        out_ << "Disconnected from VORNA server.\r\n";
        std::this_thread::sleep_for(timings_.closing_pause);
        if (outcome == SendOutcome::kBroadcastConfirmed) {
            out_ << "Process completed successfully.\r\n";
        } else {
            out_ << "Process ended without a broadcast confirmation (exit code "
                 << ExitCode(outcome) << ").\r\n";
        }
        out_.flush();
        return outcome;
    };
    const auto lost = [&](const char* when) {
        out_ << "The VORNA Server closed the connection " << when << ".\r\n";
    };

    // The password and the alert go only to the server this sender trusts.
    std::shared_ptr<asio::ssl::context> tls;
    try {
        tls = MakeClientContext(trust_, nullptr, nullptr);
    } catch (const std::exception& error) {
        out_ << error.what() << "\r\n";
        return finish(SendOutcome::kUsageError);
    }
    std::string tls_error;
    if (!connection->StartTls(tls->native_handle(), server, !trust_.ca_file.empty(),
                              timings_.connect_timeout, tls_error)) {
        out_ << "No TLS session with the VORNA Server: " << tls_error << "\r\n";
        return finish(SendOutcome::kConnectionFailed);
    }
    const std::string key = ServerKeyFingerprint(connection->Tls());
    const TrustDecision trust = DecideServerTrust(
        trust_, CertificateAuthorityVerified(connection->Tls(), trust_), key, known_, server, port);
    if (!trust.Accepted()) {
        out_ << RefusedServerText(key, trust.trusted) << "\r\n";
        return finish(SendOutcome::kConnectionFailed);
    }
    if (trust.verdict == TrustVerdict::kFirstUse) {
        out_ << "The server's key " << key
             << " is trusted from now on (first use); another key will be refused.\r\n";
    } else {
        out_ << "Server verified: " << key << "\r\n";
    }

    // Greeting, then one receive for "Welcome!" before the identity line.
    if (connection->Send(protocol::kGreeting) < 0) {
        lost("before the greeting");
        return finish(SendOutcome::kConnectionFailed);
    }
    const auto welcome =
        connection->Receive(protocol::kSenderReceiveBuffer, timings_.receive_timeout);
    if (welcome.status == ReceiveStatus::kTimedOut) {
        out_ << "No answer from the VORNA Server within " << Describe(timings_.receive_timeout)
             << ".\r\n";
        return finish(SendOutcome::kTimedOut);
    }
    if (welcome.status != ReceiveStatus::kData) {
        lost("before its welcome");
        return finish(SendOutcome::kConnectionFailed);
    }
    answer.Append(welcome.bytes);

    if (connection->Send(protocol::kInitiatorIdentityLine) < 0 ||
        connection->Send(*auth_request) < 0) {
        lost("before the authentication");
        return finish(SendOutcome::kConnectionFailed);
    }

    // Wait for the answer to the credentials.
    const auto auth_wait = timings_.auth_poll_interval * timings_.auth_poll_count;
    bool connection_open = true;
    for (int poll = 0; poll < timings_.auth_poll_count && auth == kNoAnswer && connection_open;
         ++poll) {
        const auto poll_end = std::chrono::steady_clock::now() + timings_.auth_poll_interval;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                poll_end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            const auto received = connection->Receive(protocol::kSenderReceiveBuffer, left);
            if (received.status == ReceiveStatus::kData) {
                answer.Append(received.bytes);
                auth = answer.Auth();
                if (auth != kNoAnswer) {
                    break;
                }
            } else if (received.status != ReceiveStatus::kTimedOut) {
                connection_open = false;
                break;
            }
        }
    }
    if (auth == kNoAnswer && !connection_open) {
        lost("before answering the username/password");
        return finish(SendOutcome::kConnectionFailed);
    }
    if (auth == kApproved) {
        out_ << "Authentication successful.\r\n";
    } else if (auth == kDeclined) {
        // The server has closed the connection: an alert sent now is lost, and nothing
        // may claim it was sent.
        out_ << "Failed to authenticate username/password with server.\r\n";
        Diagnose("the server declined the username/password; nothing was sent");
        return finish(SendOutcome::kCredentialsDeclined);
    } else if (parameters.check_only) {
        out_ << "No answer to the username/password from the server within " << Describe(auth_wait)
             << ".\r\n";
        return finish(SendOutcome::kNoAuthenticationAnswer);
    } else {
        out_ << "No answer to the username/password from the server within " << Describe(auth_wait)
             << "; sending the alert anyway.\r\n";
    }

    if (parameters.check_only) {
        out_ << "Logon check passed; nothing was sent.\r\n";
        return finish(SendOutcome::kBroadcastConfirmed);
    }

    out_ << "Preparing VORNA alert message...";
    out_ << "sending alert message to server...\r\n";
    const long sent = connection->Send(*alert_request);
    if (sent >= 0) {
        out_ << "\r\nMessage successfully sent to VORNA Server (" << sent << " bytes)\r\n\r\n";
    } else {
        out_ << "\r\nThe alert message could not be sent to the VORNA Server.\r\n\r\n";
    }

    // The broadcast status; a late answer to the credentials may come first.
    std::optional<std::string> status;
    ServerText after_alert;  // another alert's status may have reached us before ours
    if (sent >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + timings_.receive_timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const auto received = connection->Receive(protocol::kSenderReceiveBuffer,
                                                      left.count() > 0 ? left : milliseconds(0));
            if (received.status == ReceiveStatus::kTimedOut) {
                timed_out = true;
                break;
            }
            if (received.status != ReceiveStatus::kData) {
                break;
            }
            answer.Append(received.bytes);
            after_alert.Append(received.bytes);
            const AuthResult late = answer.Auth();
            if (auth == kNoAnswer && late != kNoAnswer) {
                auth = late;
                out_ << (auth == kApproved
                             ? "Authentication successful.\r\n"
                             : "Failed to authenticate username/password with server.\r\n");
            }
            status = after_alert.Status();
            if (status || auth == kDeclined) {
                break;
            }
        }
        if (status) {
            out_ << "Server status: " << *status << "\r\n";
        } else if (timed_out) {
            out_ << "No broadcast status from the VORNA Server within "
                 << Describe(timings_.receive_timeout) << ".\r\n";
        } else if (auth != kDeclined) {
            lost("without a broadcast status");
        }
    }

    if (status) {
        return finish(SendOutcome::kBroadcastConfirmed);
    }
    if (auth == kDeclined) {
        return finish(SendOutcome::kCredentialsDeclined);
    }
    if (auth == kNoAnswer) {
        return finish(SendOutcome::kNoAuthenticationAnswer);
    }
    return finish(timed_out ? SendOutcome::kTimedOut : SendOutcome::kConnectionFailed);
}

}  // namespace vorna::sender
