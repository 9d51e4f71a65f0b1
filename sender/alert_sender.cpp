/*
 * Sends one alert to the server and reports every step as text on the output stream. Send prints
 * the parameters with the password masked, builds the credential and alert requests before
 * connecting, and hands them to an Exchange whose phases run in a fixed order: connect, secure,
 * greet, authenticate, send, await the status. Each phase returns nullopt to go on or an outcome
 * that ends the run, and once a connection exists every end passes through Finish. The phases
 * share answer_, all text received so far, and auth_, the answer to the credentials, which may
 * come during authentication or only after the alert.
 */
#include "sender/alert_sender.hpp"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "sender/receive_until.hpp"
#include "sender/secure_connection.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {
namespace {

using std::chrono::milliseconds;

// Answer to the credentials: -1 none yet, 1 approved, 0 declined.
enum AuthResult : int { kNoAnswer = -1, kDeclined = 0, kApproved = 1 };

// Script logs keep standard output: never show the password itself.
std::string Masked(const std::string& password) {
    // Every non-empty password shows as the same eight asterisks, so not even its length appears;
    // an empty one shows as nothing.
    return password.empty() ? "" : "********";
}

std::string Describe(milliseconds wait) {
    // Whole seconds read as seconds, anything else as milliseconds: 30000 gives "30 seconds", 1500
    // gives "1500 ms".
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
        // Once the text passes twice the kept size, the oldest bytes are dropped down to the last
        // kKept, so the text stays below 2 * kKept bytes and the erase runs only now and then
        // rather than for every piece.
        if (text_.size() > 2 * kKept) {
            text_.erase(0, text_.size() - kKept);
        }
    }
    // Searches all kept text; a decline is checked first, so text holding both answers counts as
    // declined.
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
        // ExtractValue needs both the opening and the closing tag, so a status whose closing tag
        // has not yet arrived is not reported yet.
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
    // Every alert goes to all clients; the timer travels as its decimal text, so 60 becomes "60".
    request.broadcast_all = true;
    request.message = parameters.alert_message;
    request.level = parameters.alert_level;
    request.sound = parameters.alert_sound;
    request.timer = std::to_string(parameters.alert_time);
    request.client_may_dismiss = parameters.client_may_dismiss;
    request.exercise = parameters.exercise;
    return request;
}

// Writes why a step failed to the error stream, when there is one.
void Diagnose(std::ostream& out, std::ostream* err, const std::string& problem) {
    if (err != nullptr) {
        // The output stream is flushed first so that, when both streams reach one terminal, the
        // diagnosis follows the lines already written.
        out.flush();
        *err << "vornasender: " << problem << "\n";
        err->flush();
    }
}

// One run of the exchange, phase by phase: connect, secure, greet, authenticate, send
// the alert, await its status. A phase that ends the run returns its outcome.
class Exchange {
  public:
    Exchange(std::ostream& out, std::ostream* err, const ExchangeTimings& timings,
             const ServerTrustSettings& trust, KnownServers* known,
             const AlertParameters& parameters)
        : out_(out),
          err_(err),
          timings_(timings),
          trust_(trust),
          known_(known),
          parameters_(parameters) {}

    SendOutcome Run(const std::string& auth_request, const std::string& alert_request) {
        if (auto ended = Connect()) {
            return *ended;
        }
        if (auto ended = Secure()) {
            return Finish(*ended);
        }
        if (auto ended = Greet()) {
            return Finish(*ended);
        }
        if (auto ended = Authenticate(auth_request)) {
            return Finish(*ended);
        }
        // A check reaches this line only with approved credentials, since Authenticate ends a
        // check that got no answer; it then gives the success outcome without sending the alert.
        if (parameters_.check_only) {
            out_ << "Logon check passed; nothing was sent.\r\n";
            return Finish(SendOutcome::kBroadcastConfirmed);
        }
        return Finish(SendAlert(alert_request));
    }

  private:
    // Before a connection exists a failure ends the run here, without Finish.
    std::optional<SendOutcome> Connect() {
        const std::string& server = parameters_.server;
        const int port = parameters_.port;
        connection_ = TcpConnection::Create();
        if (!connection_) {
            out_ << "VORNA could not establish socket connection.\r\n";
            return SendOutcome::kConnectionFailed;
        }
        out_ << "Established socket...";
        const auto address = ResolveIPv4(server);
        if (!address) {
            connection_->Close();
            out_ << "Closing socket...\r\n";
            Diagnose(out_, err_, "cannot find the server \"" + server + "\": unknown host name");
            return SendOutcome::kConnectionFailed;
        }
        out_ << "Attempting connection to " << server << ':' << port << "\r\n\r\n";
        // A port outside 1..65535 would otherwise be cut to some other port.
        const bool port_valid = port > 0 && port <= 65535;
        // An out-of-range port becomes an invalid_argument error, reported like any failed
        // connect; without the check 70000 would be cast to 70000 - 65536 = 4464.
        const std::error_code error =
            port_valid ? connection_->Connect(*address, static_cast<std::uint16_t>(port),
                                              timings_.connect_timeout)
                       : std::make_error_code(std::errc::invalid_argument);
        if (error) {
            connection_->Close();
            Diagnose(out_, err_,
                     "cannot connect to " + server + ":" + std::to_string(port) + ": " +
                         error.message());
            out_ << "Connection attempt failed.\r\n\r\n\r\n";
            std::this_thread::sleep_for(timings_.closing_pause);
            return SendOutcome::kConnectionFailed;
        }
        out_ << "Connection Established to " << server << ':' << port << "     Ready.\r\n\r\n";
        return std::nullopt;
    }

    // The password and the alert go only to the server this sender trusts.
    std::optional<SendOutcome> Secure() {
        // SecureConnection's text is printed whether it succeeded or not; its failure, when set,
        // becomes the outcome that Run hands to Finish.
        const SecureResult secured =
            SecureConnection(*connection_, tls_, trust_, known_, parameters_.server,
                             parameters_.port, timings_.connect_timeout);
        out_ << secured.text << "\r\n";
        return secured.failure;
    }

    // The greeting, then one receive: whatever comes first is the welcome.
    std::optional<SendOutcome> Greet() {
        if (connection_->Send(protocol::kGreeting) < 0) {
            Lost("before the greeting");
            return SendOutcome::kConnectionFailed;
        }
        // The collector takes the first piece as the welcome; its bytes stay in answer_, so later
        // searches for the answer to the credentials include them.
        const Waited waited =
            ReceiveUntil(*connection_, timings_.receive_timeout, [this](const std::string& bytes) {
                answer_.Append(bytes);
                return true;
            });
        if (waited == Waited::kTimedOut) {
            out_ << "No answer from the VORNA Server within " << Describe(timings_.receive_timeout)
                 << ".\r\n";
            return SendOutcome::kTimedOut;
        }
        if (waited == Waited::kClosed) {
            Lost("before its welcome");
            return SendOutcome::kConnectionFailed;
        }
        return std::nullopt;
    }

    // Identity and credentials, then the answer to them for a while. No answer is no
    // reason to hold the alert back.
    std::optional<SendOutcome> Authenticate(const std::string& auth_request) {
        if (connection_->Send(protocol::kInitiatorIdentityLine) < 0 ||
            connection_->Send(auth_request) < 0) {
            Lost("before the authentication");
            return SendOutcome::kConnectionFailed;
        }
        // With the default timings this is 500 ms × 10 = 5000 ms, described as "5 seconds".
        const auto auth_wait = timings_.auth_poll_interval * timings_.auth_poll_count;
        const Waited waited =
            ReceiveUntil(*connection_, auth_wait, [this](const std::string& bytes) {
                answer_.Append(bytes);
                auth_ = answer_.Auth();
                return auth_ != kNoAnswer;
            });
        // auth_ is checked before how the wait ended, so an answer that arrived just before the
        // server closed the connection still counts.
        switch (auth_) {
            case kApproved:
                out_ << "Authentication successful.\r\n";
                return std::nullopt;
            case kDeclined:
                // The server has closed the connection: an alert sent now is lost, and
                // nothing may claim it was sent.
                out_ << "Failed to authenticate username/password with server.\r\n";
                Diagnose(out_, err_, "the server declined the username/password; nothing was sent");
                return SendOutcome::kCredentialsDeclined;
            case kNoAnswer:
                break;
        }
        if (waited == Waited::kClosed) {
            Lost("before answering the username/password");
            return SendOutcome::kConnectionFailed;
        }
        out_ << "No answer to the username/password from the server within " << Describe(auth_wait);
        // A check needs the answer, so it ends here; a send goes on and may still learn the answer
        // while waiting for the status.
        if (parameters_.check_only) {
            out_ << ".\r\n";
            return SendOutcome::kNoAuthenticationAnswer;
        }
        out_ << "; sending the alert anyway.\r\n";
        return std::nullopt;
    }

    SendOutcome SendAlert(const std::string& alert_request) {
        out_ << "Preparing VORNA alert message...";
        out_ << "sending alert message to server...\r\n";
        const long sent = connection_->Send(alert_request);
        if (sent < 0) {
            out_ << "\r\nThe alert message could not be sent to the VORNA Server.\r\n\r\n";
            // With no answer to the credentials yet, the failure is reported as that missing
            // answer rather than as a lost connection.
            return auth_ == kNoAnswer ? SendOutcome::kNoAuthenticationAnswer
                                      : SendOutcome::kConnectionFailed;
        }
        out_ << "\r\nMessage successfully sent to VORNA Server (" << sent << " bytes)\r\n\r\n";
        return AwaitStatus();
    }

    // The broadcast status; a late answer to the credentials may come first.
    SendOutcome AwaitStatus() {
        // Only bytes received after the alert was sent go into this text, and the status is read
        // from it alone, while answer_ keeps collecting everything for a late answer to the
        // credentials.
        ServerText after_alert;  // another alert's status may have reached us before ours
        std::optional<std::string> status;
        const Waited waited =
            ReceiveUntil(*connection_, timings_.receive_timeout, [&](const std::string& bytes) {
                answer_.Append(bytes);
                after_alert.Append(bytes);
                // A late answer is printed once, for the piece in which auth_ first leaves
                // kNoAnswer.
                if (auth_ == kNoAnswer) {
                    auth_ = answer_.Auth();
                    if (auth_ != kNoAnswer) {
                        out_ << (auth_ == kApproved
                                     ? "Authentication successful.\r\n"
                                     : "Failed to authenticate username/password with server.\r\n");
                    }
                }
                status = after_alert.Status();
                // The wait stops on a status or on a decline; an approval alone keeps waiting for
                // the status.
                return status || auth_ == kDeclined;
            });
        // A status found wins over every other state, even a decline that arrived in the same
        // piece.
        if (status) {
            out_ << "Server status: " << *status << "\r\n";
            return SendOutcome::kBroadcastConfirmed;
        }
        if (waited == Waited::kTimedOut) {
            out_ << "No broadcast status from the VORNA Server within "
                 << Describe(timings_.receive_timeout) << ".\r\n";
        } else if (auth_ != kDeclined) {
            Lost("without a broadcast status");
        }
        // Without a status: a decline gives kCredentialsDeclined, no answer at all gives
        // kNoAuthenticationAnswer, and an approval gives kTimedOut or kConnectionFailed by how the
        // wait ended; approved and then silent for the receive timeout gives kTimedOut.
        if (auth_ == kDeclined) {
            return SendOutcome::kCredentialsDeclined;
        }
        if (auth_ == kNoAnswer) {
            return SendOutcome::kNoAuthenticationAnswer;
        }
        return waited == Waited::kTimedOut ? SendOutcome::kTimedOut
                                           : SendOutcome::kConnectionFailed;
    }

    // Closes the connection, pauses, then prints the last line; every outcome but
    // kBroadcastConfirmed is shown with its exit code from ExitCode.
    SendOutcome Finish(SendOutcome outcome) {
        connection_->Close();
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
    }

    void Lost(const char* when) {
        out_ << "The VORNA Server closed the connection " << when << ".\r\n";
    }

    std::ostream& out_;
    std::ostream* err_;
    const ExchangeTimings& timings_;
    const ServerTrustSettings& trust_;
    KnownServers* known_;
    const AlertParameters& parameters_;
    // The context outlives the connection's TLS session.
    std::shared_ptr<asio::ssl::context> tls_;
    // Created in Connect; every later phase runs only after Connect succeeded, so it is set
    // whenever they use it.
    std::unique_ptr<TcpConnection> connection_;
    ServerText answer_;  // everything the server sent
    AuthResult auth_ = kNoAnswer;
};

}  // namespace

SendOutcome AlertSender::Send(const AlertParameters& parameters) {
    out_ << "\r\nServer: " << parameters.server << ':' << parameters.port << "\r\n";
    out_ << "Username: " << parameters.user_name << "\tPassword: " << Masked(parameters.password)
         << "\r\n";
    out_ << "Message: " << parameters.alert_message << "\r\n\r\n";

    // Nothing is escaped on the wire: a value holding a tag would be misread by the server.
    const auto auth_request = protocol::BuildAuthRequest(parameters.user_name, parameters.password);
    // Both requests are built before connecting, so a refused value ends the run with kUsageError
    // and no connection is made.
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
    // The Exchange holds references to this sender's members and to the parameters; it lives only
    // for this call, so they outlive it.
    return Exchange(out_, err_, timings_, trust_, known_, parameters)
        .Run(*auth_request, *alert_request);
}

}  // namespace vorna::sender
