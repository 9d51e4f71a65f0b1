// The exact RESP bytes a subscriber sends and expects: nothing else may arrive on a
// subscriber connection, so received bytes are checked against these frames.
#pragma once

#include <cstddef>
#include <string>

namespace vorna::bench::redis {

// A RESP array of bulk strings, the form every redis command takes.
std::string Command(std::initializer_list<std::string> parts);

struct SubscriberFrames {
    std::string subscribe;     // SUBSCRIBE channel
    std::string confirmation;  // the server's answer to it
    std::string message;       // one published message as a subscriber receives it
};

SubscriberFrames MakeSubscriberFrames(const std::string& channel, const std::string& payload);

// Payload of `size` bytes; printable so a capture stays readable.
std::string MakePayload(std::size_t size);

}  // namespace vorna::bench::redis
