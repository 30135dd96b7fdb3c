#pragma once

#include "ui/shield/live_list.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace ostrelin {

/// The live list as the user narrows it: a search over the address, path, rule and country name of
/// each event, and chips for the level and the decision. The rows stay those of the `LiveList`, newest
/// first; events that arrive while a filter is set are shown or counted as hidden at once.
///
/// Within one group of chips, any checked chip lets an event through; no chip checked lets every event
/// through. The search and the two groups must all agree.
class LiveFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList levelChips READ levelChips NOTIFY textsChanged)
    Q_PROPERTY(QVariantList decisionChips READ decisionChips NOTIFY textsChanged)
    Q_PROPERTY(QStringList levels READ levels NOTIFY chipsChanged)
    Q_PROPERTY(QStringList decisions READ decisions NOTIFY chipsChanged)
    Q_PROPERTY(bool filtering READ filtering NOTIFY filteringChanged)
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    Q_PROPERTY(int hidden READ hidden NOTIFY countsChanged)
    Q_PROPERTY(QString hiddenText READ hiddenText NOTIFY countsChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString clearText READ clearText NOTIFY textsChanged)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY textsChanged)
public:
    /// The level chips' values, in their order.
    static const QStringList Levels;
    /// The decision chips' values, in their order.
    static const QStringList Decisions;

    explicit LiveFilter(LiveList &source, QObject *parent = nullptr);

    [[nodiscard]] QString query() const { return m_query; }
    /// Narrows the list to the events whose address, path, rule or country name holds `query`,
    /// ignoring case and accents; blank shows them all.
    void setQuery(const QString &query);

    /// One entry per level: label and value. Checking a chip leaves this list as it is, so the view
    /// keeps its chips (and the keyboard focus on the one just pressed).
    [[nodiscard]] QVariantList levelChips() const;
    /// One entry per decision: label and value.
    [[nodiscard]] QVariantList decisionChips() const;
    /// The levels checked, in the order they were checked.
    [[nodiscard]] QStringList levels() const { return m_levels; }
    /// The decisions checked, in the order they were checked.
    [[nodiscard]] QStringList decisions() const { return m_decisions; }
    /// Checks or unchecks the chip of `level`; an unknown value does nothing.
    Q_INVOKABLE void toggleLevel(const QString &level);
    /// Checks or unchecks the chip of `decision`; an unknown value does nothing.
    Q_INVOKABLE void toggleDecision(const QString &decision);
    /// Empties the search and unchecks every chip: the whole list again.
    Q_INVOKABLE void clear();

    /// A search or a chip is set.
    [[nodiscard]] bool filtering() const;
    /// Events shown.
    [[nodiscard]] int count() const { return rowCount(); }
    /// Events in the live list, shown or not.
    [[nodiscard]] int total() const { return m_source.count(); }
    /// Events the filter keeps out of sight.
    [[nodiscard]] int hidden() const { return total() - count(); }
    /// "12 événements masqués", "1 événement masqué"; "" when none is hidden.
    [[nodiscard]] QString hiddenText() const;
    [[nodiscard]] QString placeholder() const;
    /// What a screen reader calls the list of rows: the section's name.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString clearText() const;
    /// Shown instead of the rows when the filter hides every event.
    [[nodiscard]] QString noMatchText() const;

    /// The menu of shown row `row` (see `LiveList::menu`).
    Q_INVOKABLE QVariantList menu(int row) const;
    /// Runs the menu entry `action` of shown row `row` (see `LiveList::trigger`).
    Q_INVOKABLE void trigger(int row, const QString &action);
    /// "1 nouvel événement", "12 nouveaux événements": the events that came in above a list the user
    /// scrolled away from its top.
    Q_INVOKABLE QString newEventsText(int n) const;

Q_SIGNALS:
    void queryChanged();
    void chipsChanged();
    void filteringChanged();
    void countsChanged();
    void textsChanged();
    /// A live event came in and the filter shows it, as the first row.
    void arrived();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    /// Applies a new search or chip choice to the rows already shown.
    void refilter(bool wasFiltering);
    [[nodiscard]] int sourceRow(int row) const;

    LiveList &m_source;
    QString m_query;
    /// The query folded like the rows' search texts.
    QString m_key;
    QStringList m_levels;
    QStringList m_decisions;
};

} // namespace ostrelin
