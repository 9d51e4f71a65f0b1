// The console's control ids: each control's object name in the .ui files ends in its id
// ("userNameEdit_1502"). Pages reuse numbers for controls of the same role, and a few
// numbers mean different controls on different pages; the names say which is meant.
#pragma once

namespace vorna::manager {

enum class ControlId : int {
    // Buttons of the logon dialog and of the directory pages.
    kOk = 1,
    kCancel = 2,
    kSave = 128,

    // Logon dialog.
    kStatusBar = 1501,
    kUserName = 1502,
    kPassword = 1503,
    kPort = 1505,
    kLogOnToLabel = 1508,
    kPortLabel = 1509,
    kServerName = 1510,

    // Alert pages ("Broadcast Message", "Balloon Message", "Silent Testing").
    kMessageText = 1000,  // also the text of "Canned Messages"
    kSend = 1018,
    kTimer = 1026,
    kDefaultTimer = 1027,
    kBroadcastAll = 1028,
    kEmail = 1030,
    kAllowDismiss = 1032,
    kClearAlerts = 1034,   // button, "Broadcast Message"
    kBalloonTitle = 1034,  // edit field, "Balloon Message"
    kCannedList = 1041,    // also the name list of "Canned Messages"
    kLevelList = 1043,
    kSoundList = 1044,
    kReset = 1062,
    kDestinationList = 1072,
    kNotToSelf = 1074,

    // "Alert Zones" ("+" and "-" also on "Canned Messages").
    kZoneName = 1043,
    kZoneDescription = 1045,
    kMembers = 1046,
    kNonMembers = 1047,
    kUnassign = 1048,
    kAssign = 1049,
    kAdd = 1051,
    kRemove = 1052,

    // "Subnet Zones".
    kNetwork = 1065,
    kNetmask = 1066,
    kSubnetName = 1067,
    kSubnetDescription = 1068,
    kSubnetAdd = 1070,
    kSubnetRemove = 1071,

    // "Client Management".
    kDeleteClients = 5,
    kClientList = 1053,

    // Commands of the menu (object names of its actions).
    kAboutCommand = 104,
    kExitCommand = 105,
    kSettingsCommand = 147,

    // "About".
    kVendorNotice = 1006,
    kCheckForUpdates = 1039,
    kVersion = 1069,
};

}  // namespace vorna::manager
