// Cuts whole messages out of a TCP byte stream. TCP may hand a receiver part of a message
// or several at once; every receiver (server, agent, console, load generator) feeds its
// receives in here and acts on each complete message by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::protocol {

// One message form: it starts with `open` and ends after the first `close` that follows
// it. An empty `close` makes `open` a message by itself (a fixed literal).
struct FrameRule {
    std::string_view open;
    std::string_view close;
};

class MessageFramer {
  public:
    enum class Result {
        kMessage,   // `message` holds the next complete message
        kNeedMore,  // nothing complete yet: feed the next receive
        kOverflow,  // a message passed the bound; it was dropped up to the next opener
    };

    // `bound`: the longest message accepted, in bytes.
    MessageFramer(std::vector<FrameRule> rules, std::size_t bound);

    // What the server receives: the greeting, enveloped messages (identity lines,
    // registrations, AUTH requests, directory commands, acknowledgements), bare
    // acknowledgements and alert requests, which end at the end marker. Bound: one
    // server block.
    static MessageFramer ForServer();
    // What agents and consoles receive: enveloped messages, and the welcome and the
    // domain notice, which come without an envelope. Bound: the largest message the
    // server builds (a wrapped alert).
    static MessageFramer ForClient();

    void Append(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete message, in arrival order. Bytes between messages (tickles, line
    // ends, noise) are skipped and counted in SkippedBytes().
    Result Next(std::string& message);

    // Bytes held for a message that is not complete yet.
    std::size_t Pending() const { return buffer_.size() - start_; }
    std::size_t SkippedBytes() const { return skipped_; }
    std::size_t Bound() const { return bound_; }
    void Clear();

  private:
    struct Start {
        std::size_t position;
        const FrameRule* rule;
    };
    Start EarliestStart() const;
    void Skip(std::size_t count);
    void Compact();
    Result DropOversized();

    // Shared by every copy: a server keeps one framer per connection.
    std::shared_ptr<const std::vector<FrameRule>> rules_;
    // 32 bits are plenty for a message bound; a server keeps a framer per connection.
    std::uint32_t bound_;
    std::uint32_t longest_open_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;  // bytes before this were handed out or skipped
    // The form of a message whose end has not arrived, and where (relative to its start)
    // to resume looking for that end.
    const FrameRule* pending_rule_ = nullptr;
    std::size_t close_from_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace vorna::protocol
