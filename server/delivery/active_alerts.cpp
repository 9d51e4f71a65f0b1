/*
 * Tracks alerts that stay on screen for a time, from their start until their deadline or a clear.
 * Each active Alert holds its StoredAlert and a RecipientBook of client numbers handed out by
 * clients_, so the book keeps numbers rather than GUID strings, while ActiveAlertStore keeps the
 * alert and its recipients' states for the next start. NoteRegistration delivers an active alert
 * late to a client that registers, with the timer rewritten to the time left, and NoteStatus
 * records what the agents answer. End moves an alert to ended_, where Report can still find it,
 * and calls on_end_.
 */
#include "server/delivery/active_alerts.hpp"

#include "common/leading_int.hpp"
#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/delivery/subnet_match.hpp"
#include "server/directory/directory_store.hpp"

#include <asio/error.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace vorna::server {

namespace proto = vorna::protocol;
namespace element = vorna::protocol::element;

namespace {

// What an agent shows for "-1" (its default), and how long a window that may not be
// dismissed stays up, whatever the timer says.
constexpr std::chrono::seconds kClientDefaultTime{120};

bool OpensWith(std::string_view request, std::string_view open) {
    // Matches anywhere in the request, not only at its start.
    return request.find(open) != std::string_view::npos;
}

std::optional<int> Timer(std::string_view request) {
    if (const auto value = proto::ExtractValue(request, element::kAlertTimer)) {
        // At most 254 characters of the value are passed to LeadingInt.
        return LeadingInt(value->substr(0, 254));
    }
    return std::nullopt;
}

bool ShowsSomething(std::string_view request) {
    return OpensWith(request, proto::kBroadcastOpen) || OpensWith(request, proto::kBalloonOpen);
}

}  // namespace

bool IsClearRequest(std::string_view request) {
    // A broadcast or balloon with no timer, or a timer of 0, clears instead of showing.
    return ShowsSomething(request) && Timer(request).value_or(0) == 0;
}

std::optional<std::chrono::seconds> TimeOnScreen(std::string_view request) {
    if (!ShowsSomething(request)) {
        return std::nullopt;
    }
    const int timer = Timer(request).value_or(0);
    if (timer == 0) {
        return std::nullopt;
    }
    const auto dismiss = proto::ExtractValue(request, element::kClientDismiss);
    // Examples: a timer of 300 gives 300 s; a timer of -1 gives 120 s; a timer of 300 in a
    // broadcast whose kClientDismiss value reads 0 also gives 120 s.
    if (timer < 0 ||
        (dismiss && LeadingInt(*dismiss) == 0 && OpensWith(request, proto::kBroadcastOpen))) {
        return kClientDefaultTime;
    }
    return std::chrono::seconds(timer);
}

bool IsExercise(std::string_view request) {
    const auto value = proto::ExtractValue(request, element::kAlertExercise);
    return value && LeadingInt(*value) == 1;
}

// Replaces the content of the first kAlertTimer element: with seconds 42, "<T>300</T>" becomes
// "<T>42</T>". Without an opening tag, or without a closing tag after it, the request comes back
// unchanged.
std::string WithTimer(std::string_view request, long long seconds) {
    const std::string open = proto::OpenTag(element::kAlertTimer);
    const std::string close = proto::CloseTag(element::kAlertTimer);
    const std::size_t start = request.find(open);
    if (start == std::string_view::npos) {
        return std::string(request);
    }
    const std::size_t value = start + open.size();
    const std::size_t end = request.find(close, value);
    if (end == std::string_view::npos) {
        return std::string(request);
    }
    std::string out(request.substr(0, value));
    out += std::to_string(seconds);
    out += request.substr(end);
    return out;
}

ActiveAlerts::ActiveAlerts(asio::io_context& io, asio::thread_pool& workers,
                           platform::RegistryStore& store, const ConnectionTable& table,
                           const Trace& trace)
    : io_(io), table_(table), trace_(trace), store_(store, workers, trace), directory_(store) {}

ActiveAlerts::~ActiveAlerts() {
    for (Alert& alert : active_) {
        alert.timer.cancel();
    }
}

void ActiveAlerts::Load() {
    // Clients are read first, so an alert to everybody rebuilt below covers every known client;
    // each GUID gets a number and a name.
    if (const auto clients = directory_.OpenKey(kClientsKey, platform::RegistryAccess::Read)) {
        for (const std::string& guid : clients->SubkeyNames()) {
            const auto id = clients_.Intern(guid);
            const auto key = clients->OpenSubkey(guid, platform::RegistryAccess::Read);
            if (id && key) {
                clients_.Name(*id, key->Read(kComputerNameValue).value_or(""),
                              key->Read(kLastUsernameValue).value_or(""));
            }
        }
    }
    for (StoredAlert& stored : store_.Load(Clock::now())) {
        Make(std::move(stored));
    }
}

ActiveAlerts::Alert& ActiveAlerts::Make(StoredAlert stored) {
    active_.emplace_back(io_);
    const auto alert = std::prev(active_.end());
    alert->exercise = IsExercise(stored.request);
    alert->stored = std::move(stored);
    const StoredAlert& what = alert->stored;
    const Clock::time_point now = Clock::now();
    // No number is this one: nobody is left out.
    constexpr std::uint32_t kNobody = UINT32_MAX;
    // The sender is left out unless self is set; a sender GUID the directory does not know gives
    // kNobody, so nobody is skipped.
    const std::uint32_t sender =
        what.self ? kNobody : clients_.Find(what.sender_guid).value_or(kNobody);
    if (what.to_everybody) {
        // Every known client: numbers only, no string per recipient.
        const auto count = static_cast<std::uint32_t>(clients_.Size());
        alert->book.Reserve(count);
        // Every number below Size() is added, one per known client.
        for (std::uint32_t id = 0; id < count; ++id) {
            if (id != sender) {
                alert->book.Add(id, now);
            }
        }
    }
    for (const std::string& guid : what.members) {
        // Intern, unlike Find, can take a GUID not yet known; a GUID that gets no number is
        // skipped.
        const auto id = clients_.Intern(guid);
        if (id && *id != sender) {
            alert->book.Add(*id, now);
        }
    }
    for (const StoredRecipient& stored : what.recipients) {
        const auto id = clients_.Intern(stored.guid);
        // A state outside the range of RecipientState is skipped.
        if (!id || stored.state < 0 || stored.state > static_cast<int>(RecipientState::kCleared)) {
            continue;
        }
        clients_.NameIfUnnamed(*id, stored.computer_name, stored.user_name);
        const std::uint32_t index = alert->book.Add(*id, now);
        // The restored state, time and reason overwrite what Add set, so a restart keeps how far
        // each recipient got.
        alert->book.Set(index, static_cast<RecipientState>(stored.state), stored.since,
                        stored.reason);
    }
    // The book now holds the recipients; StoreStates rebuilds the list from it when states are
    // saved.
    alert->stored.recipients.clear();
    // FindAlert uses latest_ when it is given an empty MessageID.
    latest_ = what.message_id;
    Arm(alert);
    return *alert;
}

void ActiveAlerts::Arm(std::list<Alert>::iterator alert) {
    alert->timer.expires_at(alert->stored.deadline);
    // Looked up again when it fires: a clear may have ended it meanwhile.
    alert->timer.async_wait([this, id = alert->stored.message_id](const std::error_code& error) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        for (auto it = active_.begin(); it != active_.end(); ++it) {
            if (it->stored.message_id == id) {
                End(it, "expired");
                return;
            }
        }
    });
}

ActiveAlerts::Alert* ActiveAlerts::Begin(const std::string& message_id, std::string_view request,
                                         ActiveAlertTargets selection) {
    // A request with no time on screen, a clear or one that shows nothing, gets no active alert,
    // and the caller receives nullptr.
    const auto time = TimeOnScreen(request);
    if (!time) {
        return nullptr;
    }
    StoredAlert stored;
    stored.message_id = message_id;
    stored.request = std::string(request);
    stored.start = Clock::now();
    // With a timer of 300 the deadline is start + 300 s.
    stored.deadline = stored.start + *time;
    stored.to_everybody = selection.to_everybody;
    stored.self = selection.self;
    stored.sender_guid = std::move(selection.sender_guid);
    stored.members = std::move(selection.members);
    stored.subnets = std::move(selection.subnets);
    return &Make(std::move(stored));
}

void ActiveAlerts::NoteSent(Alert& alert, const SocketInformation& connection) {
    // Nobody to name in the report (a sender, an unregistered peer): no number.
    const auto id = clients_.Intern(connection.guid);
    if (!id) {
        return;
    }
    clients_.NameIfUnnamed(*id, connection.computer_name, connection.user_name);
    const Clock::time_point now = Clock::now();
    // Add comes first so the client has an entry; NoteSent then records this connection's serial,
    // which NoteRegistration compares to spot a new connection.
    alert.book.NoteSent(alert.book.Add(*id, now), connection.serial, now);
}

void ActiveAlerts::Started(Alert& alert) {
    // The save is queued on the store's strand; recipient states reach the store only through
    // StoreStates.
    store_.Save(alert.stored);
    const RecipientCounts counts = alert.book.Counts();
    trace_(
        kTraceBasic, "Alert ", alert.stored.message_id, " active for ",
        std::chrono::duration_cast<std::chrono::seconds>(alert.stored.deadline - alert.stored.start)
            .count(),
        " s: ", counts.recipients, " recipients, ", counts.not_connected, " not connected\n");
}

bool ActiveAlerts::Deliver(Alert& alert, std::uint32_t index, SocketInformation& connection,
                           Clock::time_point now) {
    // Rounded up: with 41.2 s left the agent gets 42, and nothing is sent once the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::seconds>(alert.stored.deadline - now);
    if (left.count() <= 0) {
        return false;
    }
    // The agent gets the time left rather than the original timer, so its window closes near the
    // deadline.
    const std::string request = WithTimer(alert.stored.request, left.count());
    const long sent = connection.Send(std::make_shared<const std::string>(
        proto::BuildWrappedAlert(alert.stored.message_id, request)));
    // A failed send leaves the recipient's state as it was, so a later registration tries again.
    if (sent < 0) {
        return false;
    }
    alert.book.NoteSent(index, connection.serial, now);
    trace_(kTraceAll, "Late delivery of ", alert.stored.message_id, " to ",
           connection.computer_name, ", ", left.count(), " s left\n");
    return true;
}

void ActiveAlerts::NoteRegistration(SocketInformation& connection) {
    const auto id = clients_.Intern(connection.guid);
    if (!id) {
        return;
    }
    // Name rather than NameIfUnnamed: a registration brings the current computer and user name.
    clients_.Name(*id, connection.computer_name, connection.user_name);
    if (active_.empty()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    std::string address;
    for (Alert& alert : active_) {
        const StoredAlert& what = alert.stored;
        if (!what.self && connection.guid == what.sender_guid) {
            continue;
        }
        std::int64_t found = alert.book.Find(*id);
        if (found < 0) {
            // A client not yet in the book is added only when the alert went to everybody or its
            // peer address lies in one of the alert's subnet zones; members were added when the
            // alert was made. The address is read at most once for all alerts.
            bool meant = what.to_everybody;
            for (const SubnetZone& zone : what.subnets) {
                if (meant) {
                    break;
                }
                if (zone.network.empty() || zone.netmask.empty()) {
                    continue;
                }
                if (address.empty()) {
                    address = connection.PeerAddress();
                }
                meant = SubnetMatch(zone.network, zone.netmask, address, trace_);
            }
            if (!meant) {
                continue;
            }
            found = alert.book.Add(*id, now);
        }
        const auto index = static_cast<std::uint32_t>(found);
        const RecipientBook::Recipient& recipient = alert.book.At(index);
        // Sent on this very connection and not answered yet, or seen: nothing to do. A
        // refresh after "no session" may follow a logon: it gets another chance.
        const bool again =
            recipient.state == RecipientState::kNotConnected ||
            recipient.state == RecipientState::kNoSession ||
            recipient.state == RecipientState::kFailed ||
            (recipient.state == RecipientState::kSent && recipient.serial != connection.serial);
        if (again) {
            Deliver(alert, index, connection, now);
        }
    }
}

void ActiveAlerts::NoteStatus(const SocketInformation& connection, std::string_view block) {
    if (active_.empty()) {
        return;
    }
    // Find, not Intern: a status from a client with no number cannot concern any alert.
    const auto client = clients_.Find(connection.guid);
    if (!client) {
        return;
    }
    const bool status = proto::HasElement(block, element::kStatus);
    // A block with STATUS marks the alert shown; any other block must parse as an alert outcome,
    // or it is ignored.
    const auto outcome = status ? std::nullopt : proto::ParseAlertOutcome(block);
    if (!status && !outcome) {
        return;
    }
    const Clock::time_point now = Clock::now();
    for (Alert& alert : active_) {
        const std::string& id = alert.stored.message_id;
        // An outcome must name the MessageID exactly; a status block only has to contain it.
        if (outcome ? outcome->message_id != id : !proto::Contains(block, id)) {
            continue;
        }
        const std::int64_t found = alert.book.Find(*client);
        if (found < 0) {
            continue;  // it was never meant for this client
        }
        const auto index = static_cast<std::uint32_t>(found);
        if (!outcome) {
            alert.book.Set(index, RecipientState::kShown, now);
        } else if (alert.book.At(index).state != RecipientState::kShown) {
            // A session that could not show it does not undo one that did.
            alert.book.Set(index,
                           outcome->outcome == proto::kOutcomeNoSession ? RecipientState::kNoSession
                                                                        : RecipientState::kFailed,
                           now, outcome->reason);
        }
    }
}

void ActiveAlerts::End(std::list<Alert>::iterator alert, std::string_view how) {
    // The ended flag lets Report tell an ended alert from an active one; the timer is cancelled
    // for an end that does not come from it.
    alert->ended = true;
    alert->timer.cancel();
    // The counts are taken while the alert is still in active_.
    AlertEnd end{alert->stored.message_id, std::string(how), alert->exercise, alert->book.Counts()};
    trace_(kTraceBasic, "Alert ", end.message_id, " ended (", how, "): ", end.counts.shown, " of ",
           end.counts.recipients, " shown\n");
    store_.Remove(alert->stored.message_id);
    // splice moves the node without copying it, so references to the Alert stay valid; beyond
    // kEndedKept the oldest ended alerts are dropped.
    ended_.splice(ended_.end(), active_, alert);
    while (ended_.size() > kEndedKept) {
        ended_.pop_front();
    }
    // on_end_ runs last, after the alert has left active_.
    if (on_end_) {
        on_end_(end);
    }
}

void ActiveAlerts::EndAll() {
    const Clock::time_point now = Clock::now();
    while (!active_.empty()) {
        const auto alert = active_.begin();
        RecipientBook& book = alert->book;
        for (std::uint32_t i = 0; i < book.Size(); ++i) {
            const RecipientState state = book.At(i).state;
            // Only sent or shown recipients become cleared; the others keep their state.
            if (state == RecipientState::kSent || state == RecipientState::kShown) {
                book.Set(i, RecipientState::kCleared, now);
            }
        }
        // End takes the alert out of active_, so the loop always works on the front and stops when
        // none is left.
        End(alert, "cleared");
    }
}

void ActiveAlerts::StoreStates() {
    // Only active alerts are saved; an ended one has already been queued for removal from the
    // store.
    for (const Alert& alert : active_) {
        std::vector<StoredRecipient> recipients;
        recipients.reserve(alert.book.Size());
        for (std::uint32_t i = 0; i < alert.book.Size(); ++i) {
            const RecipientBook::Recipient& r = alert.book.At(i);
            const ClientDirectory::Client& client = clients_.At(r.client);
            recipients.push_back({client.guid, static_cast<int>(r.state), r.since,
                                  client.computer_name, client.user_name, r.reason});
        }
        store_.SaveRecipients(alert.stored.message_id, std::move(recipients));
    }
}

std::vector<ActiveAlertSummary> ActiveAlerts::List() const {
    std::vector<ActiveAlertSummary> list;
    for (const Alert& alert : active_) {
        list.push_back(
            {alert.stored.message_id, alert.exercise, alert.stored.deadline, alert.book.Counts()});
    }
    return list;
}

const ActiveAlerts::Alert* ActiveAlerts::FindAlert(std::string_view message_id) const {
    // An empty MessageID means the alert made most recently, whether begun or loaded.
    const std::string_view id = message_id.empty() ? std::string_view(latest_) : message_id;
    if (id.empty()) {
        return nullptr;
    }
    for (const Alert& alert : active_) {
        if (alert.stored.message_id == id) {
            return &alert;
        }
    }
    // Active alerts come first, then ended ones from the newest, so a repeated MessageID finds its
    // latest end.
    for (auto it = ended_.rbegin(); it != ended_.rend(); ++it) {
        if (it->stored.message_id == id) {
            return &*it;
        }
    }
    return nullptr;
}

std::optional<AlertReport> ActiveAlerts::Report(std::string_view message_id) const {
    const Alert* alert = FindAlert(message_id);
    if (!alert) {
        return std::nullopt;
    }
    // The report counts as active while the alert has not ended.
    return AlertReport{alert->stored.message_id, !alert->ended, alert->exercise,
                       alert->book.Details(alert->exercise, clients_)};
}

}  // namespace vorna::server
