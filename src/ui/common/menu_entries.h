#pragma once

#include <QString>
#include <QVariantList>

#include <QList>

namespace ostrelin {

/// One entry a controller offers in a menu: what it does (`action`, handed back when picked), its
/// text, its LineIcon and whether it removes something (drawn in red).
struct MenuChoice
{
    QString action;
    QString text;
    QString icon;
    bool destructive = false;
};

/// The entries as ActionMenu reads them: maps of action, text, icon and destructive.
[[nodiscard]] QVariantList menuEntries(const QList<MenuChoice> &choices);

} // namespace ostrelin
