#include "ui/shield/live_list.h"

#include "common/countries.h"
#include "common/lang.h"
#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "ui/common/menu_entries.h"
#include "ui/common/time_texts.h"

#include <QLocale>
#include <QRegularExpression>

namespace ostrelin {

namespace {
const QString Separator = QStringLiteral("  \u00B7  ");
}

QString LiveList::hourMinuteFormat()
{
    return systemHourMinuteFormat();
}

QString LiveList::searchKey(const QString &text)
{
    return lang::searchKey(text);
}

LiveList::LiveList(QObject *parent)
    : QAbstractListModel(parent)
{ }

QString LiveList::detailLine(const ShieldEvent &event)
{
    QStringList parts;
    const QString country = event.country();
    const QString ip = event.ip();
    QString origin = ip.isEmpty() ? event.actor() : ip;
    if (!country.isEmpty())
        origin = flag(country) + QLatin1Char(' ') + origin;
    // An event that names no origin at all would otherwise start with a bare separator.
    if (!origin.isEmpty())
        parts.append(origin);
    if (const QString path = event.path(); !path.isEmpty())
        parts.append(event.method() + QLatin1Char(' ') + path);
    if (const auto time = event.time())
        parts.append(QLocale::system().toString(time->toLocalTime().time(), hourMinuteFormat()));
    if (!event.enforced())
        parts.append(QStringLiteral("observation"));
    if (const QString engagement = event.engagement(); !engagement.isEmpty())
        parts.append(QStringLiteral("mission ") + engagement);
    return parts.join(Separator);
}

QVariantList LiveList::menu(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row &shown = at(row);
    QList<MenuChoice> choices;
    if (!shown.ip.isEmpty())
        choices.append({ QStringLiteral("address"), QStringLiteral("Copier l’adresse"), QStringLiteral("copy") });
    if (!shown.path.isEmpty())
        choices.append({ QStringLiteral("path"), QStringLiteral("Copier le chemin"), QStringLiteral("copy") });
    return menuEntries(choices);
}

void LiveList::trigger(int row, const QString &action)
{
    if (row < 0 || row >= count())
        return;
    const Row &shown = at(row);
    const QString text = action == u"address" ? shown.ip : action == u"path" ? shown.path : QString();
    if (!text.isEmpty())
        Clipboard::instance().setText(text);
}

LiveList::Row LiveList::rowFor(ShieldEvent event)
{
    Row row;
    const QString severity = event.severity();
    row.severity = Qel::severityFr(severity);
    row.severityColor = QColor::fromRgba(Qel::level(severity));
    row.title = eventTitle(event);
    row.detail = detailLine(event);
    row.critical = severity == QLatin1String("critical");
    row.level = severity;
    const QString action = event.action();
    row.decision = event.kind() == u"ban" && action != u"allow" ? QStringLiteral("ban") : action;
    row.ip = event.ip();
    row.path = event.path();
    row.searchText = searchKey(
        QStringList { row.ip.isEmpty() ? event.actor() : row.ip, row.path, event.rule(), countryName(event.country()) }
            .join(QLatin1Char('\n')));
    row.event = std::move(event);
    return row;
}

bool LiveList::prepend(ShieldEvent event)
{
    Row row;
    try {
        row = rowFor(std::move(event));
    } catch (const FormatError &) {
        devlog::failure(QStringLiteral("live event not shown: "), std::current_exception());
        return false;
    }
    beginInsertRows({}, 0, 0);
    m_rows.push_front(std::move(row));
    endInsertRows();
    if (m_rows.size() > std::size_t(Capacity)) {
        beginRemoveRows({}, Capacity, int(m_rows.size()) - 1);
        m_rows.resize(std::size_t(Capacity));
        endRemoveRows();
    }
    Q_EMIT countChanged();
    return true;
}

void LiveList::appendStored(const QList<ShieldEvent> &oldestFirst)
{
    std::vector<Row> rows;
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend() && m_rows.size() + rows.size() < Capacity; ++it) {
        try {
            rows.push_back(rowFor(*it));
        } catch (const FormatError &) {
            devlog::failure(QStringLiteral("live event not shown: "), std::current_exception());
        }
    }
    if (rows.empty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (auto &row : rows)
        m_rows.push_back(std::move(row));
    endInsertRows();
    Q_EMIT countChanged();
}

int LiveList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LiveList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case SeverityRole:
        return row.severity;
    case SeverityColorRole:
        return row.severityColor;
    case TitleRole:
    case Qt::DisplayRole:
        return row.title;
    case DetailRole:
        return row.detail;
    case CriticalRole:
        return row.critical;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveList::roleNames() const
{
    return {
        { SeverityRole, "severity" },
        { SeverityColorRole, "severityColor" },
        { TitleRole, "title" },
        { DetailRole, "detail" },
        { CriticalRole, "critical" },
    };
}

} // namespace ostrelin
