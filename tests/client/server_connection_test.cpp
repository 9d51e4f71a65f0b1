// The connection library against a scripted server on loopback: what goes out first,
// messages cut out of split and joined receives, a flood held in the socket, retries
// with their status texts, and the logon answer.
#include "client/connection/server_connection.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "client/connection/connection_status.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "tests/client/loopback_listener.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/read_by_peer.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::client {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;
using test::Eventually;
using test::SendAll;

constexpr std::string_view kRegistration =
    "<VORNA><ClientVersion>2.9</ClientVersion><GUID>g</GUID></VORNA>\r\n";

// What the connection hands on, collected for the test.
class Received {
  public:
    void Add(const std::string& message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return messages_.size() >= count; });
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
};

class ServerConnectionTest : public ::testing::Test {
  protected:
    std::unique_ptr<ServerConnection> Connect(std::uint16_t port, ConnectionOptions options = {},
                                              DispatchHooks hooks = {}) {
        options.server_name = "127.0.0.1";
        options.server_port = port;
        if (!hooks.on_message) {
            hooks.on_message = [this](const std::string& m) { received_.Add(m); };
        }
        auto connection = std::make_unique<ServerConnection>(
            options, [] { return std::string(kRegistration); }, std::move(hooks), nullptr,
            notifier_, trace_);
        connection->Start();
        return connection;
    }

    // Accepts the connection and reads its opening.
    int AcceptOpening(test::LoopbackListener& server, std::string* opening = nullptr) {
        const int fd = server.Accept(5s);
        EXPECT_GE(fd, 0);
        const std::string first = test::ReceiveUntil(fd, "\r\n", 5s);
        if (opening != nullptr) {
            *opening = first;
        }
        return fd;
    }

    test::RecordingNotifier notifier_;
    std::ostringstream trace_text_;
    TraceOutput trace_{trace_text_};
    Received received_;
};

std::string Alert(int n) {
    return proto::BuildWrappedAlert("20261212101010-" + std::to_string(n),
                                    "<VORNA TEST><AlertMessage>Test " + std::to_string(n) +
                                        "</AlertMessage></VORNA TEST>#EndOfLine.");
}

TEST_F(ServerConnectionTest, OpensWithGreetingIdentityAndRegistration) {
    test::LoopbackListener server;
    auto connection = Connect(server.Port());
    std::string opening;
    const int fd = AcceptOpening(server, &opening);
    // The bytes a server of any version waits for, greeting and identity each whole.
    EXPECT_EQ(opening,
              "yiky yhgnpk<VORNA>VORNA Client:Version 2.4.6</VORNA>" + std::string(kRegistration));
    close(fd);
}

TEST_F(ServerConnectionTest, RegistrationIsSentAgainOnItsTimer) {
    test::LoopbackListener server;
    ConnectionOptions options;
    options.refresh_interval = 100ms;
    auto connection = Connect(server.Port(), options);
    const int fd = AcceptOpening(server);
    // The opening's registration, then at least two from the timer.
    std::string more =
        test::ReceiveUntil(fd, std::string(kRegistration) + std::string(kRegistration), 5s);
    EXPECT_EQ(more, std::string(kRegistration) + std::string(kRegistration));
    close(fd);
}

TEST_F(ServerConnectionTest, TheTimersRegistrationDoesNotFollowTheOpeningAtOnce) {
    test::LoopbackListener server;
    ConnectionOptions options;
    options.refresh_interval = 1s;
    // Load only delays what this thread sees: the timer's registration cannot be seen
    // sooner than an interval after the start, however late the opening was read.
    const auto start = std::chrono::steady_clock::now();
    auto connection = Connect(server.Port(), options);
    std::string opening;
    const int fd = AcceptOpening(server, &opening);
    EXPECT_EQ(opening, std::string(proto::kGreeting) + std::string(proto::kClientIdentityLine) +
                           std::string(kRegistration));
    EXPECT_EQ(test::ReceiveUntil(fd, std::string(kRegistration), 20s), kRegistration);
    EXPECT_GE(std::chrono::steady_clock::now() - start, options.refresh_interval);
    close(fd);
}

TEST_F(ServerConnectionTest, MessagesSplitAndJoinedArriveWholeAndInOrder) {
    test::LoopbackListener server;
    auto connection = Connect(server.Port());
    const int fd = AcceptOpening(server);
    // Welcome and keep-alive bytes between messages, each message split at another
    // offset, and the last ones joined in one write.
    std::vector<std::string> sent;
    SendAll(fd, proto::kWelcome);
    SendAll(fd, proto::kTickle);
    for (int n = 0; n < 40; ++n) {
        const std::string alert = Alert(n);
        const std::size_t cut = 1 + (static_cast<std::size_t>(n) * 7) % (alert.size() - 1);
        SendAll(fd, alert.substr(0, cut));
        ASSERT_TRUE(test::WaitReadByPeer(fd)) << "the first part is a receive of its own";
        SendAll(fd, alert.substr(cut));
        sent.push_back(alert);
    }
    std::string joined;
    for (int n = 40; n < 45; ++n) {
        joined += Alert(n) + std::string(proto::kTickle);
        sent.push_back(Alert(n));
    }
    SendAll(fd, joined);
    ASSERT_TRUE(received_.WaitFor(sent.size() + 1, 5s));
    auto messages = received_.Messages();
    EXPECT_EQ(messages.front(), proto::kWelcome);
    messages.erase(messages.begin());
    EXPECT_EQ(messages, sent);
    close(fd);
}

TEST_F(ServerConnectionTest, AFloodWaitsInTheSocketNotInMemory) {
    test::LoopbackListener server;
    std::mutex gate;
    std::unique_lock closed(gate);
    std::size_t most_waiting = 0;
    ServerConnection* self = nullptr;
    DispatchHooks hooks;
    hooks.on_message = [&](const std::string& m) {
        { std::lock_guard pass(gate); }
        most_waiting = std::max(most_waiting, self->WaitingMessages());
        received_.Add(m);
    };
    ConnectionOptions options;
    options.message_queue_limit = 4;
    auto connection = Connect(server.Port(), options, hooks);
    self = connection.get();
    const int fd = AcceptOpening(server);
    std::string flood;
    for (int n = 0; n < 2000; ++n) {
        flood += Alert(n);
    }
    std::thread writer([&] { SendAll(fd, flood); });
    // The handler holds the first message: the queue fills to its bound, the rest stays
    // in the socket.
    EXPECT_TRUE(Eventually([&] { return self->WaitingMessages() >= 4; }));
    closed.unlock();
    writer.join();
    ASSERT_TRUE(received_.WaitFor(2000, 20s));
    EXPECT_LE(most_waiting, 4u);
    EXPECT_EQ(received_.Messages().back(), Alert(1999));
    close(fd);
}

// Switches this thread's loopback interface on or off (it has a network of its own).
bool SetLoopbackUp(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags =
        static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

TEST_F(ServerConnectionTest, AServerThatFallsSilentIsGivenUpAndTriedAgain) {
    // A path that goes silent without a close (a cable pulled): in a network of this
    // thread's own, the loopback goes down under an established connection. The
    // connection threads are started from that thread and live in its network.
    bool isolated = false;
    bool noticed = false;
    std::string why;
    std::thread isolated_thread([&] {
        if (::unshare(CLONE_NEWNET) != 0 || !SetLoopbackUp(true)) {
            why = "no network namespace of its own (needs root)";
            return;
        }
        isolated = true;
        test::LoopbackListener server;
        ConnectionOptions options;
        options.lost_path.idle = 1s;
        options.lost_path.interval = 1s;
        options.lost_path.probes = 2;
        options.lost_path.unacknowledged = 2500ms;
        options.refresh_interval = 500ms;  // data in flight as well as idle probes
        auto connection = Connect(server.Port(), options);
        const int fd = AcceptOpening(server);
        // The opening was read: the connection is live as soon as the agent says so.
        Eventually([&] { return connection->Connected(); }, 10s);
        SetLoopbackUp(false);
        noticed = Eventually([&] { return !connection->Connected(); }, 20s);
        connection->Stop();
        ::close(fd);
    });
    isolated_thread.join();
    if (!isolated) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(noticed) << trace_text_.str();
    EXPECT_NE(trace_text_.str().find(std::string(kStatusDisconnected)), std::string::npos);
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

// A trace the test may read while the connection's thread writes it.
class SharedText : public std::streambuf {
  public:
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::lock_guard lock(mutex_);
            text_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

TEST_F(ServerConnectionTest, TheSocketNoticeIsShownOnceNotAtEveryAttempt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors the test takes away";
#endif
    // In a child process of its own: no descriptor is left for a socket there.
    auto child = test::Subprocess::Fork([&](int) {
        SharedText shared;
        std::ostream text(&shared);
        TraceOutput trace(text);
        test::RecordingNotifier notifier;
        ConnectionOptions options;
        options.retry_wait = 100ms;
        options.server_name = "127.0.0.1";
        options.server_port = 9;
        ServerConnection connection(
            options, [] { return std::string(kRegistration); }, {}, nullptr, notifier, trace);
        // The lowest free descriptor becomes the limit.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit tight{};
        ::getrlimit(RLIMIT_NOFILE, &tight);
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) {
            return 3;
        }
        connection.Start();
        // Absence over several attempts is what counts: once the third has been traced,
        // the stop waits for it to finish (its notice, if any, is shown before the next).
        const bool retried =
            Eventually([&] { return CountOf(shared.Text(), "No socket could be made") >= 3; });
        connection.Stop();
        return !retried ? 2 : notifier.Count() == 1 ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0) << "1: the notice came more than once; 2: no retries";
}

TEST_F(ServerConnectionTest, RefusedServerIsTriedAgainWithStatusTexts) {
    std::uint16_t port = 0;
    {
        test::LoopbackListener closed;  // a port nobody listens on once this goes
        port = closed.Port();
    }
    std::mutex mutex;
    std::vector<std::string> statuses;
    ConnectionOptions options;
    options.retry_wait = 20ms;
    auto connection = Connect(port, options);
    connection->SetStatusListener([&](const std::string& s) {
        std::lock_guard lock(mutex);
        statuses.push_back(s);
    });
    Eventually([&] {
        std::lock_guard lock(mutex);
        return statuses.size() >= 7;
    });
    connection->Stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(statuses.size(), 6u);
    // Attempts follow each other in full; the first may have begun before the listener.
    auto at = std::find(statuses.begin(), statuses.end(), kStatusSocketEstablished);
    ASSERT_LE(at + 3, statuses.end());
    EXPECT_EQ(*(at + 1), AttemptingStatus("127.0.0.1", port));
    EXPECT_EQ(*(at + 2), kStatusAttemptFailed);
    EXPECT_EQ(*(at + 3), kStatusSocketEstablished);
}

TEST_F(ServerConnectionTest, UnresolvableNameIsTraced) {
    ConnectionOptions options;
    options.retry_wait = 20ms;
    options.server_name = "no-such-host.invalid";
    auto connection = std::make_unique<ServerConnection>(
        options, [] { return std::string(kRegistration); }, DispatchHooks{}, nullptr, notifier_,
        trace_);
    std::mutex mutex;
    std::vector<std::string> statuses;
    connection->SetStatusListener([&](const std::string& s) {
        std::lock_guard lock(mutex);
        statuses.push_back(s);
    });
    connection->Start();
    Eventually([&] {
        std::lock_guard lock(mutex);
        return statuses.size() >= 2;
    });
    connection->Stop();
    EXPECT_NE(trace_text_.str().find("Calling gethostbyname with no-such-host.invalid\n"),
              std::string::npos);
    EXPECT_EQ(trace_text_.str().find(std::string(kStatusAttempting)), std::string::npos);
}

TEST_F(ServerConnectionTest, LogonWaitsForItsOwnAnswer) {
    test::LoopbackListener server;
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // each sent once the one before was handed on
        int result;
    };
    const std::string quoting_alert = proto::BuildWrappedAlert(
        "1", "<VORNA TEST><AlertMessage><AUTH>APPROVED</AUTH></AlertMessage></VORNA TEST>");
    const std::vector<Case> cases = {
        {"approved", {std::string(proto::kAuthApproved)}, kAuthApproved},
        {"declined", {std::string(proto::kAuthDeclined)}, kAuthDeclined},
        // Taken for an approval it would end the wait as approved, and never be handed on.
        {"an alert quoting an approval, then the answer",
         {quoting_alert, std::string(proto::kAuthDeclined)},
         kAuthDeclined},
        {"no answer", {}, kAuthNoAnswer},
    };
    for (const auto& c : cases) {
        // Answered requests end with their answer: a wait no loaded machine runs out.
        // Only the unanswered one waits it out, and its result does not hang on time.
        ConnectionOptions options;
        options.auth_wait = c.answers.empty() ? 300ms : 30s;
        auto connection = Connect(server.Port(), options);
        const int fd = AcceptOpening(server);
        const std::size_t handed_on = received_.Messages().size();
        std::thread answer([&] {
            const std::string request = test::ReceiveUntil(fd, "</AUTH></VORNA>", 20s);
            EXPECT_EQ(request, *proto::BuildAuthRequest("admin", "secret")) << c.what;
            for (std::size_t i = 0; i < c.answers.size(); ++i) {
                SendAll(fd, c.answers[i]);
                if (i + 1 < c.answers.size()) {
                    EXPECT_TRUE(received_.WaitFor(handed_on + 1, 20s))
                        << c.what << ": not handed on as a message";
                }
            }
        });
        EXPECT_EQ(connection->SendAuthRequest("admin", "secret"), c.result) << c.what;
        answer.join();
        connection->Stop();
        close(fd);
    }
    EXPECT_EQ(trace_text_.str().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace vorna::client
