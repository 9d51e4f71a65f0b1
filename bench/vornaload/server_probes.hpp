// What the scenarios read about the server from outside: its resident memory, the
// number of client records in its store, and how fast it answers a greeting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorna::platform {
class RegistryStore;
}

namespace vorna::bench::load {

// VmRSS of /proc/<pid>/status in kB; nullopt when unreadable.
std::optional<std::size_t> ResidentKb(long pid);

// Counts the subkeys of the server's Clients key, reading the store only.
class ClientRecordCounter {
  public:
    explicit ClientRecordCounter(const std::string& store_path);
    ~ClientRecordCounter();
    std::optional<std::size_t> Count();

  private:
    std::shared_ptr<vorna::platform::RegistryStore> store_;
};

// A separate connection that sends the greeting and times the welcome.
class GreetingProbe {
  public:
    ~GreetingProbe();
    bool Connect(const std::string& host, std::uint16_t port);
    // Sends the greeting; the answer is awaited by Poll.
    bool Send();
    int Descriptor() const { return fd_; }
    // Reads what arrived; returns the ms since the send once the welcome is complete.
    std::optional<double> OnReadable();
    bool Waiting() const { return sent_ns_ != 0; }
    std::uint64_t SentNs() const { return sent_ns_; }

  private:
    int fd_ = -1;
    std::uint64_t sent_ns_ = 0;
    std::string received_;
};

}  // namespace vorna::bench::load
