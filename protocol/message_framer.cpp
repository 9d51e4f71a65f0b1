#include "protocol/message_framer.hpp"

#include <algorithm>

#include "protocol/protocol_tags.hpp"

namespace vorna::protocol {

MessageFramer::MessageFramer(std::vector<FrameRule> rules, std::size_t bound)
    : rules_(std::make_shared<const std::vector<FrameRule>>(std::move(rules))),
      bound_(static_cast<std::uint32_t>(std::min<std::size_t>(bound, UINT32_MAX))) {
    for (const auto& rule : *rules_) {
        longest_open_ = std::max(longest_open_, static_cast<std::uint32_t>(rule.open.size()));
    }
}

MessageFramer MessageFramer::ForServer() {
    // Copies share the one table of forms.
    static const MessageFramer prototype({{kGreeting, {}},
                                          {kEnvelopeOpen, kEnvelopeClose},
                                          {"<STATUS>", "</STATUS>"},
                                          {kBroadcastOpen, kEndMarker},
                                          {kBalloonOpen, kEndMarker},
                                          {kTestOpen, kEndMarker}},
                                         kServerBlockMax);
    return prototype;
}

MessageFramer MessageFramer::ForClient() {
    static const MessageFramer prototype(
        {{kEnvelopeOpen, kEnvelopeClose}, {kWelcome, {}}, {kDomainAuthenticationNotice, {}}},
        kWrappedAlertMax);
    return prototype;
}

void MessageFramer::Clear() {
    // Gives the memory back: a server holds one framer per connection, most of them idle.
    std::string().swap(buffer_);
    start_ = 0;
    pending_rule_ = nullptr;
    close_from_ = 0;
}

MessageFramer::Start MessageFramer::EarliestStart() const {
    Start best{std::string::npos, nullptr};
    for (const auto& rule : *rules_) {
        const auto at = buffer_.find(rule.open, start_);
        // Equal starts: the longer opener is the more specific form.
        if (at < best.position || (at == best.position && at != std::string::npos &&
                                   rule.open.size() > best.rule->open.size())) {
            best = {at, &rule};
        }
    }
    return best;
}

void MessageFramer::Skip(std::size_t count) {
    start_ += count;
    skipped_ += count;
}

void MessageFramer::Compact() {
    // Erasing from the front once per call keeps many small messages in one receive linear.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

MessageFramer::Result MessageFramer::DropOversized() {
    // The next message may have begun inside the dropped one (its sender gave up on the
    // first): scanning starts again at the next opener after the dropped one's start.
    pending_rule_ = nullptr;
    close_from_ = 0;
    std::size_t next = std::string::npos;
    for (const auto& rule : *rules_) {
        next = std::min(next, buffer_.find(rule.open, start_ + 1));
    }
    if (next == std::string::npos) {
        // Keep only what could be the head of an opener cut by TCP.
        const std::size_t keep = std::min<std::size_t>(Pending(), longest_open_ - 1);
        Skip(Pending() - keep);
    } else {
        Skip(next - start_);
    }
    Compact();
    return Result::kOverflow;
}

MessageFramer::Result MessageFramer::Next(std::string& message) {
    // A message already begun keeps its form; its end is looked for only in new bytes,
    // so a peer that trickles one byte per receive costs linear time.
    const Start begin = pending_rule_ != nullptr ? Start{start_, pending_rule_} : EarliestStart();
    if (begin.rule == nullptr) {
        // Nothing starts here; keep only what could be the head of an opener cut by TCP.
        const std::size_t pending = Pending();
        const std::size_t keep = std::min<std::size_t>(pending, longest_open_ - 1);
        Skip(pending - keep);
        Compact();
        buffer_.shrink_to_fit();  // a few bytes at most: idle framers hold no receive's worth
        return Result::kNeedMore;
    }
    Skip(begin.position - start_);
    const FrameRule& rule = *begin.rule;
    std::size_t end = start_ + rule.open.size();
    if (!rule.close.empty()) {
        const auto close = buffer_.find(rule.close, std::max(end, start_ + close_from_));
        if (close == std::string::npos) {
            if (Pending() > bound_) {
                return DropOversized();
            }
            Compact();
            pending_rule_ = &rule;
            // The close may straddle this receive and the next one.
            close_from_ =
                buffer_.size() >= rule.close.size() ? buffer_.size() - rule.close.size() + 1 : 0;
            return Result::kNeedMore;
        }
        end = close + rule.close.size();
    }
    pending_rule_ = nullptr;
    close_from_ = 0;
    if (end - start_ > bound_) {
        return DropOversized();
    }
    message.assign(buffer_, start_, end - start_);
    start_ = end;
    if (start_ == buffer_.size()) {
        Clear();
    }
    return Result::kMessage;
}

}  // namespace vorna::protocol
