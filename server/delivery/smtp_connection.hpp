// One blocking SMTP client connection with a time limit on every step, for the e-mail
// broadcast's worker. A server that stops answering ends the dialogue instead of
// holding the worker for ever.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

namespace vorna::server {

inline constexpr std::uint16_t kDefaultSmtpPort = 25;

struct MailServerAddress {
    std::string host;
    std::uint16_t port = kDefaultSmtpPort;
};

// "Server Address": a host name or dotted address, optionally followed by ":port".
// nullopt for an empty host or a port that is not a number from 1 to 65535.
std::optional<MailServerAddress> ParseMailServerAddress(std::string_view text);

struct SmtpReply {
    int code = 0;      // the three-digit reply code
    std::string text;  // every line of the reply, line ends removed, joined by " "
    bool Refused() const { return code >= 400; }
};

class SmtpConnection {
  public:
    // A stop request ends the step under way within a fraction of a second (the step
    // then fails as if the limit had passed).
    explicit SmtpConnection(std::chrono::milliseconds step_limit, std::stop_token stop = {});

    // Resolves the host and connects to the first address that answers.
    std::error_code Connect(const MailServerAddress& server);
    // One whole (possibly multi-line) reply; nullopt when the server closed, went
    // silent past the limit, or sent something that is not a reply.
    std::optional<SmtpReply> ReadReply();
    // Writes all the bytes; false on failure or past the limit.
    bool Send(std::string_view bytes);
    void Close();

  private:
    // Runs the loop until the started operation finished or the limit passed; false
    // (the operation cancelled) when the limit passed.
    bool RunStep(const bool& done, const std::function<void()>& cancel);
    std::optional<std::string> ReadLine();

    std::chrono::milliseconds step_limit_;
    std::stop_token stop_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string input_;
};

}  // namespace vorna::server
