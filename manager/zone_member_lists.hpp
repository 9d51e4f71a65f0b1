// The two lists of the "Alert Zones" page without widgets: the zone's members and the
// clients offered besides them. A client is on one side only, whatever the server sends
// meanwhile; both sides are kept in GUID order (letter case ignored).
#pragma once

#include <string>
#include <vector>

#include "manager/directory_tables.hpp"
#include "protocol/directory_command_forms.hpp"

namespace vorna::manager {

struct ClientRow {
    std::string guid;
    std::string computer_name;
    std::string client_version;
};

class ZoneMemberLists {
  public:
    // The zone's stored members that the client table holds, every other client offered;
    // no zone: nobody is a member.
    void Load(const std::vector<ClientListEntry>& clients, const ZoneRecord* zone);
    // A new client table while the members stay as they are (being edited, or saved and
    // not streamed back yet): the offer is every client that is not a member.
    void Reoffer(const std::vector<ClientListEntry>& clients);
    // Moves the rows with these GUIDs across; GUIDs not on the giving side are ignored.
    void Assign(const std::vector<std::string>& guids);
    void Unassign(const std::vector<std::string>& guids);

    const std::vector<ClientRow>& Members() const { return members_; }
    const std::vector<ClientRow>& Others() const { return others_; }
    // The members as the update command carries them.
    std::vector<protocol::ZoneMember> Shown() const;

  private:
    std::vector<ClientRow> members_;
    std::vector<ClientRow> others_;
};

bool SameGuid(const std::string& a, const std::string& b);

}  // namespace vorna::manager
