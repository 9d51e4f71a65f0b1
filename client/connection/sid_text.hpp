// The textual form of a security identifier ("S-1-5-18"), and the one of this process:
// root is the local system account, every other account the form Samba gives Unix
// users, S-1-22-1-<uid>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorna::client {

struct Sid {
    std::uint8_t revision = 1;
    std::array<std::uint8_t, 6> identifier_authority{};
    std::vector<std::uint32_t> sub_authorities;
};

// A SID holds at most this many sub-authorities.
inline constexpr std::size_t kMaxSubAuthorities = 15;
// The SID text buffer of a registration, in characters.
inline constexpr std::size_t kSidTextBuffer = 256;

bool IsValidSid(const Sid& sid);

// SidToText: 1 with the text in `text`; 0 for an invalid SID, or when `size` (characters
// of the caller's buffer) is below what the text may need, sub-authorities × 12 + 28 (then
// `size` is set to that).
int SidToText(const Sid& sid, std::string& text, std::size_t& size);

// The SID of an account by its user id.
Sid SidOfUser(std::uint32_t uid);

// GetProcessSidText: the SID text of the account this process runs as. Returns 1.
int GetProcessSidText(std::string& text);

}  // namespace vorna::client
