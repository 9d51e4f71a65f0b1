/*
 * Keeps active alerts in the settings store so that Load can rebuild them at the next start. Load
 * reads through the store given at construction. Save, SaveRecipients and Remove post their work
 * to one strand of the worker pool, so writes run one at a time and in the order they were posted,
 * through a second store connection that Writer opens on first use. Times are kept as whole
 * seconds since the epoch, lists as separated text.
 */
#include "server/delivery/active_alert_store.hpp"

#include <asio/post.hpp>

#include <charconv>

namespace vorna::server {

namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kRequestValue = "Request";
constexpr std::string_view kStartValue = "Start";
constexpr std::string_view kDeadlineValue = "Deadline";
constexpr std::string_view kEverybodyValue = "Everybody";
constexpr std::string_view kSelfValue = "Self";
constexpr std::string_view kSenderValue = "SenderGUID";
constexpr std::string_view kMembersValue = "Members";
constexpr std::string_view kSubnetsValue = "Subnets";
constexpr std::string_view kRecipientsValue = "Recipients";

// Whole seconds, with the fraction cut off, so a stored deadline can come back up to a second
// earlier.
std::string Seconds(Clock::time_point when) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

Clock::time_point FromSeconds(std::string_view text) {
    long long seconds = 0;
    // The parse result is not checked: an empty or unreadable value leaves 0, the epoch, so a
    // missing deadline reads as long past and Load drops the alert.
    std::from_chars(text.data(), text.data() + text.size(), seconds);
    return Clock::time_point(std::chrono::seconds(seconds));
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        // An empty item, from a leading, doubled or trailing separator, is skipped: "a;;b;" gives
        // {"a", "b"}.
        if (at != 0) {
            items.emplace_back(text.substr(0, at));
        }
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return items;
}

}  // namespace

ActiveAlertStore::ActiveAlertStore(platform::RegistryStore& store, asio::thread_pool& workers,
                                   const Trace& trace)
    : store_(store), strand_(asio::make_strand(workers.get_executor())), trace_(trace) {}

std::vector<StoredAlert> ActiveAlertStore::Load(Clock::time_point now) {
    std::vector<StoredAlert> alerts;
    const auto key = store_.OpenKey(kActiveAlertsKey);
    if (!key) {
        return alerts;
    }
    std::vector<std::string> over;
    for (const std::string& name : key->SubkeyNames()) {
        const auto entry = key->OpenSubkey(name);
        if (!entry) {
            continue;
        }
        StoredAlert alert;
        alert.message_id = name;
        alert.request = entry->Read(kRequestValue).value_or("");
        alert.start = FromSeconds(entry->Read(kStartValue).value_or("0"));
        alert.deadline = FromSeconds(entry->Read(kDeadlineValue).value_or("0"));
        // The defaults differ: Everybody is true only for "1", while Self is true unless it reads
        // "0", so a missing Self counts as true.
        alert.to_everybody = entry->Read(kEverybodyValue).value_or("0") == "1";
        alert.self = entry->Read(kSelfValue).value_or("1") != "0";
        alert.sender_guid = entry->Read(kSenderValue).value_or("");
        alert.members = Split(entry->Read(kMembersValue).value_or(""), ';');
        for (const std::string& zone : Split(entry->Read(kSubnetsValue).value_or(""), ';')) {
            const std::size_t slash = zone.find('/');
            // Split at the first slash; an entry without a slash is dropped.
            if (slash != std::string::npos) {
                alert.subnets.push_back({zone.substr(0, slash), zone.substr(slash + 1)});
            }
        }
        // One line per recipient: GUID, state, since, computer, user, reason (tabs).
        for (const std::string& line : Split(entry->Read(kRecipientsValue).value_or(""), '\n')) {
            std::vector<std::string> cells;
            std::size_t start = 0;
            for (;;) {
                const std::size_t tab = line.find('\t', start);
                // With no tab left, tab is npos and substr takes the rest of the line.
                cells.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) {
                    break;
                }
                start = tab + 1;
            }
            // A line with fewer than six cells or no GUID is skipped; an unreadable state stays 0.
            if (cells.size() < 6 || cells[0].empty()) {
                continue;
            }
            int state = 0;
            std::from_chars(cells[1].data(), cells[1].data() + cells[1].size(), state);
            alert.recipients.push_back(
                {cells[0], state, FromSeconds(cells[2]), cells[3], cells[4], cells[5]});
        }
        // An alert with no request, or whose deadline is not after now, is not returned, and its
        // entry is removed.
        if (alert.request.empty() || alert.deadline <= now) {
            over.push_back(name);
            continue;
        }
        alerts.push_back(std::move(alert));
    }
    for (const std::string& name : over) {
        // Queued on the strand, not done here.
        Remove(name);
    }
    trace_(kTraceBasic, "Active alerts kept from the last run: ", alerts.size(), "\n");
    return alerts;
}

std::shared_ptr<platform::RegistryStore> ActiveAlertStore::Writer() {
    if (!writer_) {
        try {
            // A connection of its own to the same path. On failure writer_ stays empty, and each
            // later task tries to open it again.
            writer_ = platform::RegistryStore::Open(store_.Path());
        } catch (const platform::RegistryError& error) {
            trace_(kTraceBasic, "Active alerts cannot be stored: ", error.what(), "\n");
        }
    }
    return writer_;
}

void ActiveAlertStore::Save(StoredAlert alert) {
    asio::post(strand_, [this, alert = std::move(alert)] {
        const auto store = Writer();
        if (!store) {
            return;
        }
        // Each GUID ends with ';', which Split ignores on reading; subnets are written as
        // "network/netmask;", the form Load splits at the slash.
        std::string members;
        for (const std::string& guid : alert.members) {
            members += guid;
            members += ';';
        }
        std::string subnets;
        for (const SubnetZone& zone : alert.subnets) {
            subnets += zone.network + "/" + zone.netmask + ";";
        }
        // The && chain stops at the first failed write, and the transaction is committed only when
        // every value was written; recipients are written separately by SaveRecipients.
        platform::RegistryStore::Transaction transaction(*store);
        const auto key = store->CreateKey(std::string(kActiveAlertsKey) + "\\" + alert.message_id);
        const bool written = key && key->Write(kRequestValue, alert.request) &&
                             key->Write(kStartValue, Seconds(alert.start)) &&
                             key->Write(kDeadlineValue, Seconds(alert.deadline)) &&
                             key->Write(kEverybodyValue, alert.to_everybody ? "1" : "0") &&
                             key->Write(kSelfValue, alert.self ? "1" : "0") &&
                             key->Write(kSenderValue, alert.sender_guid) &&
                             key->Write(kMembersValue, members) &&
                             key->Write(kSubnetsValue, subnets);
        if (!written || !transaction.Commit()) {
            trace_(kTraceBasic, "Active alert ", alert.message_id,
                   " could not be stored: ", store->LastError(), "\n");
        }
    });
}

void ActiveAlertStore::SaveRecipients(std::string message_id,
                                      std::vector<StoredRecipient> recipients) {
    asio::post(
        strand_, [this, message_id = std::move(message_id), recipients = std::move(recipients)] {
            const auto store = Writer();
            if (!store) {
                return;
            }
            std::string lines;
            for (const StoredRecipient& r : recipients) {
                // Tab-separated cells in the order Load reads them, one line per recipient.
                lines += r.guid + "\t" + std::to_string(r.state) + "\t" + Seconds(r.since) + "\t" +
                         r.computer_name + "\t" + r.user_name + "\t" + r.reason + "\n";
            }
            // Only for an alert still stored: one that ended meanwhile stays gone.
            const auto key = store->OpenKey(std::string(kActiveAlertsKey) + "\\" + message_id);
            // Posted to the same strand as Remove, so a Remove posted earlier has already deleted
            // the key and these recipients are dropped.
            if (key && !key->Write(kRecipientsValue, lines)) {
                trace_(kTraceBasic, "The recipients of ", message_id,
                       " could not be stored: ", store->LastError(), "\n");
            }
        });
}

void ActiveAlertStore::Remove(std::string message_id) {
    asio::post(strand_, [this, message_id = std::move(message_id)] {
        const auto store = Writer();
        if (!store) {
            return;
        }
        const auto key = store->OpenKey(kActiveAlertsKey);
        // Deletes the alert's subkey with everything under it; if ActiveAlerts cannot be opened,
        // nothing is done and nothing is traced.
        if (key && !platform::DeleteKeyTree(*key, message_id)) {
            trace_(kTraceBasic, "Active alert ", message_id,
                   " could not be removed from the store: ", store->LastError(), "\n");
        }
    });
}

}  // namespace vorna::server
