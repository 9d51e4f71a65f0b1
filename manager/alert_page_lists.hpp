// The lists the alert pages share: the zone list (1072) with subnet zones before alert
// zones, and the canned-message names (1041).
#pragma once

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QTreeWidget>

#include <vector>

#include "manager/alert_composer.hpp"
#include "manager/directory_tables.hpp"

namespace vorna::manager {

// The AutoDismiss field (1026): at most as many digits as are sent.
void SetUpTimerField(QLineEdit* field);
// The message text fields (1000): "Times New Roman", 20 pixels high, bold, antialiased.
QFont MessageFont();

// Columns "Type" (64) and "Friendly Name" (153), several rows selectable, whole rows.
void SetUpZoneList(QTreeWidget* list);
// Rows for every subnet zone ("Subnet"), then every alert zone ("Zone"), in table order.
// With `keep_selection`, rows of the same type and name stay selected.
void FillZoneList(QTreeWidget* list, const DirectoryTables& tables, bool keep_selection);
// The selected rows in list order.
std::vector<DestinationRow> SelectedDestinations(const QTreeWidget* list);

// The canned names in alphabetical order, nothing selected.
void FillCannedList(QComboBox* list, const DirectoryTables& tables);
// The text of the canned message named `name` (the last of that name), or nullptr.
const CannedRecord* FindCanned(const DirectoryTables& tables, const QString& name);

}  // namespace vorna::manager
