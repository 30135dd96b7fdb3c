#include "ui/common/rows_model.h"

#include <algorithm>

namespace ostrelin {

RowsModel::RowsModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{ }

void RowsModel::setRows(QList<QVariantMap> rows)
{
    // Row by row rather than all anew: a view keeps its place and the rows it shows, and no delegate
    // is left reading a row that went away.
    const qsizetype before = m_rows.size();
    const qsizetype after = rows.size();
    if (after < before) {
        beginRemoveRows({}, int(after), int(before) - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < std::min(before, after); ++i) {
        if (m_rows[i] == rows[i])
            continue;
        m_rows[i] = std::move(rows[i]);
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
    if (after > before) {
        beginInsertRows({}, int(before), int(after) - 1);
        for (qsizetype i = before; i < after; ++i)
            m_rows.append(std::move(rows[i]));
        endInsertRows();
    }
    if (after != before)
        Q_EMIT countChanged();
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

void RowsModel::appendRows(QList<QVariantMap> rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
    Q_EMIT countChanged();
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    const int r = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.at(r)));
}

QHash<int, QByteArray> RowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles.at(i));
    return names;
}

} // namespace ostrelin
