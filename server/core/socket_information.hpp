// One peer connection: its socket, who the peer is, and its outbound queue.
// Lives on the server's event loop thread; nothing here is touched from elsewhere.
#pragma once

#include "common/message_framer.hpp"

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server {

// What the server knows a connection to be.
enum class ConnectionKind : int {
    Unidentified = 0,  // clients, and consoles before approval
    Manager = 1,       // an approved console
    Initiator = 2,     // identified as a command-line sender
};

using SharedMessage = std::shared_ptr<const std::string>;

class SocketInformation;

// What a connection reports to whoever owns it (the listener).
class ConnectionOwner {
  public:
    virtual ~ConnectionOwner() = default;
    // One whole received message, valid only during the call.
    virtual void OnBlock(SocketInformation& connection, std::string_view block) = 0;
    // An unfinished message passed the block bound; the connection is dropped after this.
    virtual void OnOverflow(SocketInformation& /*connection*/, std::size_t /*bytes*/) {}
    // The connection has ended (peer closed, error, dropped or closed by us); called once.
    virtual void OnClosed(SocketInformation& connection) = 0;
    // The shared receive buffer all connections read into, one at a time.
    virtual std::string& ReceiveBuffer() = 0;
};

class SocketInformation : public std::enable_shared_from_this<SocketInformation> {
  public:
    // Peers that stop reading are dropped once this many bytes wait for them.
    static constexpr std::size_t kDefaultQueueLimit = 16 * 1024 * 1024;

    SocketInformation(asio::ip::tcp::socket socket, ConnectionOwner& owner,
                      std::size_t queue_limit = kDefaultQueueLimit);

    void Start();

    // Queues a message; what the kernel takes at once is written at once. Returns the
    // message length, or -1 when the connection is closed or has just been dropped for
    // a full queue.
    long Send(SharedMessage message);
    long Send(std::string_view text);

    // Closes at once; pending output is discarded.
    void Close();
    // Closes once everything queued so far has been written.
    void CloseAfterFlush();
    bool IsOpen() const { return !closed_; }

    // While held, no further message is handed on, whether already received or not
    // (used while an authentication runs).
    void HoldReceiving();
    void ResumeReceiving();

    // Calls `next` on a later loop turn, once no more than `mark` bytes wait in the
    // queue: background senders (the directory stream) go on only as the peer reads.
    // A later call replaces one that has not run yet; closing drops it.
    void WhenDrained(std::size_t mark, std::function<void()> next);

    // Identity and state, in the record's fields.
    ConnectionKind kind = ConnectionKind::Unidentified;
    bool approved = false;  // an AUTH request of this connection was approved
    // Tells connections apart over the server's whole run (sockets and addresses are
    // reused); set by the listener.
    std::uint64_t serial = 0;
    std::string computer_name;
    std::string guid;
    std::string user_name;
    // The user name of this connection's latest AUTH request (the approved one on an
    // approved connection), for the audit trail.
    std::string logon_user;
    std::string os_version;
    std::string client_version;

    const asio::ip::tcp::endpoint& Peer() const { return peer_; }
    std::string PeerAddress() const;  // dotted text
    int SocketId() const { return socket_id_; }
    // Payload bytes not yet written.
    std::size_t QueuedBytes() const { return queued_bytes_; }
    // What the queue costs in memory, as counted against the limit.
    std::size_t QueuedCost() const { return queued_cost_; }
    // Memory a queued message costs beyond its text: the shared buffer's control block
    // and string, the queue slot.
    static constexpr std::size_t kEntryCost = 128;

  private:
    void WaitReadable();
    void OnReadable(const std::error_code& error);
    // Hands on the whole messages received so far, as long as nothing holds them.
    void DeliverMessages();
    void PostDrained();
    void WaitWritable();
    void OnWritable(const std::error_code& error);
    // Writes as much of the queue as the socket takes now; false when the socket failed.
    bool Flush();
    void Finish();

    asio::ip::tcp::socket socket_;
    ConnectionOwner& owner_;
    asio::ip::tcp::endpoint peer_;
    int socket_id_ = -1;
    std::size_t queue_limit_;

    // Messages before queue_head_ are written; the slots are reclaimed as the head moves
    // on, so a peer that reads slowly but never quite catches up holds no dead slots.
    std::vector<SharedMessage> queue_;
    std::size_t queue_head_ = 0;    // first message not fully written
    std::size_t head_offset_ = 0;   // bytes of it already written
    std::size_t queued_bytes_ = 0;  // bytes not yet written
    std::size_t queued_cost_ = 0;   // memory of the entries not yet written
    protocol::MessageFramer framer_ = protocol::MessageFramer::ForServer();
    std::size_t drain_mark_ = 0;
    std::function<void()> drained_;
    bool drain_posted_ = false;
    bool write_waiting_ = false;
    bool read_waiting_ = false;
    int holds_ = 0;
    bool close_after_flush_ = false;
    bool closed_ = false;
    bool finished_ = false;
};

}  // namespace vorna::server
