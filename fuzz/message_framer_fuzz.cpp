// Feeds arbitrary byte streams, cut into arbitrary receives, to the server's and the
// clients' framers and checks what comes out: every message is one whole form (starts
// with an opener, ends with its closer), within the bound, and cutting the same stream
// at different places never changes which messages come out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"

namespace {

using vorna::fuzz::Check;
using vorna::protocol::MessageFramer;

struct Outcome {
    std::vector<std::string> messages;
    bool overflowed = false;
};

Outcome Run(MessageFramer framer, const std::vector<std::string_view>& receives) {
    Outcome outcome;
    std::string message;
    for (const auto receive : receives) {
        framer.Append(receive);
        for (;;) {
            const auto result = framer.Next(message);
            if (result == MessageFramer::Result::kNeedMore) {
                break;
            }
            if (result == MessageFramer::Result::kOverflow) {
                outcome.overflowed = true;
                continue;
            }
            Check(!message.empty() && message.size() <= framer.Bound());
            outcome.messages.push_back(message);
        }
        // What is held for later never grows past the bound and an opener.
        Check(framer.Pending() <= framer.Bound() + receive.size());
    }
    return outcome;
}

bool IsForm(std::string_view message, bool server) {
    using namespace vorna::protocol;
    struct Form {
        std::string_view open, close;
    };
    const std::vector<Form> forms = server ? std::vector<Form>{{kGreeting, {}},
                                                               {kEnvelopeOpen, kEnvelopeClose},
                                                               {"<STATUS>", "</STATUS>"},
                                                               {kBroadcastOpen, kEndMarker},
                                                               {kBalloonOpen, kEndMarker},
                                                               {kTestOpen, kEndMarker}}
                                           : std::vector<Form>{{kEnvelopeOpen, kEnvelopeClose},
                                                               {kWelcome, {}},
                                                               {kDomainAuthenticationNotice, {}}};
    for (const auto& form : forms) {
        if (!message.starts_with(form.open)) {
            continue;
        }
        if (form.close.empty() ? message == form.open
                               : message.ends_with(form.close) &&
                                     message.size() >= form.open.size() + form.close.size() &&
                                     message.find(form.close, form.open.size()) ==
                                         message.size() - form.close.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = vorna::fuzz::AsText(data, size);
    if (input.size() > 4 * vorna::protocol::kClientReceiveBuffer) {
        return 0;
    }
    // NUL bytes mark where TCP cut the stream; the stream itself is what lies between.
    const auto receives = vorna::fuzz::SplitPieces(input);
    std::string stream;
    for (const auto receive : receives) {
        stream += receive;
    }
    // The same stream in one receive, and one byte per receive.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        bytes.push_back(std::string_view(stream).substr(i, 1));
    }
    for (const bool server : {true, false}) {
        const auto make = [server] {
            return server ? MessageFramer::ForServer() : MessageFramer::ForClient();
        };
        const Outcome cut = Run(make(), receives);
        const Outcome whole = Run(make(), {stream});
        for (const auto& message : cut.messages) {
            Check(IsForm(message, server));
        }
        // A message over the bound is dropped however it arrives; otherwise the cuts
        // change nothing.
        if (!cut.overflowed && !whole.overflowed) {
            Check(cut.messages == whole.messages);
            if (stream.size() <= 4096) {
                const Outcome single = Run(make(), bytes);
                Check(single.overflowed || single.messages == whole.messages);
            }
        }
    }
    return 0;
}
