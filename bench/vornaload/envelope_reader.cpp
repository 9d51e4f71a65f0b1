/*
 * Holds unconsumed bytes in buffer_ between receives; each Next hands out at most one complete
 * envelope and trims bytes that cannot belong to one.
 */
#include "envelope_reader.hpp"

#include "common/protocol_tags.hpp"

namespace vorna::bench::load {

namespace proto = vorna::protocol;

bool EnvelopeReader::Next(std::string& message) {
    const auto open = buffer_.find(proto::kEnvelopeOpen);
    if (open == std::string::npos) {
        // Keep what could be the start of an opening tag split across receives.
        const std::size_t keep = proto::kEnvelopeOpen.size() - 1;
        if (buffer_.size() > keep) {
            buffer_.erase(0, buffer_.size() - keep);
        }
        return false;
    }
    const auto close = buffer_.find(proto::kEnvelopeClose, open + proto::kEnvelopeOpen.size());
    if (close == std::string::npos) {
        // Bytes before the opening tag are dropped; a partial message past the bound is discarded
        // whole.
        buffer_.erase(0, open);
        if (buffer_.size() > bound_) {
            buffer_.clear();
        }
        return false;
    }
    const std::size_t end = close + proto::kEnvelopeClose.size();
    message.assign(buffer_, open, end - open);
    buffer_.erase(0, end);
    return true;
}

}  // namespace vorna::bench::load
