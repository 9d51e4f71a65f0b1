#include "server/core/socket_information.hpp"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/post.hpp>

namespace vorna::server {

namespace {

// The protocol's receive block: at most 8,191 characters per block.
constexpr std::size_t kReceiveBlock = 8191;

}  // namespace

SocketInformation::SocketInformation(asio::ip::tcp::socket socket, ConnectionOwner& owner,
                                     std::size_t queue_limit)
    : socket_(std::move(socket)), owner_(owner), queue_limit_(queue_limit) {
    std::error_code ec;
    peer_ = socket_.remote_endpoint(ec);
    socket_id_ = socket_.native_handle();
    socket_.non_blocking(true, ec);
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

std::string SocketInformation::PeerAddress() const {
    // An IPv4 peer of the dual-stack listener reads as the IPv4 address it is: subnet
    // zones, the logon queue and the records compare dotted addresses.
    const asio::ip::address address = peer_.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

void SocketInformation::Start() {
    WaitReadable();
}

void SocketInformation::WaitReadable() {
    if (closed_ || read_waiting_ || holds_ > 0) {
        return;
    }
    read_waiting_ = true;
    socket_.async_wait(asio::socket_base::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                           self->read_waiting_ = false;
                           self->OnReadable(error);
                       });
}

void SocketInformation::OnReadable(const std::error_code& error) {
    if (closed_) {
        Finish();
        return;
    }
    if (error) {
        Close();
        return;
    }
    if (holds_ > 0) {
        return;  // ResumeReceiving waits again
    }
    std::string& buffer = owner_.ReceiveBuffer();
    buffer.resize(kReceiveBlock);
    std::error_code ec;
    std::size_t n = socket_.read_some(asio::buffer(buffer.data(), kReceiveBlock), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        WaitReadable();
        return;
    }
    if (ec || n == 0) {
        Close();
        return;
    }
    // TCP splits and joins messages: the framer holds an unfinished one until the rest
    // arrives and hands on each whole one by itself.
    framer_.Append(std::string_view(buffer.data(), n));
    DeliverMessages();
}

void SocketInformation::DeliverMessages() {
    auto self = shared_from_this();  // the owner may drop its reference while dispatching
    std::string& message = owner_.ReceiveBuffer();
    // After a last answer (a declined logon) nothing more from the peer is acted on.
    while (!closed_ && !close_after_flush_ && holds_ == 0) {
        switch (framer_.Next(message)) {
            case protocol::MessageFramer::Result::kMessage:
                owner_.OnBlock(*this, message);
                break;
            case protocol::MessageFramer::Result::kNeedMore:
                WaitReadable();
                return;
            case protocol::MessageFramer::Result::kOverflow:
                owner_.OnOverflow(*this, framer_.Bound());
                Close();
                return;
        }
    }
}

void SocketInformation::HoldReceiving() {
    ++holds_;
}

void SocketInformation::ResumeReceiving() {
    if (holds_ > 0 && --holds_ == 0 && !closed_) {
        // Messages that arrived with the held one come first.
        DeliverMessages();
    }
}

void SocketInformation::WhenDrained(std::size_t mark, std::function<void()> next) {
    if (closed_) {
        return;
    }
    drain_mark_ = mark;
    drained_ = std::move(next);
    PostDrained();
}

void SocketInformation::PostDrained() {
    if (!drained_ || drain_posted_ || queued_bytes_ > drain_mark_) {
        return;
    }
    // Never from inside a Send: the continuation sends itself.
    drain_posted_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->drain_posted_ = false;
        if (self->closed_ || !self->drained_ || self->queued_bytes_ > self->drain_mark_) {
            return;  // closed, or the queue grew again since: wait for the next write
        }
        auto next = std::move(self->drained_);
        self->drained_ = nullptr;
        next();
    });
}

long SocketInformation::Send(std::string_view text) {
    return Send(std::make_shared<const std::string>(text));
}

long SocketInformation::Send(SharedMessage message) {
    if (closed_ || close_after_flush_ || !message) {
        return -1;
    }
    const long length = static_cast<long>(message->size());
    if (message->empty()) {
        return 0;
    }
    std::size_t offset = 0;
    if (queued_bytes_ == 0 && !write_waiting_) {
        // The common case: nothing waits, so the kernel usually takes it all at once
        // and the message never enters the queue.
        std::error_code ec;
        offset = socket_.write_some(asio::buffer(*message), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            offset = 0;
        } else if (ec) {
            Close();
            return -1;
        }
        if (offset == message->size()) {
            return length;
        }
    }
    const std::size_t rest = message->size() - offset;
    // The limit counts what the queue really holds: a stream of tiny answers costs
    // far more memory than its text.
    const std::size_t cost = kEntryCost + message->size();
    if (queued_cost_ + cost > queue_limit_) {
        // A peer that stops reading must not hold memory or slow anyone else down.
        Close();
        return -1;
    }
    if (queue_head_ == queue_.size()) {
        head_offset_ = offset;
    }
    queued_bytes_ += rest;
    queued_cost_ += cost;
    queue_.push_back(std::move(message));
    if (!write_waiting_ && !Flush()) {
        Close();
        return -1;
    }
    return length;
}

bool SocketInformation::Flush() {
    while (queue_head_ < queue_.size()) {
        const std::string& head = *queue_[queue_head_];
        std::error_code ec;
        std::size_t n = socket_.write_some(
            asio::buffer(head.data() + head_offset_, head.size() - head_offset_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            if (queue_head_ >= 64 && queue_head_ * 2 >= queue_.size()) {
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(queue_head_));
                queue_head_ = 0;
            }
            WaitWritable();
            PostDrained();
            return true;
        }
        if (ec) {
            return false;
        }
        head_offset_ += n;
        queued_bytes_ -= n;
        if (head_offset_ == head.size()) {
            queued_cost_ -= kEntryCost + head.size();
            queue_[queue_head_].reset();
            ++queue_head_;
            head_offset_ = 0;
        }
    }
    queue_.clear();
    queue_head_ = 0;
    if (queue_.capacity() > 64) {
        queue_.shrink_to_fit();  // idle connections keep no leftover queue memory
    }
    PostDrained();
    if (close_after_flush_) {
        Close();
    }
    return true;
}

void SocketInformation::WaitWritable() {
    if (write_waiting_) {
        return;
    }
    write_waiting_ = true;
    socket_.async_wait(asio::socket_base::wait_write,
                       [self = shared_from_this()](const std::error_code& error) {
                           self->write_waiting_ = false;
                           self->OnWritable(error);
                       });
}

void SocketInformation::OnWritable(const std::error_code& error) {
    if (closed_) {
        Finish();
        return;
    }
    if (error || !Flush()) {
        Close();
    }
}

void SocketInformation::CloseAfterFlush() {
    if (closed_) {
        return;
    }
    close_after_flush_ = true;
    if (queued_bytes_ == 0 && !write_waiting_) {
        Close();
    }
}

void SocketInformation::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    std::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_both, ec);
    socket_.close(ec);  // pending waits complete with operation_aborted
    queue_.clear();
    queue_head_ = 0;
    head_offset_ = 0;
    queued_bytes_ = 0;
    queued_cost_ = 0;
    drained_ = nullptr;
    framer_.Clear();
    if (!read_waiting_ && !write_waiting_) {
        Finish();
    }
}

void SocketInformation::Finish() {
    if (finished_ || read_waiting_ || write_waiting_) {
        return;
    }
    finished_ = true;
    auto self = shared_from_this();
    owner_.OnClosed(*this);
}

}  // namespace vorna::server
