#pragma once

#include "shield/models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <deque>

namespace ostrelin {

/// The shield screen's live events, newest first, bounded to `Capacity` rows: one row per event
/// with the texts the live list shows, computed once when the event arrives.
class LiveList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    /// Older events are dropped beyond this many.
    static constexpr int Capacity = 300;

    enum Role {
        SeverityRole = Qt::UserRole + 1,
        SeverityColorRole,
        TitleRole,
        DetailRole,
        CriticalRole,
    };
    Q_ENUM(Role)

    /// What one row shows.
    struct Row
    {
        ShieldEvent event;
        /// `Qel::severityFr` of the severity.
        QString severity;
        QColor severityColor;
        /// `eventTitle` of the event.
        QString title;
        /// Origin, request, time, observation and mission, joined by a middle dot.
        QString detail;
        /// Critical rows are drawn on a red background.
        bool critical = false;
        /// The severity word as the shield sent it ("critical", "high", ...).
        QString level;
        /// What the shield did: its action word, or "ban" for a ban that blocks.
        QString decision;
        /// The address (or the actor shown in its place), path, rule and country name, each folded
        /// by `searchKey` and kept apart by a line break so a search never spans two of them.
        QString searchText;
        /// The address and the path, read when the row is made, for the row's menu.
        QString ip;
        QString path;
    };

    explicit LiveList(QObject *parent = nullptr);

    /// The row of one event. FormatError when a text member of the event is of another kind.
    [[nodiscard]] static Row rowFor(ShieldEvent event);
    /// The small line under the title: the parts the event has, joined by two spaces, a middle dot and two spaces.
    [[nodiscard]] static QString detailLine(const ShieldEvent &event);

    /// The context menu of row `row`: "Copier l’adresse" when the event names an address,
    /// "Copier le chemin" when it names a path; none outside the list.
    Q_INVOKABLE QVariantList menu(int row) const;
    /// Runs the menu entry `action` ("address" or "path") of row `row`: puts that text on the
    /// clipboard. Anything else does nothing.
    Q_INVOKABLE void trigger(int row, const QString &action);

    /// A text folded for searching as the user types: accents and case dropped, the typographic
    /// apostrophe of the country names read as the one on a keyboard.
    [[nodiscard]] static QString searchKey(const QString &text);

    /// The platform's short time format without its seconds.
    [[nodiscard]] static QString hourMinuteFormat();

    /// Puts a live event first, dropping the oldest beyond the capacity. False (nothing added) when the
    /// event cannot be shown.
    bool prepend(ShieldEvent event);
    /// Adds the stored events (oldest first, as the shield sends them) behind the rows already shown,
    /// which came from the live stream and are newer; the list stays newest first and bounded.
    void appendStored(const QList<ShieldEvent> &oldestFirst);

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const Row &at(int i) const { return m_rows.at(std::size_t(i)); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::deque<Row> m_rows;
};

} // namespace ostrelin
