/*
 * Keeps manager sessions in a map keyed by random id, and limits requests per address with token
 * buckets. Open and Use both compare last_use against the 30-minute idle limit, and Use renews it,
 * so a session lives as long as it keeps being used.
 */
#include "server/web/web_sessions.hpp"

#include "server/web/api_tokens.hpp"

#include <algorithm>

namespace vorna::server::web {

std::optional<std::string> WebSessions::Open(const std::string& user) {
    DropIdle();
    // Idle sessions were just dropped, so eviction happens only when 64 live ones remain.
    if (sessions_.size() >= kCapacity) {
        // The least recently used session makes room: a flood of logons cannot lock
        // out everybody, and the oldest is the likeliest abandoned.
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        sessions_.erase(oldest);
    }
    std::string id = RandomHex(32);
    std::string csrf = RandomHex(32);
    if (id.empty() || csrf.empty()) {
        return std::nullopt;
    }
    sessions_[id] = {user, std::move(csrf), std::chrono::steady_clock::now()};
    return id;
}

const WebSession* WebSessions::Use(const std::string& id) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return nullptr;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - found->second.last_use > kIdleLimit) {
        sessions_.erase(found);
        return nullptr;
    }
    found->second.last_use = now;
    // The pointer stays valid until that session is erased by Close, expiry or eviction.
    return &found->second;
}

void WebSessions::DropIdle() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(sessions_, [now](auto& item) { return now - item.second.last_use > kIdleLimit; });
}

bool RateLimiter::Allow(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    auto found = buckets_.find(address);
    if (found == buckets_.end()) {
        // When 4096 addresses are tracked, buckets that would be full by now are dropped; if none
        // are, a new address is refused outright.
        if (buckets_.size() >= kAddresses) {
            // Full buckets hold nothing worth keeping.
            std::erase_if(buckets_, [&](auto& item) {
                const double seconds = std::chrono::duration<double>(now - item.second.at).count();
                return item.second.tokens + seconds * rate_ >= burst_;
            });
            if (buckets_.size() >= kAddresses) {
                return false;
            }
        }
        found = buckets_.emplace(address, Bucket{burst_, now}).first;
    }
    Bucket& bucket = found->second;
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    // Example with rate 20 and burst 60: a new address starts with 60 tokens, so 60 requests in a
    // row pass and the 61st is refused; 0.1 s later 2 tokens are back.
    bucket.tokens = std::min(burst_, bucket.tokens + seconds * rate_);
    bucket.at = now;
    if (bucket.tokens < 1.0) {
        return false;
    }
    bucket.tokens -= 1.0;
    return true;
}

}  // namespace vorna::server::web
