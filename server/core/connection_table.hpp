// Every open connection in order of acceptance, without gaps: the count is the
// "Clients Connected" number, and fan-out walks the table in this order.
#pragma once

#include "server/core/socket_information.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vorna::server {

class ConnectionTable {
  public:
    static constexpr std::size_t kMaxConnections = 65535;

    explicit ConnectionTable(std::size_t capacity = kMaxConnections) : capacity_(capacity) {}

    // The new entry's position, or nullopt when the table is full.
    std::optional<std::size_t> Add(std::shared_ptr<SocketInformation> connection);
    // Removes the entry and closes the gap; its old position, or nullopt if absent.
    std::optional<std::size_t> Remove(const SocketInformation& connection);
    // Removes every entry in `gone` in one pass (a mass disconnect would otherwise cost
    // one pass per entry), calling removed(position) in ascending order with the
    // position each had when removed one after another.
    void RemoveAll(const std::unordered_set<const SocketInformation*>& gone,
                   const std::function<void(std::size_t)>& removed);

    std::size_t Count() const { return entries_.size(); }
    std::size_t Capacity() const { return capacity_; }
    bool Full() const { return entries_.size() >= capacity_; }
    SocketInformation& At(std::size_t position) const { return *entries_[position]; }
    const std::vector<std::shared_ptr<SocketInformation>>& Entries() const { return entries_; }

  private:
    std::size_t capacity_;
    std::vector<std::shared_ptr<SocketInformation>> entries_;
};

}  // namespace vorna::server
