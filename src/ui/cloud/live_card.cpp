#include "ui/cloud/live_card.h"

#include "cloud/cloud_texts.h"
#include "common/countries.h"
#include "common/lang.h"

#include <algorithm>

namespace ostrelin {

namespace {

QVariantList bars(const LiveBoard::Series &series)
{
    QVariantList out;
    const QList<qint64> values = LiveBoard::series(series);
    out.reserve(values.size());
    for (qint64 v : values)
        out.append(double(v));
    return out;
}

template <typename T> bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

// ---- LiveRowList ----

int LiveRowList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LiveRowList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_entries.size()))
        return {};
    const Entry &e = m_entries[std::size_t(index.row())];
    switch (role) {
    case KeyRole:
        return QString::number(e.key);
    case TitleRole:
        return e.title;
    case SkippedRole:
        return e.skipped;
    case SubtitleRole:
        return e.subtitle;
    case PathRole:
        return e.path;
    case OutcomeRole:
        return e.outcome;
    case OutcomeColorRole:
        return QColor::fromRgba(e.outcomeColor);
    case CanOpenRole:
        return !e.app.isEmpty();
    case FreshRole:
        return e.fresh;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveRowList::roleNames() const
{
    return {
        { KeyRole, "key" },
        { TitleRole, "title" },
        { SkippedRole, "skipped" },
        { SubtitleRole, "subtitle" },
        { PathRole, "path" },
        { OutcomeRole, "outcome" },
        { OutcomeColorRole, "outcomeColor" },
        { CanOpenRole, "canOpen" },
        { FreshRole, "fresh" },
    };
}

LiveRowList::Entry LiveRowList::entryFor(const LiveRow &row, quint64 key, bool manyApps)
{
    Entry e;
    e.key = key;
    e.app = row.app();
    e.host = row.host();
    QStringList second { clock(row.time()) };
    if (const auto &attack = row.attack()) {
        e.title = attack->label(lang::isEn());
        const QString country = attack->country();
        if (!country.isEmpty())
            second.append(flag(country) + QLatin1Char(' ') + (lang::isEn() ? country : countryName(country)));
        const QString ip = attack->ip();
        if (!ip.isEmpty())
            second.append(ip);
        e.path = attack->path();
    } else {
        e.skipped = true;
        e.title = lang::tr(QStringLiteral("+") + lang::fmt(row.skipped()) + QStringLiteral(" autres tentatives"),
            QStringLiteral("+") + lang::fmt(row.skipped()) + QStringLiteral(" more attempts"));
    }
    if (manyApps && !e.host.isEmpty())
        second.append(e.host);
    e.subtitle = second.join(QStringLiteral(" · "));
    const QString outcome = row.outcome();
    if (!outcome.isEmpty()) {
        e.outcome = liveOutcome(outcome);
        e.outcomeColor = outcomeColor(outcome);
    }
    return e;
}

void LiveRowList::sync(const LiveBoard &board, int limit, bool manyApps)
{
    const auto &rows = board.rows();
    const int wanted = std::min(limit, int(rows.size()));
    const quint64 top = board.added();
    // Keys of the wanted rows run from `top` down to `top - wanted + 1`.
    const quint64 bottom = top - quint64(wanted) + 1;

    // Rows that left the board, or fall below the limit, go from the end.
    int keep = 0;
    while (keep < int(m_entries.size()) && wanted > 0 && m_entries[std::size_t(keep)].key >= bottom
        && m_entries[std::size_t(keep)].key <= top)
        ++keep;
    if (keep < int(m_entries.size())) {
        beginRemoveRows({}, keep, int(m_entries.size()) - 1);
        m_entries.resize(std::size_t(keep));
        endRemoveRows();
    }

    // The rows kept are the latest to have arrived before; their outcome may have changed since.
    const quint64 previousTop = m_entries.empty() ? 0 : m_entries.front().key;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        Entry &e = m_entries[std::size_t(i)];
        const LiveRow &row = rows[std::size_t(top - e.key)];
        const QString outcome = row.outcome();
        const QString text = outcome.isEmpty() ? QString() : liveOutcome(outcome);
        const QRgb colour = outcome.isEmpty() ? 0 : outcomeColor(outcome);
        if (text != e.outcome || colour != e.outcomeColor || e.fresh) {
            e.outcome = text;
            e.outcomeColor = colour;
            e.fresh = false;
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at, { OutcomeRole, OutcomeColorRole, FreshRole });
        }
    }

    // Newer rows join at the top; older ones shown on expanding join at the bottom. Rows that
    // arrived since the previous sync flash once.
    const int newer = m_entries.empty() ? 0 : int(std::min<quint64>(top - previousTop, quint64(wanted)));
    if (newer > 0) {
        std::vector<Entry> fresh;
        fresh.reserve(std::size_t(newer));
        for (int i = 0; i < newer; ++i) {
            fresh.push_back(entryFor(rows[std::size_t(i)], top - quint64(i), manyApps));
            fresh.back().fresh = fresh.back().key > m_lastTop;
        }
        beginInsertRows({}, 0, newer - 1);
        m_entries.insert(m_entries.begin(), fresh.begin(), fresh.end());
        endInsertRows();
    }
    if (int(m_entries.size()) < wanted) {
        const int first = int(m_entries.size());
        beginInsertRows({}, first, wanted - 1);
        for (int i = first; i < wanted; ++i) {
            m_entries.push_back(entryFor(rows[std::size_t(i)], top - quint64(i), manyApps));
            m_entries.back().fresh = m_entries.back().key > m_lastTop;
        }
        endInsertRows();
    }
    m_lastTop = top;
}

// ---- LiveCard ----

LiveCard::LiveCard(std::function<void(const QString &, const QString &)> openApp, QObject *parent)
    : QObject(parent)
    , m_openApp(std::move(openApp))
{
    connect(&AppLang::instance(), &AppLang::changed, this, &LiveCard::textsChanged);
}

void LiveCard::redraw(const LiveBoard &board, const QString &state, bool manyApps)
{
    m_board = &board;
    m_manyApps = manyApps;
    const bool open = state == QLatin1String("open");
    bool stateChanged = assign(m_stateText, liveStateText(state));
    stateChanged |= assign(m_open, open);
    if (stateChanged)
        Q_EMIT this->stateChanged();

    const QString dash = QStringLiteral("–");
    bool figures = assign(m_rate, open ? rateFmt(board.rate()) : dash);
    figures |= assign(m_blockedRate, open ? rateFmt(board.blockedRate()) : dash);
    const qint64 attempts = board.attempts60();
    figures |= assign(m_attempts, lang::fmt(attempts));
    figures |= assign(m_attemptsAmber, attempts > 0);
    figures |= assign(m_requestsBars, bars(board.requestsSeries()));
    figures |= assign(m_blockedBars, bars(board.blockedSeries()));
    if (figures)
        Q_EMIT figuresChanged();
    syncRows();
}

void LiveCard::syncRows()
{
    if (!m_board)
        return;
    const qsizetype total = qsizetype(m_board->rows().size());
    m_rows.sync(*m_board, m_expanded ? LiveBoard::MaxRows : CollapsedRows, m_manyApps);
    if (assign(m_total, total))
        Q_EMIT rowsChanged();
}

QString LiveCard::eyebrow() const
{
    return lang::tr(QStringLiteral("En direct"), QStringLiteral("Live"));
}

QString LiveCard::requestsLabel() const
{
    return lang::tr(QStringLiteral("Requêtes / s"), QStringLiteral("Requests / s"));
}

QString LiveCard::blockedLabel() const
{
    return lang::tr(QStringLiteral("Bloquées / s"), QStringLiteral("Blocked / s"));
}

QString LiveCard::attemptsLabel() const
{
    return lang::tr(QStringLiteral("Tentatives · 60 s"), QStringLiteral("Attempts · 60 s"));
}

QString LiveCard::requestsChartLabel() const
{
    return lang::tr(QStringLiteral("Requêtes par seconde, 60 s"), QStringLiteral("Requests per second, 60 s"));
}

QString LiveCard::blockedChartLabel() const
{
    return lang::tr(QStringLiteral("Bloquées par seconde, 60 s"), QStringLiteral("Blocked per second, 60 s"));
}

QString LiveCard::axisStart() const
{
    return QStringLiteral("−60 s");
}

QString LiveCard::axisEnd() const
{
    return lang::tr(QStringLiteral("maintenant"), QStringLiteral("now"));
}

QString LiveCard::listTitle() const
{
    return lang::tr(QStringLiteral("Attaques en direct"), QStringLiteral("Live attacks"));
}

QString LiveCard::emptyText() const
{
    return lang::tr(QStringLiteral("Aucune attaque pour l’instant. Elles s’affichent ici dès qu’elles arrivent."),
        QStringLiteral("No attacks right now. They show up here as they happen."));
}

QString LiveCard::toggleText() const
{
    if (m_expanded)
        return lang::tr(QStringLiteral("Réduire"), QStringLiteral("Show less"));
    const QString n = QString::number(m_total);
    return lang::tr(
        QStringLiteral("Tout voir (") + n + QLatin1Char(')'), QStringLiteral("Show all (") + n + QLatin1Char(')'));
}

void LiveCard::toggleExpanded()
{
    m_expanded = !m_expanded;
    Q_EMIT rowsChanged();
    syncRows();
}

void LiveCard::openRow(int row)
{
    const auto &entries = m_rows.entries();
    if (row < 0 || row >= int(entries.size()) || entries[std::size_t(row)].app.isEmpty() || !m_openApp)
        return;
    const LiveRowList::Entry &e = entries[std::size_t(row)];
    m_openApp(e.app, e.host);
}

} // namespace ostrelin
