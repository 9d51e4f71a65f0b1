// Finds a control by its control id: object names are "control<id>" or a readable name
// ending in "_<id>" ("userNameEdit_1502").
#pragma once

#include <QObject>
#include <QString>

#include "manager/control_ids.hpp"

namespace vorna::manager {

inline bool NamesControl(const QString& object_name, int id) {
    const QString number = QString::number(id);
    return object_name == QStringLiteral("control") + number ||
           object_name.endsWith(QStringLiteral("_") + number);
}

template <typename T>
T* FindControl(const QObject* root, int id) {
    if (root == nullptr) {
        return nullptr;
    }
    for (T* child : root->findChildren<T*>()) {
        if (NamesControl(child->objectName(), id)) {
            return child;
        }
    }
    return nullptr;
}

template <typename T>
T* FindControl(const QObject* root, ControlId id) {
    return FindControl<T>(root, static_cast<int>(id));
}

}  // namespace vorna::manager
