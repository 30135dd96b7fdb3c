#pragma once

#include "alerts/alert_ledger.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"
#include "shield/storage.h"
#include "ui/home/home.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ostrelin {

/// The held-back alerts of an AlertLedger, newest first, following it as it records. Rows come and go
/// one by one (an entry recorded, the oldest dropped), so the view keeps its place and its current row.
class HeldAlertList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        TimeRole = Qt::UserRole + 1,
        LabelRole,
        TitleRole,
        WhyRole,
        AccessibleNameRole,
    };

    explicit HeldAlertList(AlertLedger &ledger, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    /// The entry on `row`; none outside the list.
    [[nodiscard]] const HeldAlert *at(int row) const;

    /// When an entry was held: the local time in the system's short form (with the short date when it is
    /// not today), then how long ago, as "14:32 · il y a 3 min".
    [[nodiscard]] static QString timeText(const QDateTime &at, const QDateTime &now);
    /// What a row shows for its title: the alert's title, else its subject.
    [[nodiscard]] static QString titleText(const HeldAlert &entry);

    /// Tells the view that the times read afresh ("il y a" moves on).
    void refreshTimes();

Q_SIGNALS:
    void countChanged();

private:
    /// Brings the rows in line with the ledger: the entries it no longer keeps go, new ones are put in
    /// their place (the order of the others never changes, so a single pass finds them).
    void follow();

    AlertLedger &m_ledger;
    QList<HeldAlert> m_rows;
};

/// The page of held-back alerts, opened from the home screen's menu: why each alert that the rules
/// or the limits kept from the user did not reach them. A row opens its shield's screen on the live
/// list (a Skerra account's screen; the summary of every shield goes back home). Kept in memory only.
class AlertLedgerScreen : public QObject
{
    Q_OBJECT
    // The type of AlertLedgerScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(AlertLedgerScreenController)
    QML_UNCREATABLE("made by the home screen's menu")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(ostrelin::HeldAlertList *entries READ entries CONSTANT)
public:
    /// How often the times of the rows are read again while the page is open.
    static constexpr Duration TimesEvery = std::chrono::seconds(60);

    AlertLedgerScreen(Pairings &pairings, HomeScreen::Pages pages, UiHost &host,
        AlertLedger &ledger = AlertLedger::instance(), QObject *parent = nullptr);
    ~AlertLedgerScreen() override;

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString intro();
    [[nodiscard]] static QString emptyText();
    /// The text of a row whose shield is no longer paired.
    [[nodiscard]] static QString goneText();
    [[nodiscard]] bool empty() const { return m_entries.count() == 0; }
    [[nodiscard]] HeldAlertList *entries() { return &m_entries; }

    /// Opens what the row is about.
    Q_INVOKABLE void open(int row);
    /// Finds the pairing of `shieldId` in the store and opens its screen on the live list; says so when it
    /// is gone. The home target closes this page instead.
    [[nodiscard]] QCoro::Task<void> _open(QString shieldId);

Q_SIGNALS:
    void emptyChanged();

private:
    Pairings &m_pairings;
    HomeScreen::Pages m_pages;
    UiHost &m_host;
    HeldAlertList m_entries;
    Timer m_times;
};

} // namespace ostrelin
