/*
 * Drives a blocking SMTP client over an asynchronous socket. Each step (resolve, connect, write,
 * read one line) starts an asio operation whose handler sets a local done flag, and RunStep runs
 * the private io_context until that flag is set, the step limit passes or a stop is requested.
 * Lines are read up to LF into input_, which keeps any bytes received past the line for the next
 * read. ReadReply joins continuation lines that share one code. ParseMailServerAddress turns
 * "host[:port]" text into the address Connect takes.
 */
#include "server/delivery/smtp_connection.hpp"

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cctype>

namespace vorna::server {
namespace {

// A reply longer than this is not from a mail server worth waiting for.
constexpr std::size_t kReplyLimit = 64 * 1024;
// How often a waiting step looks for a stop request.
constexpr std::chrono::milliseconds kStopSlice{50};

// True only for non-empty text made of ASCII decimal digits; the cast to unsigned char keeps
// isdigit defined for bytes above 127.
bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Splits at the last colon only when it is the only one, so "host:587" gives port 587 while "::1"
// stays a host with the default port 25.
std::optional<MailServerAddress> ParseMailServerAddress(std::string_view text) {
    MailServerAddress server;
    const std::size_t colon = text.rfind(':');
    // More than one colon is an IPv6 literal without a port.
    if (colon != std::string_view::npos && text.find(':') == colon) {
        const std::string_view port = text.substr(colon + 1);
        // The five-digit cap keeps stoul from overflowing or throwing; "99999" still passes here
        // and is refused by the range check. A trailing colon leaves an empty port, which
        // AllDigits refuses, so "host:" fails rather than taking port 25.
        if (!AllDigits(port) || port.size() > 5) {
            return std::nullopt;
        }
        const unsigned long value = std::stoul(std::string(port));
        if (value == 0 || value > 65535) {
            return std::nullopt;
        }
        server.port = static_cast<std::uint16_t>(value);
        text = text.substr(0, colon);
    }
    // Catches ":25" as well as empty input.
    if (text.empty()) {
        return std::nullopt;
    }
    server.host = std::string(text);
    return server;
}

SmtpConnection::SmtpConnection(std::chrono::milliseconds step_limit, std::stop_token stop)
    : step_limit_(step_limit), stop_(std::move(stop)), socket_(io_) {}

// done is read by reference because the handler sets it on this same thread, inside io_.run_for.
bool SmtpConnection::RunStep(const bool& done, const std::function<void()>& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + step_limit_;
    // In slices, so that a stop request is seen soon.
    while (!done && !stop_.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        // run_for leaves the context stopped once it runs out of work, and later runs would return
        // at once without this restart.
        io_.restart();
        // Each slice is at most 50 ms or whatever is left of the limit, so with a 30 s limit a
        // stop request is noticed within about 50 ms.
        io_.run_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kStopSlice));
    }
    if (done) {
        return true;
    }
    // Past the limit: cancelling ends the pending operation, whose handler then runs.
    cancel();
    // Running until the context is out of work lets the cancelled handler finish while the
    // caller's captured locals (done, result, buffers) still exist.
    io_.restart();
    io_.run();
    return false;
}

// Two steps share result and done, and each gets its own full step limit: resolution first, then
// async_connect tries the resolved endpoints in turn.
std::error_code SmtpConnection::Connect(const MailServerAddress& server) {
    asio::ip::tcp::resolver resolver(io_);
    bool done = false;
    std::error_code result;
    asio::ip::tcp::resolver::results_type endpoints;
    resolver.async_resolve(server.host, std::to_string(server.port),
                           [&](const std::error_code& error, auto found) {
                               result = error;
                               endpoints = std::move(found);
                               done = true;
                           });
    if (!RunStep(done, [&] { resolver.cancel(); })) {
        return std::make_error_code(std::errc::timed_out);
    }
    if (result) {
        return result;
    }
    // Without this reset the second RunStep would return at once as finished.
    done = false;
    asio::async_connect(socket_, endpoints, [&](const std::error_code& error, const auto&) {
        result = error;
        done = true;
    });
    // A connect that hangs is ended by closing the socket, which completes async_connect with an
    // error.
    if (!RunStep(done, [this] { Close(); })) {
        return std::make_error_code(std::errc::timed_out);
    }
    return result;
}

std::optional<std::string> SmtpConnection::ReadLine() {
    bool done = false;
    std::error_code result;
    std::size_t length = 0;
    // With kReplyLimit as the buffer's maximum, the read fails when 64 KiB arrive without a
    // newline.
    asio::async_read_until(socket_, asio::dynamic_buffer(input_, kReplyLimit), '\n',
                           [&](const std::error_code& error, std::size_t n) {
                               result = error;
                               length = n;
                               done = true;
                           });
    // Any error, including the server closing mid-line, gives nullopt without looking at the
    // bytes.
    if (!RunStep(done, [this] { Close(); }) || result) {
        return std::nullopt;
    }
    // length counts through the '\n', so the line and its end leave input_ together; then CR LF
    // and any further trailing CRs are stripped.
    std::string line = input_.substr(0, length);
    input_.erase(0, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Every line must start with three digits and carry the first line's code: "250-a", "250-b", "250
// c" give code 250 and text "250-a 250-b 250 c".
std::optional<SmtpReply> SmtpConnection::ReadReply() {
    SmtpReply reply;
    std::size_t total = 0;
    for (;;) {
        std::optional<std::string> line = ReadLine();
        if (!line || line->size() < 3 || !AllDigits(std::string_view(*line).substr(0, 3))) {
            return std::nullopt;
        }
        // Counts stripped line lengths, so a server sending endless continuation lines is cut off
        // once they pass 64 KiB in all.
        total += line->size();
        if (total > kReplyLimit) {
            return std::nullopt;
        }
        const int code = std::stoi(line->substr(0, 3));
        if (reply.code != 0 && code != reply.code) {
            return std::nullopt;
        }
        reply.code = code;
        if (!reply.text.empty()) {
            reply.text += ' ';
        }
        reply.text += *line;
        // "250-..." continues the reply; "250 ..." or a bare "250" ends it.
        if (line->size() == 3 || (*line)[3] != '-') {
            return reply;
        }
    }
}

// RunStep waits for the handler even after a timeout, so the caller's bytes are no longer in use
// once this returns.
bool SmtpConnection::Send(std::string_view bytes) {
    bool done = false;
    std::error_code result;
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                      [&](const std::error_code& error, std::size_t) {
                          result = error;
                          done = true;
                      });
    return RunStep(done, [this] { Close(); }) && !result;
}

// Errors are ignored, so Close works on a socket that never connected or is closed already.
void SmtpConnection::Close() {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

}  // namespace vorna::server
