// Every literal of the wire protocol, in one place, so no program spells a tag twice.
// Element names are given without brackets; ExtractValue and the builders add them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorna::protocol {

// --- Ports -----------------------------------------------------------------------------------

inline constexpr std::uint16_t kDefaultServerPort = 15202;  // "Server Port" missing
inline constexpr std::uint16_t kDefaultClientPort = 50911;  // clients and sender, none set

// --- Fixed messages --------------------------------------------------------------------------

inline constexpr std::string_view kGreeting = "yiky yhgnpk";
inline constexpr std::string_view kWelcome = "Welcome!";
inline constexpr std::string_view kClientIdentityLine = "<VORNA>VORNA Client:Version 2.4.6</VORNA>";
inline constexpr std::string_view kInitiatorIdentityLine =
    "<VORNA>VORNA Initiator:Version 2.6</VORNA>";
inline constexpr std::string_view kAuthApproved = "<VORNA><AUTH>APPROVED</AUTH></VORNA>";
inline constexpr std::string_view kAuthDeclined = "<VORNA><AUTH>DECLINED</AUTH></VORNA>";
// What the peers look for in a block to read the AUTH answer.
inline constexpr std::string_view kAuthApprovedElement = "<AUTH>APPROVED</AUTH>";
inline constexpr std::string_view kAuthDeclinedElement = "<AUTH>DECLINED</AUTH>";
inline constexpr std::string_view kDomainAuthenticationNotice = "EnableDomainAuthentication";
inline constexpr std::string_view kTickle = " ";
// First line of every report's DETAILS; one line per acknowledgement follows.
inline constexpr std::string_view kReportHeaderLine =
    "Computer Name\tGUID\tUserName\tOS Version\tVORNA Version\t\r\n";

// Peers count on these exact lengths (fixed-count sends and reads).
static_assert(kGreeting.size() == 11);
static_assert(kWelcome.size() == 8);
static_assert(kClientIdentityLine.size() == 41);
static_assert(kInitiatorIdentityLine.size() == 42);
static_assert(kAuthApproved.size() == 36);
static_assert(kAuthDeclined.size() == 36);
static_assert(kDomainAuthenticationNotice.size() == 26);
static_assert(kTickle.size() == 1);

// --- Markers looked for anywhere in a block --------------------------------------------------

inline constexpr std::string_view kInitiatorMarker = "VORNA Initiator";
inline constexpr std::string_view kManagerMarker = "VORNA Manager";
inline constexpr std::string_view kEndMarker = "#EndOfLine.";
// One more zone name in the AlertZone list: asks the server for the e-mail broadcast.
inline constexpr std::string_view kEmailMarker = "<e-mail BROADCAST>";

// --- Envelope and alert containers ------------------------------------------------------------

inline constexpr std::string_view kEnvelopeOpen = "<VORNA>";
inline constexpr std::string_view kEnvelopeClose = "</VORNA>";
inline constexpr std::string_view kBroadcastOpen = "<VORNA Broadcast>";
inline constexpr std::string_view kBroadcastClose = "</VORNA Broadcast>";
inline constexpr std::string_view kBalloonOpen = "<VORNA Balloon>";
inline constexpr std::string_view kBalloonClose = "</VORNA Balloon>";
inline constexpr std::string_view kTestOpen = "<VORNA TEST>";
inline constexpr std::string_view kTestClose = "</VORNA TEST>";

// --- Element names (without brackets), for ExtractValue and the builders ----------------------

namespace element {

inline constexpr std::string_view kEnvelope = "VORNA";
inline constexpr std::string_view kBroadcastContainer = "VORNA Broadcast";
inline constexpr std::string_view kBalloonContainer = "VORNA Balloon";
inline constexpr std::string_view kTestContainer = "VORNA TEST";

// --- Authentication, status, acknowledgement, report ------------------------------------------

inline constexpr std::string_view kAuth = "AUTH";
inline constexpr std::string_view kUsername = "USERNAME";
inline constexpr std::string_view kPassword = "PASSWORD";
inline constexpr std::string_view kStatus = "STATUS";
inline constexpr std::string_view kAckMessageId = "MESSAGEID";
inline constexpr std::string_view kAlertStyle = "ALERTSTYLE";
inline constexpr std::string_view kReport = "REPORT";
inline constexpr std::string_view kReportId = "REPORTID";
inline constexpr std::string_view kDetails = "DETAILS";

// --- Alert request and wrapped alert ------------------------------------------------------

inline constexpr std::string_view kMessageId = "MessageID";
inline constexpr std::string_view kBroadcastMessage = "BroadcastMessage";
inline constexpr std::string_view kAlertZone = "AlertZone";
inline constexpr std::string_view kAlertSubnet = "AlertSubnet";
inline constexpr std::string_view kAlertSelf = "AlertSelf";
inline constexpr std::string_view kAlertMessage = "AlertMessage";
inline constexpr std::string_view kAlertLevel = "AlertLevel";
inline constexpr std::string_view kAlertSound = "AlertSound";
inline constexpr std::string_view kAlertTimer = "AlertTimer";
inline constexpr std::string_view kBalloonTitle = "BalloonTitle";
inline constexpr std::string_view kClientDismiss = "ClientDismiss";

// --- Registration ----------------------------------------------------------------------------

inline constexpr std::string_view kClientVersion = "ClientVersion";
inline constexpr std::string_view kEnrolToken = "EnrolToken";
inline constexpr std::string_view kGuid = "GUID";  // also the client key in DELETE commands
inline constexpr std::string_view kSid = "SID";
inline constexpr std::string_view kDomainName = "DomainName";
inline constexpr std::string_view kUserName = "UserName";
inline constexpr std::string_view kComputerName = "ComputerName";
inline constexpr std::string_view kOsVersion = "OSVersion";

// --- Directory stream to managers -------------------------------------------------------------

inline constexpr std::string_view kMode = "MODE";
inline constexpr std::string_view kDataStreamMode = "DATASTREAM";  // value of MODE
inline constexpr std::string_view kData = "DATA";
inline constexpr std::string_view kSubnetZone = "SUBNETZONE";
inline constexpr std::string_view kSubnetCount = "SUBNETCOUNT";
inline constexpr std::string_view kZone = "ZONE";
inline constexpr std::string_view kZoneCount = "ZONECOUNT";
inline constexpr std::string_view kZoneName = "ZONENAME";
inline constexpr std::string_view kZoneRename = "ZONERENAME";
inline constexpr std::string_view kZoneDescription = "ZONEDESCRIPTION";
inline constexpr std::string_view kZoneMembers = "ZONEMEMBERS";
inline constexpr std::string_view kNetwork = "NETWORK";
inline constexpr std::string_view kNetmask = "NETMASK";
inline constexpr std::string_view kCannedInfo = "CANNEDINFO";
inline constexpr std::string_view kCannedCount = "CANNEDCOUNT";
inline constexpr std::string_view kCanned = "CANNED";
inline constexpr std::string_view kCannedName = "CANNEDNAME";
inline constexpr std::string_view kCannedText = "CANNEDTEXT";        // stream to managers
inline constexpr std::string_view kCannedMessage = "CANNEDMESSAGE";  // UPDATE command
inline constexpr std::string_view kClientCount = "CLIENTCOUNT";
inline constexpr std::string_view kClient = "CLIENT";

// --- Directory commands from managers ---------------------------------------------------------

inline constexpr std::string_view kUpdate = "UPDATE";
inline constexpr std::string_view kDelete = "DELETE";

}  // namespace element

// Separators inside directory values and alert lists.
inline constexpr std::string_view kListSeparator = ";";
inline constexpr std::string_view kFieldSeparator = ":";

// --- Limits ----------------------------------------------------------------------------------
// A width is the number of characters a copy keeps; a buffer size counts its terminator.

inline constexpr std::size_t kServerReceiveBuffer = 8192;
inline constexpr std::size_t kServerBlockMax = kServerReceiveBuffer - 1;  // text of one block
inline constexpr std::size_t kClientReceiveBuffer = 32535;  // client agent and manager console
inline constexpr std::size_t kClientBlockMax = kClientReceiveBuffer - 1;
inline constexpr std::size_t kSenderReceiveBuffer = 1024;  // per receive of the sender

inline constexpr std::size_t kAuthValueWidth = 254;      // USERNAME, PASSWORD
inline constexpr std::size_t kIdentityWidth = 254;       // GUID, UserName, OSVersion
inline constexpr std::size_t kComputerNameWidth = 1023;  // ComputerName
inline constexpr std::size_t kClientVersionWidth = 14;   // ClientVersion
inline constexpr std::size_t kAlertFieldWidth = 4095;    // AlertZone, AlertSubnet, ...
inline constexpr std::size_t kAlertBodyWidth = 1023;     // AlertMessage kept for mail/file
inline constexpr std::size_t kMessageIdWidth = 254;      // latest MessageID kept by the server

inline constexpr std::size_t kWrappedAlertBuffer = 66000;
inline constexpr std::size_t kWrappedAlertMax = kWrappedAlertBuffer - 1;
inline constexpr std::size_t kReportDetailsLimit = 50000;  // DETAILS stays below this
inline constexpr std::size_t kReportBuffer = 65535;
inline constexpr std::size_t kAuthRequestBuffer = 1024;
inline constexpr std::size_t kAuthRequestMax = kAuthRequestBuffer - 1;

}  // namespace vorna::protocol
