// The console's controls that code outside their page addresses (the console's tests
// above all), each with its object name in the .ui files and the code. Pages share a name
// for controls of the same role ("messageEdit", "cancelButton").
#pragma once

#include <string_view>

namespace vorna::manager {

// Starts at 1: 0 is left for "no control" in tables of controls.
enum class ControlId : int {
    // Buttons of the logon dialog and of the directory pages.
    kOk = 1,
    kCancel,
    kSave,

    // Logon dialog.
    kStatusBar,
    kUserName,
    kPassword,
    kPort,
    kLogOnToLabel,
    kPortLabel,
    kServerName,

    // Alert pages ("Broadcast Message", "Balloon Message", "Silent Testing").
    kMessageText,  // also the text of "Canned Messages"
    kSend,
    kTimer,
    kDefaultTimer,
    kBroadcastAll,
    kEmail,
    kAllowDismiss,
    kClearAlerts,   // button, "Broadcast Message"
    kBalloonTitle,  // edit field, "Balloon Message"
    kCannedList,    // also the name list of "Canned Messages"
    kLevelList,
    kSoundList,
    kReset,
    kDestinationList,
    kNotToSelf,

    // "Alert Zones" ("+" and "-" also on "Canned Messages").
    kZoneName,
    kZoneDescription,
    kMembers,
    kNonMembers,
    kUnassign,
    kAssign,
    kAdd,
    kRemove,

    // "Subnet Zones".
    kNetwork,
    kNetmask,
    kSubnetName,
    kSubnetDescription,
    kSubnetAdd,
    kSubnetRemove,

    // "Client Management".
    kDeleteClients,
    kClientList,

    // Commands of the menu (object names of its actions).
    kAboutCommand,
    kExitCommand,
    kSettingsCommand,

    // "About".
    kVendorNotice,
    kCheckForUpdates,
    kVersion,
};

constexpr std::string_view ObjectNameOf(ControlId id) {
    switch (id) {
        case ControlId::kOk:
            return "okButton";
        case ControlId::kCancel:
            return "cancelButton";
        case ControlId::kSave:
            return "saveButton";
        case ControlId::kStatusBar:
            return "statusBar";
        case ControlId::kUserName:
            return "userNameEdit";
        case ControlId::kPassword:
            return "passwordEdit";
        case ControlId::kPort:
            return "portEdit";
        case ControlId::kLogOnToLabel:
            return "logOnToLabel";
        case ControlId::kPortLabel:
            return "portLabel";
        case ControlId::kServerName:
            return "serverEdit";
        case ControlId::kMessageText:
            return "messageEdit";
        case ControlId::kSend:
            return "sendButton";
        case ControlId::kTimer:
            return "timerEdit";
        case ControlId::kDefaultTimer:
            return "defaultTimerCheck";
        case ControlId::kBroadcastAll:
            return "broadcastCheck";
        case ControlId::kEmail:
            return "emailCheck";
        case ControlId::kAllowDismiss:
            return "allowDismissCheck";
        case ControlId::kClearAlerts:
            return "clearButton";
        case ControlId::kBalloonTitle:
            return "titleEdit";
        case ControlId::kCannedList:
            return "cannedCombo";
        case ControlId::kLevelList:
            return "levelCombo";
        case ControlId::kSoundList:
            return "soundCombo";
        case ControlId::kReset:
            return "resetButton";
        case ControlId::kDestinationList:
            return "zoneList";
        case ControlId::kNotToSelf:
            return "notSelfCheck";
        case ControlId::kZoneName:
            return "zoneCombo";
        case ControlId::kZoneDescription:
            return "descriptionEdit";
        case ControlId::kMembers:
            return "membersList";
        case ControlId::kNonMembers:
            return "nonMembersList";
        case ControlId::kUnassign:
            return "unassignButton";
        case ControlId::kAssign:
            return "assignButton";
        case ControlId::kAdd:
            return "addButton";
        case ControlId::kRemove:
            return "removeButton";
        case ControlId::kNetwork:
            return "networkAddress";
        case ControlId::kNetmask:
            return "netmaskAddress";
        case ControlId::kSubnetName:
            return "subnetCombo";
        case ControlId::kSubnetDescription:
            return "subnetDescriptionEdit";
        case ControlId::kSubnetAdd:
            return "subnetAddButton";
        case ControlId::kSubnetRemove:
            return "subnetRemoveButton";
        case ControlId::kDeleteClients:
            return "deleteButton";
        case ControlId::kClientList:
            return "clientList";
        case ControlId::kAboutCommand:
            return "aboutAction";
        case ControlId::kExitCommand:
            return "exitAction";
        case ControlId::kSettingsCommand:
            return "settingsAction";
        case ControlId::kVendorNotice:
            return "noticeLabel";
        case ControlId::kCheckForUpdates:
            return "checkUpdatesButton";
        case ControlId::kVersion:
            return "versionLabel";
    }
    return {};
}

}  // namespace vorna::manager
