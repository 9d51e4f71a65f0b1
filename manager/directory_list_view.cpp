/*
 * Sets up and runs tree widgets used as multi-column lists. SetUpListView creates the columns and
 * stores each set-up width on the header item, and FitColumns later reads it back as a floor.
 * AddRow inserts RowItem rows, whose ordering drives sortItems. SortOnHeaderClick ties header
 * clicks to a SortDirection held by reference, so that object must outlive the list.
 */
#include "manager/directory_list_view.hpp"

#include <QHeaderView>

#include <algorithm>

namespace vorna::manager {

namespace {

// Only this many leading characters take part in a comparison, so two longer texts that agree up
// to here compare equal.
constexpr int kCompareWidth = 254;
// Where a column's set-up width is kept, on the header item.
constexpr int kSetUpWidthRole = Qt::UserRole + 1;

class RowItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item not yet in a tree compares by column 0.
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        return text(column)
                   .left(kCompareWidth)
                   .compare(other.text(column).left(kCompareWidth), Qt::CaseInsensitive) < 0;
    }
};

}  // namespace

void SetUpListView(QTreeWidget* list, const std::vector<ListColumn>& columns) {
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const auto& column : columns) {
        headers << QString::fromUtf8(column.header);
    }
    list->setHeaderLabels(headers);
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(true);
    list->header()->setMinimumSectionSize(24);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const int width = columns[static_cast<std::size_t>(i)].width;
        // A zero width hides the column but keeps it, so its text can still be set and read.
        if (width == 0) {
            list->header()->setSectionHidden(i, true);
        } else {
            list->setColumnWidth(i, width);
        }
        // Stored for hidden columns too; FitColumns skips those anyway.
        list->headerItem()->setData(i, kSetUpWidthRole, width);
    }
}

void FitColumns(QTreeWidget* list) {
    for (int i = 0; i < list->columnCount(); ++i) {
        if (list->header()->isSectionHidden(i)) {
            continue;
        }
        list->resizeColumnToContents(i);
        const int set_up = list->headerItem()->data(i, kSetUpWidthRole).toInt();
        const int header = list->header()->sectionSizeHint(i);
        // Example: contents need 80, the set-up width is 120 and the header needs 60, so the
        // column stays at 120.
        list->setColumnWidth(i, std::max({list->columnWidth(i), set_up, header}));
    }
}

QTreeWidgetItem* AddRow(QTreeWidget* list, const QStringList& texts) {
    auto* row = new RowItem(texts);
    list->addTopLevelItem(row);
    return row;
}

void SortOnHeaderClick(QTreeWidget* list, SortDirection& direction) {
    QObject::connect(
        list->header(), &QHeaderView::sectionClicked, list, [list, &direction](int column) {
            list->sortItems(column,
                            direction.NextAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        });
}

std::vector<QTreeWidgetItem*> SelectedRows(const QTreeWidget* list) {
    std::vector<QTreeWidgetItem*> rows;
    // Only top-level items are walked, in index order, which gives list order.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) {
            rows.push_back(list->topLevelItem(i));
        }
    }
    return rows;
}

}  // namespace vorna::manager
