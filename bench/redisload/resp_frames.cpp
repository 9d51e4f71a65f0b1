/*
 * Builds the RESP byte strings that redisload sends and compares. Commands are arrays of
 * length-prefixed bulk strings. Subscribers get the exact confirmation and message frames they
 * should receive. The payload is printable text repeated to the requested size.
 */
#include "resp_frames.hpp"

#include <initializer_list>

namespace vorna::bench::redis {

namespace {

std::string Bulk(const std::string& text) {
    return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

}  // namespace

std::string Command(std::initializer_list<std::string> parts) {
    std::string out = "*" + std::to_string(parts.size()) + "\r\n";
    for (const std::string& part : parts) {
        out += Bulk(part);
    }
    return out;
}

SubscriberFrames MakeSubscriberFrames(const std::string& channel, const std::string& payload) {
    SubscriberFrames frames;
    frames.subscribe = Command({"SUBSCRIBE", channel});
    // The trailing integer is the subscription count, which is 1 because each connection
    // subscribes to one channel.
    frames.confirmation = "*3\r\n" + Bulk("subscribe") + Bulk(channel) + ":1\r\n";
    frames.message = "*3\r\n" + Bulk("message") + Bulk(channel) + Bulk(payload);
    return frames;
}

std::string MakePayload(std::size_t size) {
    static constexpr char kText[] = "VORNA comparison payload. ";
    std::string payload;
    payload.reserve(size);
    while (payload.size() < size) {
        // Cycles through the text without its terminating NUL. Size 30 gives the 26-character
        // sentence followed by its first 4 characters.
        payload += kText[payload.size() % (sizeof kText - 1)];
    }
    return payload;
}

}  // namespace vorna::bench::redis
