// One peer connection: its socket, who the peer is, and its outbound queue.
// Lives on the server's event loop thread; nothing here is touched from elsewhere.
#pragma once

#include "protocol/message_framer.hpp"
#include "server/secure/tls_session.hpp"

#include <asio/io_context.hpp>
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

// A socket bound to the event loop's own executor type: smaller than a socket with the
// type-erased executor, and so is every wait pending on it (one per idle connection).
using ServerSocket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

// What a connection may speak. The first byte a peer sends tells a TLS ClientHello
// (a handshake record, 0x16) from the plaintext greeting.
struct TransportPolicy {
    SSL_CTX* tls = nullptr;  // TLS offered when set
    bool allow_plaintext = true;
};

class SocketInformation;

// What a connection reports to whoever owns it (the listener).
class ConnectionOwner {
  public:
    virtual ~ConnectionOwner() = default;
    // One whole received message, valid only during the call.
    virtual void OnBlock(SocketInformation& connection, std::string_view block) = 0;
    // An unfinished message passed the block bound; the connection is dropped after this.
    virtual void OnOverflow(SocketInformation& /*connection*/, std::size_t /*bytes*/) {}
    // The connection is dropped for how it spoke: plaintext where only TLS is served, or
    // a failed handshake.
    virtual void OnTransportRefused(SocketInformation& /*connection*/, std::string_view /*why*/) {}
    // The connection has ended (peer closed, error, dropped or closed by us); called once.
    virtual void OnClosed(SocketInformation& connection) = 0;
    // The shared receive buffer all connections read into, one at a time.
    virtual std::string& ReceiveBuffer() = 0;
};

class SocketInformation : public std::enable_shared_from_this<SocketInformation> {
  public:
    // Peers that stop reading are dropped once this many bytes wait for them.
    static constexpr std::size_t kDefaultQueueLimit = 16 * 1024 * 1024;

    // Without a policy the connection speaks plaintext.
    SocketInformation(ServerSocket socket, ConnectionOwner& owner,
                      std::size_t queue_limit = kDefaultQueueLimit,
                      const TransportPolicy* transport = nullptr);
    // A socket made elsewhere; it must belong to an io_context.
    SocketInformation(asio::ip::tcp::socket socket, ConnectionOwner& owner,
                      std::size_t queue_limit = kDefaultQueueLimit,
                      const TransportPolicy* transport = nullptr);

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

    // True once the peer's first bytes chose TLS.
    bool Secure() const { return tls_ != nullptr; }
    // The key the peer presented over TLS (an enrolled agent's); empty when none.
    std::string PeerKeyFingerprint() const;

    asio::ip::tcp::endpoint Peer() const { return {asio::ip::address(peer_address_), peer_port_}; }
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
    enum class Transport : unsigned char { kUnknown, kPlain, kTls };
    // The one place that knows TLS from plaintext: the same shared bytes go to either.
    std::size_t ReadSome(char* data, std::size_t size, std::error_code& ec);
    std::size_t WriteSome(const char* data, std::size_t size, std::error_code& ec);
    // Peeks at the first byte; false when the connection was dropped.
    bool ChooseTransport();
    bool CanWrite() const;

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

    ServerSocket socket_;
    ConnectionOwner& owner_;
    const TransportPolicy* transport_policy_;
    std::unique_ptr<secure::TlsSession> tls_;  // only for TLS peers
    // The peer as two small fields, not a whole endpoint: one record per connection.
    // IPv4 peers are kept mapped into IPv6, as the dual-stack listener sees them.
    asio::ip::address_v6 peer_address_ =
        asio::ip::make_address_v6(asio::ip::v4_mapped, asio::ip::address_v4());
    int socket_id_ = -1;

    // Messages before queue_head_ are written; the slots are reclaimed as the head moves
    // on, so a peer that reads slowly but never quite catches up holds no dead slots.
    std::vector<SharedMessage> queue_;
    // 32 bits each: the queue never holds more than its limit, itself 32 bits.
    std::uint32_t queue_head_ = 0;    // first message not fully written
    std::uint32_t head_offset_ = 0;   // bytes of it already written
    std::uint32_t queued_bytes_ = 0;  // bytes not yet written
    std::uint32_t queued_cost_ = 0;   // memory of the entries not yet written
    protocol::MessageFramer framer_ = protocol::MessageFramer::ForServer();
    // Held only while a background sender waits: idle connections pay a pointer.
    struct Drained {
        std::size_t mark;
        std::function<void()> next;
    };
    std::unique_ptr<Drained> drained_;
    // Small fields together: no padding between them.
    std::uint32_t queue_limit_;
    int holds_ = 0;
    std::uint16_t peer_port_ = 0;
    bool drain_posted_ = false;
    Transport transport_ = Transport::kUnknown;
    // TLS may need the other direction first (a handshake message, a key update).
    bool read_wants_write_ = false;
    bool write_wants_read_ = false;
    bool write_waiting_ = false;
    bool read_waiting_ = false;
    bool close_after_flush_ = false;
    bool closed_ = false;
    bool finished_ = false;
};

}  // namespace vorna::server
