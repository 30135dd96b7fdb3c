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
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ostrelin {

/// The alerts of the history that match a filter, newest first, read a page at a time as the view
/// scrolls, and following the history as it records: a new alert is put in its place, the others stay.
class HistoryList : public QAbstractListModel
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
        HeldRole,
        AccessibleNameRole,
    };
    /// Rows read at a time.
    static constexpr int PageSize = 200;

    explicit HistoryList(AlertLedger &ledger, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    /// The alert on `row`; none outside the list.
    [[nodiscard]] const AlertRecord *at(int row) const;
    [[nodiscard]] const HistoryFilter &filter() const { return m_filter; }
    /// Reads the list again from its first page for `filter`.
    void setFilter(const HistoryFilter &filter);

    /// When an alert was raised: the local time in the system's short form (with the short date when it
    /// is not today), then how long ago, as "14:32 · il y a 3 min".
    [[nodiscard]] static QString timeText(const QDateTime &at, const QDateTime &now);
    /// What a row shows for its title: the alert's title, else its subject.
    [[nodiscard]] static QString titleText(const AlertRecord &entry);
    /// What a row says of what became of it: why it was held, else that it was shown (and opened).
    [[nodiscard]] static QString fateText(const AlertRecord &entry);

    /// Tells the view that the times read afresh ("il y a" moves on).
    void refreshTimes();

Q_SIGNALS:
    void countChanged();

private:
    /// Puts in what the history wrote since the last look, each in its place among the rows read.
    void follow();

    AlertLedger &m_ledger;
    HistoryFilter m_filter;
    QList<AlertRecord> m_rows;
    qint64 m_seen = 0;
    bool m_more = false;
};

/// The alert history, opened from the home screen's menu: every alert the program raised, newest first,
/// those held back marked with why, filtered by pairing, level, text and a span of time (the span a
/// quiet-hours digest opens). A row opens its pairing's screen on the live list (a Skerra account's
/// screen; the summary of every shield goes back home).
class AlertLedgerScreen : public QObject
{
    Q_OBJECT
    // The type of AlertLedgerScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(AlertLedgerScreenController)
    QML_UNCREATABLE("made by the home screen's menu")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString noMatchText READ noMatchText CONSTANT)
    Q_PROPERTY(QString searchText READ searchText CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(ostrelin::HistoryList *entries READ entries CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged)
    Q_PROPERTY(QVariantList pairingChoices READ pairingChoices NOTIFY pairingChoicesChanged)
    Q_PROPERTY(int pairingIndex READ pairingIndex WRITE setPairingIndex NOTIFY filterChanged)
    Q_PROPERTY(QVariantList levelChoices READ levelChoices CONSTANT)
    Q_PROPERTY(int levelIndex READ levelIndex WRITE setLevelIndex NOTIFY filterChanged)
    Q_PROPERTY(QString spanText READ spanText NOTIFY filterChanged)
    Q_PROPERTY(QString clearSpanText READ clearSpanText CONSTANT)
    Q_PROPERTY(bool filtering READ filtering NOTIFY filterChanged)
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
    [[nodiscard]] static QString noMatchText();
    [[nodiscard]] static QString searchText();
    [[nodiscard]] static QString clearSpanText();
    [[nodiscard]] bool empty() const { return m_entries.count() == 0; }
    [[nodiscard]] HistoryList *entries() { return &m_entries; }

    [[nodiscard]] QString query() const { return m_entries.filter().text; }
    void setQuery(const QString &query);
    /// "Tous les appairages" first, then each pairing kept: {"id", "text"}.
    [[nodiscard]] QVariantList pairingChoices() const { return m_pairingChoices; }
    [[nodiscard]] int pairingIndex() const;
    void setPairingIndex(int index);
    /// "Tous les niveaux" first, then each level: {"level", "text"}.
    [[nodiscard]] static QVariantList levelChoices();
    [[nodiscard]] int levelIndex() const;
    void setLevelIndex(int index);
    /// Only the alerts raised from `from` to `to` (a digest's span).
    Q_INVOKABLE void setSpan(const QDateTime &from, const QDateTime &to);
    Q_INVOKABLE void clearSpan();
    /// The span in words ("Du 4 janv. 22:00 au 5 janv. 07:00"), "" with none.
    [[nodiscard]] QString spanText() const;
    [[nodiscard]] bool filtering() const;

    /// Opens what the row is about.
    Q_INVOKABLE void open(int row);
    /// Finds the pairing of `shieldId` in the store and opens its screen on the live list; says so when it
    /// is gone. The home target closes this page instead.
    [[nodiscard]] QCoro::Task<void> _open(QString shieldId);

Q_SIGNALS:
    void emptyChanged();
    void filterChanged();
    void pairingChoicesChanged();

private:
    void refilter(HistoryFilter filter);
    [[nodiscard]] QCoro::Task<void> loadPairings();

    Pairings &m_pairings;
    HomeScreen::Pages m_pages;
    UiHost &m_host;
    HistoryList m_entries;
    QVariantList m_pairingChoices;
    Timer m_times;
};

} // namespace ostrelin
