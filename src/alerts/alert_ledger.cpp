#include "alerts/alert_ledger.h"

#include <algorithm>

namespace ostrelin {

namespace {

QString counted(qint64 n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n > 1 ? QStringLiteral("s") : QString());
}

} // namespace

AlertLedger &AlertLedger::instance()
{
    static AlertLedger ledger;
    return ledger;
}

void AlertLedger::record(HeldAlert entry)
{
    m_entries.push_back(std::move(entry));
    while (qsizetype(m_entries.size()) > Capacity)
        m_entries.pop_front();
    Q_EMIT changed();
}

QString AlertLedger::titleOf(const notifications::Payload &payload)
{
    try {
        return notifications::describe(payload).title;
    } catch (const std::exception &) {
        return QString();
    }
}

QString AlertLedger::subjectOf(const notifications::Payload &payload)
{
    for (std::string_view key : { std::string_view("actor"), std::string_view("ip"), std::string_view("t") }) {
        const json::bj::value *v = payload.if_contains(key);
        if (v && v->is_string() && !v->get_string().empty())
            return json::toQString(v->get_string());
    }
    return QString();
}

QList<HeldAlert> AlertLedger::newestFirst() const
{
    QList<HeldAlert> out(m_entries.rbegin(), m_entries.rend());
    std::stable_sort(out.begin(), out.end(), [](const HeldAlert &a, const HeldAlert &b) { return a.at > b.at; });
    return out;
}

void AlertLedger::clear()
{
    m_entries.clear();
    Q_EMIT changed();
}

QString AlertLedger::repeatWords(std::optional<Duration> since)
{
    if (!since)
        return QStringLiteral("Déjà signalée");
    // Whole minutes gone by; a repeat within the first minute reads as one minute ago.
    const auto minutes = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::minutes>(*since).count());
    return QStringLiteral("Déjà signalée il y a %1 min").arg(minutes);
}

QString AlertLedger::summaryWords(qint64 count)
{
    return QStringLiteral("Résumé : ") + counted(count, QStringLiteral("alerte")) + QStringLiteral(" en 1 min");
}

QString AlertLedger::overallWords(qint64 count, qint64 shields)
{
    return QStringLiteral("Résumé : ") + counted(count, QStringLiteral("alerte")) + QStringLiteral(" sur ")
        + counted(shields, QStringLiteral("bouclier"));
}

QString AlertLedger::quietWords()
{
    return QStringLiteral("Heures calmes");
}

QString AlertLedger::snoozeWords()
{
    return QStringLiteral("Notifications en pause");
}

QString AlertLedger::notWantedWords(const QString &level)
{
    return QStringLiteral("Niveau non suivi : ") + notifications::_levelFr(level);
}

} // namespace ostrelin
