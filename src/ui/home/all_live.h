#pragma once

#include "link/links.h"
#include "shield/shield.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ostrelin {

class CloudLink;
class LiveEvent;
class ShieldEvent;

/// The live events of every pairing in one list, newest first by the time each happened, bounded as a
/// single pairing's live list is. Each row names its pairing.
class AllLiveList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    /// Older events are dropped beyond this many, as in one pairing's live list.
    static constexpr int Capacity = 300;

    enum Role {
        PairingRole = Qt::UserRole + 1,
        TitleRole,
        DetailRole,
        ColorRole,
        TimeRole,
        AccessibleRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        QString pairingId;
        QString pairingName;
        QString title;
        QString detail;
        QColor color;
        /// The severity word as the shield sent it; "" for a Skerra attack.
        QString level;
        QDateTime time;
        /// Pairing name, title and detail folded for searching.
        QString searchText;
        /// The Skerra app the event concerns, to open its screen; none for a shield.
        std::optional<QString> app;
    };

    using QAbstractListModel::QAbstractListModel;

    /// Puts `row` at its place by time (an event older than every row kept beyond the capacity is
    /// dropped); the oldest row leaves beyond the capacity.
    void add(Row row);
    /// Drops every row of pairing `id`.
    void dropPairing(const QString &id);

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const Row &at(int i) const { return m_rows.at(std::size_t(i)); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    std::deque<Row> m_rows;
};

/// The rows the user asked to see: those whose folded text holds every word of the search, of the
/// chosen pairing (all when none is chosen).
class AllLiveFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit AllLiveFilter(AllLiveList *rows, QObject *parent = nullptr);

    void setQuery(const QString &query);
    void setPairing(const QString &id);
    [[nodiscard]] const QString &pairing() const { return m_pairing; }
    /// The row of the source list behind row `row` of this one; -1 outside.
    [[nodiscard]] int sourceRow(int row) const;

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &parent) const override;

private:
    AllLiveList *m_rows;
    QStringList m_words;
    QString m_pairing;
};

/// The "Tout en direct" page: the live events of every shield and Skerra account of this computer,
/// merged in time order. It subscribes to each pairing's link as a screen does (and so opens no
/// connection of its own), follows the pairings that come and go, and says which do not answer.
class AllLiveScreen : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AllLiveScreenController)
    QML_UNCREATABLE("made by the home screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(ostrelin::AllLiveFilter *events READ events CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    /// One chip for all the pairings, then one a pairing: maps with `id` and `label`. Made again only
    /// when the pairings change, so that choosing one keeps the keyboard on its chip.
    Q_PROPERTY(QVariantList pairingChips READ pairingChips NOTIFY pairingsChanged)
    /// The id of the pairing shown alone, "" for all.
    Q_PROPERTY(QString chosenPairing READ chosenPairing NOTIFY chosenChanged)
    /// "" while every pairing answers; otherwise which do not.
    Q_PROPERTY(QString silentText READ silentText NOTIFY answeringChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY countsChanged)
public:
    /// Opens the screen of a pairing, with the Skerra app an event concerns.
    using Open = std::function<void(const Shield &, std::optional<QString> app)>;

    AllLiveScreen(Links &links, Open open, QObject *parent = nullptr);
    ~AllLiveScreen() override;

    [[nodiscard]] QString title() const { return titleText(); }
    [[nodiscard]] static QString titleText();
    [[nodiscard]] AllLiveFilter *events() { return &m_filter; }
    [[nodiscard]] AllLiveList &rows() { return m_rows; }
    [[nodiscard]] int count() const { return m_filter.rowCount(); }
    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] QString searchPlaceholder() const;
    [[nodiscard]] QVariantList pairingChips() const;
    [[nodiscard]] QString chosenPairing() const { return m_filter.pairing(); }
    [[nodiscard]] QString silentText() const;
    [[nodiscard]] QString emptyText() const;

    /// Shows only pairing `id` ("" for all).
    Q_INVOKABLE void choosePairing(const QString &id);
    /// Opens the screen of the event in row `row` of the shown list.
    Q_INVOKABLE void openRow(int row);

    /// Ids of the pairings subscribed to now.
    [[nodiscard]] QList<QString> subscribed() const;

    /// The row of a shield's event; none for one that cannot be shown.
    [[nodiscard]] static std::optional<AllLiveList::Row> rowOf(const Shield &pairing, const ShieldEvent &event);
    /// The row of a Skerra account's live event; none for what is not an attack.
    [[nodiscard]] static std::optional<AllLiveList::Row> rowOf(const Shield &pairing, const LiveEvent &event);

Q_SIGNALS:
    void countsChanged();
    void queryChanged();
    void pairingsChanged();
    void chosenChanged();
    void answeringChanged();

private:
    struct Watched
    {
        Shield pairing;
        std::unique_ptr<LinkBase::Subscription> subscription;
        /// The link keeps its stream open, or last said it did.
        bool answering = true;
    };

    void follow();
    void watch(const Shield &pairing);
    /// Stops following pairing `id` and drops its rows.
    void forget(const QString &id);
    void setAnswering(const QString &id, bool answering);
    void add(std::optional<AllLiveList::Row> row);

    Links *m_links;
    Open m_open;
    AllLiveList m_rows;
    AllLiveFilter m_filter;
    QString m_query;
    std::map<QString, Watched> m_watched;
    /// The stored order of the pairings, for the chips.
    QList<QString> m_order;
};

} // namespace ostrelin
