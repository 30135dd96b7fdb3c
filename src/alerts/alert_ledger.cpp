#include "alerts/alert_ledger.h"

#include "common/lang.h"
#include "common/notifications.h"
#include "platform/plain_text.h"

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
    entry.seq = ++m_lastSeq;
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
            return plaintext::shown(json::toQString(v->get_string()));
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
        return lang::tr(QStringLiteral("Déjà signalée"), QStringLiteral("Already told"));
    // Whole minutes gone by; a repeat within the first minute reads as one minute ago.
    const auto minutes = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::minutes>(*since).count());
    return lang::tr(QStringLiteral("Déjà signalée il y a %1 min"), QStringLiteral("Already told %1 min ago"))
        .arg(minutes);
}

QString AlertLedger::summaryWords(qint64 count)
{
    return lang::tr(
        QStringLiteral("Résumé : ") + counted(count, QStringLiteral("alerte")) + QStringLiteral(" en 1 min"),
        QStringLiteral("Summary: ") + counted(count, QStringLiteral("alert")) + QStringLiteral(" in 1 min"));
}

QString AlertLedger::overallWords(qint64 count, qint64 shields, qint64 accounts)
{
    return lang::tr(QStringLiteral("Résumé : ") + counted(count, QStringLiteral("alerte")) + QStringLiteral(" sur "),
               QStringLiteral("Summary: ") + counted(count, QStringLiteral("alert")) + QStringLiteral(" on "))
        + notifications::pairingsText(shields, accounts);
}

QString AlertLedger::quietWords()
{
    return lang::tr(QStringLiteral("Heures calmes"), QStringLiteral("Quiet hours"));
}

QString AlertLedger::snoozeWords()
{
    return lang::tr(QStringLiteral("Notifications en pause"), QStringLiteral("Notifications paused"));
}

QString AlertLedger::notWantedWords(const QString &level)
{
    return lang::tr(QStringLiteral("Niveau non suivi : ") + notifications::_levelFr(level),
        QStringLiteral("Level not followed: ") + notifications::levelEn(level));
}

} // namespace ostrelin
