/*
 * Sends one e-mail through a blocking SMTP dialogue. Dialogue wraps one SmtpConnection: Connect
 * reads the greeting, Command sends a line and reads its reply, Write sends without reading, and
 * Expect reads the reply to what was written. Every failure goes through Stop, which traces the
 * step, shows an error notice in test mode and closes the connection, so SendAlertMail only has to
 * return the result. PrepareMailBody makes the body fit for the DATA phase.
 */
#include "server/delivery/alert_mail.hpp"

#include "server/delivery/smtp_connection.hpp"

namespace vorna::server {
namespace {

const platform::Notice kConnectFailed{
    "E-mail Error", "Connection to e-mail server failed.  Check your settings and try again.",
    platform::NoticeIcon::Error};
const platform::Notice kTestSent{"E-mail Information",
                                 "Connection to e-mail server succeeded!  Test e-mail sent.",
                                 platform::NoticeIcon::Information};

// Longest piece of a server's reply repeated in a notice or trace.
constexpr std::size_t kReplyQuote = 200;

// A settings text put into a command or header line ends at its first line break, so it
// cannot add lines of its own.
std::string_view OneLine(std::string_view text) {
    // For example "Alert\r\nBcc: x" becomes "Alert"; text without a line break is kept whole.
    return text.substr(0, text.find_first_of("\r\n"));
}

// Printable reply text for traces and notices.
std::string Quote(std::string_view reply) {
    // Control bytes below 0x20 and DEL become spaces, and only the first kReplyQuote bytes are
    // kept, so a reply cannot break a trace line or a notice.
    std::string out;
    for (char c : reply.substr(0, kReplyQuote)) {
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
    return out;
}

class Dialogue {
  public:
    Dialogue(DeliveryMode mode, platform::Notifier& notifier, const Trace& trace,
             std::chrono::milliseconds step_limit, std::stop_token stop)
        : mode_(mode),
          notifier_(notifier),
          trace_(trace),
          connection_(step_limit, std::move(stop)) {}

    MailResult Connect(const std::string& server_text) {
        trace_(kTraceBasic, "Connecting to ", server_text, " ...\n");
        // An address that does not parse is reported as a connection failure, through the same
        // trace and notice.
        const auto server = ParseMailServerAddress(server_text);
        std::error_code error = server ? connection_.Connect(*server)
                                       : std::make_error_code(std::errc::invalid_argument);
        if (error) {
            trace_(kTraceBasic, "Connection to ", server_text, " failed: ", error.message(), "\n");
            if (mode_ == DeliveryMode::Test) {
                notifier_.Show(kConnectFailed);
            }
            return MailResult::ConnectFailed;
        }
        // A connection counts as usable only once the server's greeting has been read and is not a
        // refusal.
        return Expect("greeting");
    }

    // Sends one command line (traced) and reads its reply.
    MailResult Command(std::string_view line) {
        // Every command line ends in CR LF; the last two characters are left out of the trace.
        trace_(kTraceBasic, line.substr(0, line.size() - 2), "\n");
        if (!connection_.Send(line)) {
            return Stop(MailResult::Broken, line, "the connection failed while sending");
        }
        return Expect(line);
    }

    // Sends bytes without waiting for a reply.
    MailResult Write(std::string_view bytes) {
        if (!connection_.Send(bytes)) {
            return Stop(MailResult::Broken, bytes, "the connection failed while sending");
        }
        return MailResult::Sent;
    }

    // Reads the reply to what was written last.
    MailResult Expect(std::string_view step) {
        // A missing reply (closed, silent past the step limit, stopped, or unreadable) gives
        // Broken; a 4xx or 5xx reply gives Refused.
        const auto reply = connection_.ReadReply();
        if (!reply) {
            return Stop(MailResult::Broken, step, "no reply");
        }
        trace_(kTraceAll, Quote(reply->text), "\n");
        if (reply->Refused()) {
            return Stop(MailResult::Refused, step, reply->text);
        }
        return MailResult::Sent;
    }

    // Only reached after the message was accepted; the reply to QUIT is not read.
    void Quit() {
        trace_(kTraceBasic, "QUIT\n");
        connection_.Send("QUIT\n");
        connection_.Close();
    }

  private:
    MailResult Stop(MailResult result, std::string_view step, std::string_view why) {
        const std::string what = Quote(OneLine(step));
        trace_(kTraceBasic, "E-mail stopped at \"", what, "\": ", Quote(why), "\n");
        if (mode_ == DeliveryMode::Test) {
            notifier_.Show({"E-mail Error",
                            "The e-mail server did not accept \"" + what + "\": " + Quote(why),
                            platform::NoticeIcon::Error});
        }
        connection_.Close();
        return result;
    }

    DeliveryMode mode_;
    platform::Notifier& notifier_;
    const Trace& trace_;
    SmtpConnection connection_;
};

}  // namespace

// Example: "a\n.b\r\n." becomes "a\r\n..b\r\n..". The reserve allows one extra byte per sixteen
// input bytes, plus two.
std::string PrepareMailBody(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF are each one line end.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
            line_start = true;
            continue;
        }
        // Only a dot at the start of a line is doubled; dots elsewhere pass unchanged.
        if (line_start && c == '.') {
            out += '.';
        }
        out += c;
        line_start = false;
    }
    return out;
}

MailResult SendAlertMail(DeliveryMode mode, std::string_view address,
                         const vorna::SmtpSettings& smtp, std::string_view body,
                         platform::Notifier& notifier, const Trace& trace,
                         std::chrono::milliseconds step_limit, std::stop_token stop) {
    // The address comes from a database row: it must not add lines or close the
    // angle brackets of the command.
    if (address.empty() || address.find_first_of("\r\n<>") != std::string_view::npos) {
        trace(kTraceBasic, "Skipping the unusable address \"", Quote(address), "\"\n");
        return MailResult::BadAddress;
    }
    const std::string recipient(address);
    const std::string from(OneLine(smtp.from_address));

    Dialogue dialogue(mode, notifier, trace, step_limit, std::move(stop));
    MailResult result = dialogue.Connect(smtp.server_address);
    if (result != MailResult::Sent) {
        return result;
    }
    // The four commands go in order, and each reply is checked before the next. DATA must be
    // accepted before any header is written.
    for (const std::string& line : {std::string("HELO THERE\r\n"), "MAIL FROM: <" + from + ">\r\n",
                                    "RCPT TO: <" + recipient + ">\r\n", std::string("DATA\r\n")}) {
        if ((result = dialogue.Command(line)) != MailResult::Sent) {
            return result;
        }
    }

    // The Subject line ends with an empty line, which separates the headers from the body.
    const std::string headers[] = {
        "Priority: Urgent\r\nImportance: high\r\n",
        "From: " + from + "\r\n",
        "To: Undisclosed Recipients\r\n",
        "Subject: " + std::string(OneLine(smtp.subject_line)) + "\r\n\r\n",
    };
    for (const std::string& header : headers) {
        trace(kTraceBasic, header);
        if ((result = dialogue.Write(header)) != MailResult::Sent) {
            return result;
        }
    }
    // The body is followed by the CR LF "." CR LF that ends the DATA phase. Headers and body get
    // only the one reply that is read after it.
    const std::string content =
        PrepareMailBody(mode == DeliveryMode::Test ? kTestMailBody : body) + "\r\n.\r\n";
    trace(kTraceBasic, content);
    if ((result = dialogue.Write(content)) != MailResult::Sent ||
        (result = dialogue.Expect("the message")) != MailResult::Sent) {
        return result;
    }
    dialogue.Quit();
    if (mode == DeliveryMode::Test) {
        notifier.Show(kTestSent);
    }
    return MailResult::Sent;
}

}  // namespace vorna::server
