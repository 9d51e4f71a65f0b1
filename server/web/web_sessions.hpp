// Manager logon sessions of the web console: a random id in a cookie, a CSRF token the
// page sends back in a header with every change, an idle limit and a cap on how many.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace vorna::server::web {

struct WebSession {
    std::string user;
    std::string csrf;
    std::chrono::steady_clock::time_point last_use;
};

class WebSessions {
  public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::chrono::minutes kIdleLimit{30};

    // The new session's id; nullopt when no random id can be had.
    std::optional<std::string> Open(const std::string& user);
    // The session of that id, its idle time renewed; nullptr when unknown or idle too long.
    const WebSession* Use(const std::string& id);
    void Close(const std::string& id) { sessions_.erase(id); }

  private:
    void DropIdle();
    std::unordered_map<std::string, WebSession> sessions_;
};

// Requests per peer address: a bucket that refills at `rate` per second up to `burst`.
class RateLimiter {
  public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}
    bool Allow(const std::string& address);

  private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    static constexpr std::size_t kAddresses = 4096;
    double rate_;
    double burst_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace vorna::server::web
