/*
 * Qt helpers that set up the controls the alert pages share, fill them from DirectoryTables, and
 * read them back. Zone-list rows carry the row type in column 0 and the name in column 1;
 * SelectedDestinations reads that pair into DestinationRow. The canned combo and FindCanned both
 * match by name.
 */
#include "manager/alert_page_lists.hpp"

#include <QRegularExpressionValidator>

#include <QHeaderView>
#include <QSet>

#include <algorithm>

namespace vorna::manager {

void SetUpTimerField(QLineEdit* field) {
    field->setMaxLength(static_cast<int>(kTimerTextWidth));
    // The pattern allows zero digits, so the field can be emptied; TimerValue refuses the empty
    // text later. The validator is parented to the field and goes with it.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9]{0,%1}$").arg(kTimerTextWidth)), field));
}

QFont MessageFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(20);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void SetUpZoneList(QTreeWidget* list) {
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Friendly Name")});
    list->setColumnWidth(0, 64);
    list->setColumnWidth(1, 153);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void FillZoneList(QTreeWidget* list, const DirectoryTables& tables, bool keep_selection) {
    // The selection is remembered as (type, name) text, because clear() deletes the old items.
    // Every row with a remembered pair is selected again, duplicates included.
    QSet<QPair<QString, QString>> selected;
    if (keep_selection) {
        // The selection must be read here, before clear() below wipes it.
        for (const auto& row : SelectedDestinations(list)) {
            selected.insert({QString::fromStdString(row.type), QString::fromStdString(row.name)});
        }
    }
    list->clear();
    QList<QTreeWidgetItem*> rows;
    auto add = [&](std::string_view type, const std::string& name) {
        auto* item =
            new QTreeWidgetItem({QString::fromUtf8(type.data(), static_cast<int>(type.size())),
                                 QString::fromStdString(name)});
        rows.append(item);
    };
    for (const auto& subnet : tables.subnets) {
        add(kSubnetRowType, subnet.name);
    }
    for (const auto& zone : tables.zones) {
        add(kZoneRowType, zone.name);
    }
    list->addTopLevelItems(rows);
    for (auto* item : rows) {
        // Column 0 is the type and column 1 the name, the same order in which add built them.
        if (selected.contains({item->text(0), item->text(1)})) {
            item->setSelected(true);
        }
    }
}

std::vector<DestinationRow> SelectedDestinations(const QTreeWidget* list) {
    std::vector<DestinationRow> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->isSelected()) {
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
        }
    }
    return rows;
}

void FillCannedList(QComboBox* list, const DirectoryTables& tables) {
    QStringList names;
    for (const auto& canned : tables.canned) {
        names.append(QString::fromStdString(canned.name));
    }
    std::sort(names.begin(), names.end());
    list->clear();
    list->addItems(names);
    // Index -1 leaves no canned message chosen until the user picks one.
    list->setCurrentIndex(-1);
}

const CannedRecord* FindCanned(const DirectoryTables& tables, const QString& name) {
    const std::string wanted = name.toStdString();
    const CannedRecord* found = nullptr;
    for (const auto& canned : tables.canned) {
        if (canned.name == wanted) {
            // The loop keeps going, so the last of several records with the same name wins; the
            // pointer is into tables.canned and lives as long as that table.
            found = &canned;
        }
    }
    return found;
}

}  // namespace vorna::manager
