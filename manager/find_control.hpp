// Finds a control below `root` by its object name.
#pragma once

#include <QObject>
#include <QString>

#include "manager/control_ids.hpp"

namespace vorna::manager {

template <typename T>
T* FindControl(const QObject* root, ControlId id) {
    if (root == nullptr) {
        return nullptr;
    }
    const std::string_view name = ObjectNameOf(id);
    const QString object_name =
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    for (T* child : root->findChildren<T*>()) {
        if (child->objectName() == object_name) {
            return child;
        }
    }
    return nullptr;
}

// For tables of controls held as numbers.
template <typename T>
T* FindControl(const QObject* root, int id) {
    return FindControl<T>(root, static_cast<ControlId>(id));
}

}  // namespace vorna::manager
