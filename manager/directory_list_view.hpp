// The list views of the zone and client pages: report style, whole rows, several rows
// selectable, rows compared by their text with letter case ignored.
#pragma once

#include <QTreeWidget>

#include <utility>
#include <vector>

#include "manager/directory_page_logic.hpp"

namespace vorna::manager {

struct ListColumn {
    const char* header;
    int width;  // 0: present but not shown
};

void SetUpListView(QTreeWidget* list, const std::vector<ListColumn>& columns);
// Widens every shown column to its header and its longest text (never below the width it
// was set up with); the last column takes what room is left.
void FitColumns(QTreeWidget* list);
// A row whose columns compare by their first 254 characters, letter case ignored.
QTreeWidgetItem* AddRow(QTreeWidget* list, const QStringList& texts);
// A click on a column header sorts by it in the shared direction, which then flips.
void SortOnHeaderClick(QTreeWidget* list, SortDirection& direction);
// Rows in list order (not in the order they were selected).
std::vector<QTreeWidgetItem*> SelectedRows(const QTreeWidget* list);

}  // namespace vorna::manager
