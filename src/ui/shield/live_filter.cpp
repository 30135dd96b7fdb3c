#include "ui/shield/live_filter.h"

#include "common/lang.h"

#include <QVariantMap>

namespace ostrelin {

namespace {

QString levelLabel(const QString &level)
{
    if (level == u"critical")
        return lang::tr(QStringLiteral("Critique"), QStringLiteral("Critical"));
    if (level == u"high")
        return lang::tr(QStringLiteral("Élevé"), QStringLiteral("High"));
    if (level == u"medium")
        return lang::tr(QStringLiteral("Moyen"), QStringLiteral("Medium"));
    if (level == u"low")
        return lang::tr(QStringLiteral("Faible"), QStringLiteral("Low"));
    return QStringLiteral("Info");
}

QString decisionLabel(const QString &decision)
{
    if (decision == u"block")
        return lang::tr(QStringLiteral("Bloqué"), QStringLiteral("Blocked"));
    if (decision == u"challenge")
        return lang::tr(QStringLiteral("Défi"), QStringLiteral("Challenged"));
    if (decision == u"throttle")
        return lang::tr(QStringLiteral("Ralenti"), QStringLiteral("Slowed"));
    if (decision == u"allow")
        return lang::tr(QStringLiteral("Observé"), QStringLiteral("Allowed"));
    return lang::tr(QStringLiteral("Banni"), QStringLiteral("Banned"));
}

QVariantList chips(const QStringList &values, QString (*label)(const QString &))
{
    QVariantList out;
    for (const QString &value : values)
        out.append(QVariantMap { { QStringLiteral("label"), label(value) }, { QStringLiteral("value"), value } });
    return out;
}

/// Adds `value` to `selected`, or takes it out when it is there. False for a value outside `values`.
bool toggle(QStringList &selected, const QStringList &values, const QString &value)
{
    if (!values.contains(value))
        return false;
    if (!selected.removeOne(value))
        selected.append(value);
    return true;
}

} // namespace

const QStringList LiveFilter::Levels { QStringLiteral("critical"), QStringLiteral("high"), QStringLiteral("medium"),
    QStringLiteral("low"), QStringLiteral("info") };
const QStringList LiveFilter::Decisions { QStringLiteral("block"), QStringLiteral("challenge"),
    QStringLiteral("throttle"), QStringLiteral("allow"), QStringLiteral("ban") };

LiveFilter::LiveFilter(LiveList &source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
{
    setSourceModel(&m_source);
    // Rows the filter lets through change the shown count; rows it keeps out only change the total.
    connect(this, &QAbstractItemModel::rowsInserted, this, &LiveFilter::countsChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LiveFilter::countsChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LiveFilter::countsChanged);
    connect(&m_source, &LiveList::countChanged, this, &LiveFilter::countsChanged);
    // Connected after the proxy's own handling of the source, so the shown rows already hold the event.
    connect(&m_source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int) {
        if (first == 0 && rowCount() > 0 && mapToSource(index(0, 0)).row() == 0)
            Q_EMIT arrived();
    });
    connect(&AppLang::instance(), &AppLang::changed, this, [this] {
        Q_EMIT textsChanged();
        Q_EMIT countsChanged();
    });
}

void LiveFilter::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    const bool was = filtering();
    m_query = query;
    const QString key = LiveList::searchKey(query.trimmed());
    Q_EMIT queryChanged();
    // Spaces added at either end change the text in the field, not what it finds.
    if (key == m_key)
        return;
    m_key = key;
    refilter(was);
}

QVariantList LiveFilter::levelChips() const
{
    return chips(Levels, levelLabel);
}

QVariantList LiveFilter::decisionChips() const
{
    return chips(Decisions, decisionLabel);
}

void LiveFilter::toggleLevel(const QString &level)
{
    const bool was = filtering();
    if (!toggle(m_levels, Levels, level))
        return;
    Q_EMIT chipsChanged();
    refilter(was);
}

void LiveFilter::toggleDecision(const QString &decision)
{
    const bool was = filtering();
    if (!toggle(m_decisions, Decisions, decision))
        return;
    Q_EMIT chipsChanged();
    refilter(was);
}

void LiveFilter::clear()
{
    if (!filtering() && m_query.isEmpty())
        return;
    const bool chipsSet = !m_levels.isEmpty() || !m_decisions.isEmpty();
    m_levels.clear();
    m_decisions.clear();
    m_key.clear();
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    if (chipsSet)
        Q_EMIT chipsChanged();
    refilter(true);
}

bool LiveFilter::filtering() const
{
    return !m_key.isEmpty() || !m_levels.isEmpty() || !m_decisions.isEmpty();
}

QString LiveFilter::hiddenText() const
{
    const int n = hidden();
    if (n <= 0)
        return {};
    if (n == 1)
        return lang::tr(QStringLiteral("1 événement masqué"), QStringLiteral("1 event hidden"));
    return lang::fmt(n) + lang::tr(QStringLiteral(" événements masqués"), QStringLiteral(" events hidden"));
}

QString LiveFilter::newEventsText(int n) const
{
    if (n == 1)
        return lang::tr(QStringLiteral("1 nouvel événement"), QStringLiteral("1 new event"));
    return lang::fmt(n) + lang::tr(QStringLiteral(" nouveaux événements"), QStringLiteral(" new events"));
}

QString LiveFilter::title() const
{
    return lang::tr(QStringLiteral("En direct"), QStringLiteral("Live"));
}

QString LiveFilter::placeholder() const
{
    return lang::tr(QStringLiteral("Adresse, chemin, règle ou pays"), QStringLiteral("Address, path, rule or country"));
}

QString LiveFilter::clearText() const
{
    return lang::tr(QStringLiteral("Tout afficher"), QStringLiteral("Show all"));
}

QString LiveFilter::noMatchText() const
{
    return lang::tr(
        QStringLiteral("Aucun événement ne correspond au filtre."), QStringLiteral("No event matches the filter."));
}

QVariantList LiveFilter::menu(int row) const
{
    const int at = sourceRow(row);
    return at < 0 ? QVariantList() : m_source.menu(at);
}

void LiveFilter::trigger(int row, const QString &action)
{
    if (const int at = sourceRow(row); at >= 0)
        m_source.trigger(at, action);
}

bool LiveFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid() || sourceRow < 0 || sourceRow >= m_source.count())
        return false;
    // Read straight from the rows: this runs for every event on each key the user types.
    const LiveList::Row &row = m_source.at(sourceRow);
    if (!m_levels.isEmpty() && !m_levels.contains(row.level))
        return false;
    if (!m_decisions.isEmpty() && !m_decisions.contains(row.decision))
        return false;
    return m_key.isEmpty() || row.searchText.contains(m_key);
}

void LiveFilter::refilter(bool wasFiltering)
{
    invalidateFilter();
    Q_EMIT countsChanged();
    if (wasFiltering != filtering())
        Q_EMIT filteringChanged();
}

int LiveFilter::sourceRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return mapToSource(index(row, 0)).row();
}

} // namespace ostrelin
