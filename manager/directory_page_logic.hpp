// What the directory pages decide without widgets: the texts of refusals, the members a
// zone is saved with, the address fields, the "Last Contact" form, the shared sort order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/directory_tables.hpp"
#include "manager/request_sender.hpp"
#include "protocol/directory_command_forms.hpp"

namespace vorna::manager {

inline constexpr std::string_view kCommandRefusedCaption = "VORNA Manager";
inline constexpr std::string_view kNotSentText =
    "The change was not sent: the VORNA server cannot be reached now.";

// What the person is told for a refused command.
std::string_view RefusalText(protocol::DirectoryRefusal refusal);

// Sends a built command, or tells the user why not (the builder's refusal, or no
// connection to the server). True when it went out.
bool SendDirectoryCommand(const protocol::DirectoryCommand& command, RequestSender& sender,
                          const std::function<void(std::string_view)>& tell);

// The members to save: the rows shown, in list order, then the stored members the client
// table does not hold (not streamed yet, or gone), which the page could not show.
std::vector<protocol::ZoneMember> MembersToSave(const std::vector<protocol::ZoneMember>& shown,
                                                const ZoneRecord* stored,
                                                const std::vector<ClientListEntry>& clients);

// "a.b.c.d", each 0-255; blank gives 0.0.0.0; nullopt for anything else.
std::optional<protocol::Ipv4Octets> ParseIpv4(std::string_view text);

// "20110304123456" as "2011-03-04  12:34:56"; any text that is not 14 digits as it is.
std::string FormatLastContact(std::string_view last_contact);

// The sort direction the zone lists and the client list share: ascending first, flipped
// after each column sort.
class SortDirection {
  public:
    bool NextAscending() {
        const bool ascending = ascending_;
        ascending_ = !ascending_;
        return ascending;
    }

  private:
    bool ascending_ = true;
};

const ZoneRecord* FindZone(const DirectoryTables& tables, std::string_view name);
const SubnetZoneRecord* FindSubnetZone(const DirectoryTables& tables, std::string_view name);

}  // namespace vorna::manager
