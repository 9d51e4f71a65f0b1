/*
 * Turns a Sid into its text form, "S-" then the revision, the authority and each sub-authority
 * joined by dashes, and builds the Sid of an account from its user id. GetProcessSidText joins the
 * two for the account this process runs as. SidToText checks validity and buffer size before it
 * writes anything, and it writes nothing when either check fails.
 */
#include "client/connection/sid_text.hpp"

#include <cstdio>

#include "platform/machine_identity.hpp"

namespace vorna::client {

bool IsValidSid(const Sid& sid) {
    return sid.revision == 1 && sid.sub_authorities.size() <= kMaxSubAuthorities;
}

int SidToText(const Sid& sid, std::string& text, std::size_t& size) {
    if (!IsValidSid(sid)) {
        return 0;
    }
    // Each sub-authority's dash and its up to ten decimal digits fit in 12 characters, and 28
    // leaves room for the prefix and the authority. For example, two sub-authorities need 2 × 12 +
    // 28 = 52.
    const std::size_t required = sid.sub_authorities.size() * 12 + 28;
    // On a short buffer `text` is left as it was, and `size` reports the need so the caller can
    // call again with more room.
    if (size < required) {
        size = required;
        return 0;
    }
    char part[32];
    std::snprintf(part, sizeof part, "S-%lu-", static_cast<unsigned long>(sid.revision));
    text = part;
    const auto& a = sid.identifier_authority;
    // When either top byte is set, the authority cannot fit one 32-bit number, so it is written as
    // 0x and twelve hex digits. Otherwise the low four bytes are read big-endian, so
    // {0,0,0,0,0,22} gives 22.
    if (a[0] != 0 || a[1] != 0) {
        std::snprintf(part, sizeof part, "0x%02hx%02hx%02hx%02hx%02hx%02hx",
                      static_cast<unsigned short>(a[0]), static_cast<unsigned short>(a[1]),
                      static_cast<unsigned short>(a[2]), static_cast<unsigned short>(a[3]),
                      static_cast<unsigned short>(a[4]), static_cast<unsigned short>(a[5]));
    } else {
        const unsigned long value =
            (static_cast<unsigned long>(a[2]) << 24) | (static_cast<unsigned long>(a[3]) << 16) |
            (static_cast<unsigned long>(a[4]) << 8) | static_cast<unsigned long>(a[5]);
        std::snprintf(part, sizeof part, "%lu", value);
    }
    text += part;
    for (std::uint32_t sub : sid.sub_authorities) {
        std::snprintf(part, sizeof part, "-%lu", static_cast<unsigned long>(sub));
        text += part;
    }
    return 1;
}

Sid SidOfUser(std::uint32_t uid) {
    Sid sid;
    if (uid == 0) {
        sid.identifier_authority = {0, 0, 0, 0, 0, 5};  // NT authority
        sid.sub_authorities = {18};                     // local system
    } else {
        sid.identifier_authority = {0, 0, 0, 0, 0, 22};  // Unix users, as Samba maps them
        sid.sub_authorities = {1, uid};
    }
    return sid;
}

int GetProcessSidText(std::string& text) {
    std::size_t size = kSidTextBuffer;
    text.clear();
    // SidOfUser keeps revision 1 and gives at most two sub-authorities, which need 52 characters,
    // well under kSidTextBuffer (256). This call therefore fills `text`.
    SidToText(SidOfUser(platform::ProcessUserId()), text, size);
    return 1;
}

}  // namespace vorna::client
