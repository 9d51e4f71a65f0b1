// Active alerts in the settings store, so a restarted server goes on delivering them:
// one key per alert under "Server\ActiveAlerts", named by its MessageID. Writes run on a
// strand of the worker pool over a store connection of their own, never on the loop.
#pragma once

#include "platform/registry.hpp"
#include "server/core/trace.hpp"
#include "server/directory/zone_loader.hpp"

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vorna::server {

inline constexpr std::string_view kActiveAlertsKey =
    "Software\\Tarvel Software\\VORNA\\Server\\ActiveAlerts";

// How far an alert got with one recipient, as a stop left it.
struct StoredRecipient {
    std::string guid;
    int state = 0;  // RecipientState
    std::chrono::system_clock::time_point since;
    std::string computer_name;
    std::string user_name;
    std::string reason;
};

// What a restart needs to deliver an alert again.
struct StoredAlert {
    std::string message_id;
    std::string request;  // the alert request as received
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point deadline;
    bool to_everybody = false;
    bool self = true;
    std::string sender_guid;
    std::vector<std::string> members;  // zone members it was meant for
    SubnetZoneTable subnets;
    std::vector<StoredRecipient> recipients;  // as the last stop left them
};

class ActiveAlertStore {
  public:
    ActiveAlertStore(platform::RegistryStore& store, asio::thread_pool& workers,
                     const Trace& trace);

    // Read at start, before the loop runs. Alerts whose time is up are removed.
    std::vector<StoredAlert> Load(std::chrono::system_clock::time_point now);

    // Queued for the worker strand.
    void Save(StoredAlert alert);
    void Remove(std::string message_id);
    // The recipients' states, kept for the next start.
    void SaveRecipients(std::string message_id, std::vector<StoredRecipient> recipients);

  private:
    // The writer's own store connection, opened on the strand at its first use.
    std::shared_ptr<platform::RegistryStore> Writer();

    platform::RegistryStore& store_;
    asio::strand<asio::thread_pool::executor_type> strand_;
    const Trace& trace_;
    std::shared_ptr<platform::RegistryStore> writer_;  // used on the strand only
};

}  // namespace vorna::server
