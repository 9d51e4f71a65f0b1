// What the dispatcher hands on: the directory (client records, commands, the stream
// after an approval) and alert delivery (acknowledgements, broadcasts).
#pragma once

#include "server/core/socket_information.hpp"

#include <string_view>

namespace vorna::server {

class DirectoryService {
  public:
    virtual ~DirectoryService() = default;
    // A tagged block arrived: refresh the stored record of the peer's client.
    virtual void UpdateClientRecord(const SocketInformation& connection) = 0;
    // Whether the identity a registration just gave the connection may be used (an
    // enrolled GUID only from its own key). False: the block is acted on no further.
    virtual bool AdmitIdentity(SocketInformation& /*connection*/, std::string_view /*block*/) {
        return true;
    }
    // An UPDATE or DELETE command from an approved manager.
    virtual void ExecuteDirectoryCommand(SocketInformation& connection, std::string_view block) = 0;
    // The directory stream a manager receives right after its approval.
    virtual void StreamDirectory(SocketInformation& connection) = 0;
};

class AlertService {
  public:
    virtual ~AlertService() = default;
    // Any block: an acknowledgement of an alert whose report is still collecting.
    virtual void NoteAcknowledgement(const SocketInformation& connection,
                                     std::string_view block) = 0;
    // A block with the end marker from a connection allowed to send alerts.
    virtual void BroadcastAlert(const SocketInformation& sender, std::string_view block) = 0;
    // A registration, once the peer's identity is copied: alerts still active that it
    // has not seen go to it.
    virtual void NoteRegistration(SocketInformation& /*connection*/) {}
    // An approved manager or sender asks who has (not) seen an alert.
    virtual void AnswerReportRequest(SocketInformation& /*connection*/,
                                     std::string_view /*block*/) {}
};

}  // namespace vorna::server
