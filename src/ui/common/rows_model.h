#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>

namespace ostrelin {

/// A list model of plain rows: each row is a map whose keys are the role names. Views create
/// delegates only for the rows they show, so a long list costs what is on screen.
class RowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    /// `roles` names the keys a delegate can read, in role order.
    explicit RowsModel(QList<QByteArray> roles, QObject *parent = nullptr);

    /// Replaces every row: rows that differ are changed in place, and rows are added or taken at the end.
    void setRows(QList<QVariantMap> rows);
    /// Adds `rows` after the last one.
    void appendRows(QList<QVariantMap> rows);
    [[nodiscard]] const QList<QVariantMap> &rows() const { return m_rows; }
    [[nodiscard]] int count() const { return int(m_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

} // namespace ostrelin
