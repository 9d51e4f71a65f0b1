/*
 * Logs a test peer on as a manager, then reads the server's stream through a client framer. Pump
 * sorts each framed message into one of three kinds. Report parts are assembled into a delivery
 * report, messages carrying a report id are stored by id in first-arrival order, and "Broadcasting
 * complete." messages are counted. Send, DeliveryLine, Reports and NextReport each call Pump until
 * their own piece of that shared state changes or a deadline passes. What one call pumps stays for
 * the others.
 */
#include "tests/support/manager_peer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "common/tag_value.hpp"

namespace vorna::test {

namespace proto = vorna::protocol;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The welcome is read by its exact length. An empty identity sends the console's identity line.
std::string LogOnAsManager(TestPeer& peer, const std::string& password, std::string_view identity,
                           const std::string& user) {
    peer.Send(proto::kGreeting);
    EXPECT_EQ(peer.ReceiveExactly(proto::kWelcome.size(), 5s), proto::kWelcome);
    peer.Send(identity.empty() ? proto::kClientIdentityLine : identity);
    peer.Send(*proto::BuildAuthRequest(user, password));
    return peer.Receive(10s, "</AUTH>");
}

// A failed logon is only an expectation failure, so the peer is still built and the test goes on.
ManagerPeer::ManagerPeer(std::uint16_t port, const std::string& user, const std::string& password)
    : peer_(port) {
    EXPECT_NE(LogOnAsManager(peer_, password, {}, user).find(proto::kAuthApproved),
              std::string::npos);
}

// The count can grow only from messages pumped during this call. For example, with two broadcasts
// counted before, it waits up to five seconds for a third.
void ManagerPeer::Send(const std::string& request) {
    const std::size_t before = broadcasts_;
    peer_.Send(request);
    const auto end = Clock::now() + 5s;
    while (broadcasts_ == before && Clock::now() < end) {
        Pump(100ms);
    }
    EXPECT_GT(broadcasts_, before);
}

// The details are cleared first, so only an assembly completed after this request ends the loop.
// The guid must sit between two tabs, so it is found only as a middle field.
std::string ManagerPeer::DeliveryLine(const std::string& id, const std::string& guid) {
    delivery_details_.clear();
    peer_.Send(*proto::BuildReportRequest(id));
    const auto end = Clock::now() + 5s;
    while (delivery_details_.empty() && Clock::now() < end) {
        Pump(100ms);
    }
    std::istringstream lines(delivery_details_);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\t" + guid + "\t") != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Returns the whole map, which holds earlier reports too and may have fewer than count when the
// wait ran out.
const std::map<std::string, std::string>& ManagerPeer::Reports(std::size_t count,
                                                               std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    while (reports_.size() < count && Clock::now() < end) {
        Pump(200ms);
    }
    return reports_;
}

// A report that arrived before this call is returned without waiting. A repeated id updates its
// details but adds no new entry to the order.
std::optional<std::string> ManagerPeer::NextReport(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    while (report_order_.size() <= reports_taken_ && Clock::now() < end) {
        Pump(200ms);
    }
    if (report_order_.size() <= reports_taken_) {
        return std::nullopt;
    }
    return reports_[report_order_[reports_taken_++]];
}

// Tests are in a fixed order: report part, then report id, then broadcast text. A message matching
// several is handled only as the first.
void ManagerPeer::Pump(std::chrono::milliseconds wait) {
    framer_.Append(peer_.Receive(wait, "</VORNA>"));
    std::string message;
    while (framer_.Next(message) != proto::MessageFramer::Result::kNeedMore) {
        if (const auto part = proto::ParseReportPart(message)) {
            if (delivery_.Add(*part)) {
                delivery_details_ = delivery_.Result().details;
            }
        } else if (auto id = proto::ExtractValue(message, proto::element::kReportId)) {
            const std::string key(*id);
            if (reports_.count(key) == 0) {
                report_order_.push_back(key);
            }
            reports_[key] = proto::ExtractValue(message, proto::element::kDetails).value_or("");
        } else if (message.find("Broadcasting complete.") != std::string::npos) {
            ++broadcasts_;
        }
    }
}

}  // namespace vorna::test
