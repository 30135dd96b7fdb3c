#include "ui/common/menu_entries.h"

#include <QVariantMap>

namespace ostrelin {

QVariantList menuEntries(const QList<MenuChoice> &choices)
{
    QVariantList list;
    for (const MenuChoice &c : choices) {
        list.append(QVariantMap {
            { QStringLiteral("action"), c.action },
            { QStringLiteral("text"), c.text },
            { QStringLiteral("icon"), c.icon },
            { QStringLiteral("destructive"), c.destructive },
        });
    }
    return list;
}

} // namespace ostrelin
