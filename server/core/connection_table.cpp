/*
 * Keeps shared connection pointers in a vector with no gaps. Add appends at the end, and Remove
 * erases by identity so later entries shift down one place. RemoveAll compacts in one pass and
 * reports each removed position.
 */
#include "server/core/connection_table.hpp"

#include <algorithm>

namespace vorna::server {

std::optional<std::size_t> ConnectionTable::Add(std::shared_ptr<SocketInformation> connection) {
    if (Full()) {
        return std::nullopt;
    }
    entries_.push_back(std::move(connection));
    return entries_.size() - 1;
}

std::optional<std::size_t> ConnectionTable::Remove(const SocketInformation& connection) {
    // Recent connections are the likeliest to go (connect-and-close), so search from the end.
    auto it = std::find_if(entries_.rbegin(), entries_.rend(),
                           [&](const auto& entry) { return entry.get() == &connection; });
    if (it == entries_.rend()) {
        return std::nullopt;
    }
    // base() points one past the match, so subtract one: with four entries and a match at the
    // last, base() is end(), distance 4, position 3.
    auto position = static_cast<std::size_t>(std::distance(entries_.begin(), it.base()) - 1);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return position;
}

void ConnectionTable::RemoveAll(const std::unordered_set<const SocketInformation*>& gone,
                                const std::function<void(std::size_t)>& removed) {
    if (gone.empty()) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // With A B C D and gone {B, D}, B reports 1 and D reports 2 (A and C kept), which is D's
        // place once B has gone.
        if (gone.contains(entries_[i].get())) {
            removed(kept);  // where it stood once the earlier ones had gone
            continue;
        }
        if (kept != i) {
            entries_[kept] = std::move(entries_[i]);
        }
        ++kept;
    }
    entries_.resize(kept);
}

}  // namespace vorna::server
