#include "alerts/alert_ledger.h"

#include "common/lang.h"
#include "common/notifications.h"
#include "platform/plain_text.h"

#include <QCoreApplication>
#include <QPointer>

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
    if (m_history)
        m_history->record(historyRecord(entry));
    entry.seq = ++m_lastSeq;
    m_entries.push_back(std::move(entry));
    while (qsizetype(m_entries.size()) > Capacity)
        m_entries.pop_front();
    Q_EMIT changed();
}

AlertRecord AlertLedger::historyRecord(const HeldAlert &entry)
{
    AlertRecord r;
    r.at = entry.at;
    r.pairingId = entry.shieldId;
    r.label = entry.install;
    r.subject = entry.subject;
    r.level = entry.level;
    r.title = entry.title;
    r.body = entry.body;
    r.reason = reasonKey(entry.reason);
    r.why = entry.why;
    return r;
}

void AlertLedger::recordShown(const QString &pairingId, const QString &label, const notifications::Payload &payload)
{
    if (!m_history)
        return;
    AlertRecord r;
    r.at = Scheduler::instance().now().toUTC();
    r.pairingId = pairingId;
    r.label = label;
    r.subject = subjectOf(payload);
    r.level = levelOf(payload);
    try {
        const notifications::Described text = notifications::describe(payload);
        r.title = text.title;
        r.body = text.body;
    } catch (const std::exception &) { }
    r.shown = true;
    m_lastShown.insert(pairingId, m_history->record(std::move(r)));
}

void AlertLedger::markOpened(const QString &pairingId)
{
    if (!m_history)
        return;
    if (const auto id = m_lastShown.take(pairingId))
        m_history->markOpened(id);
}

void AlertLedger::attach(std::unique_ptr<AlertHistory> history)
{
    m_history = std::move(history);
    m_lastShown.clear();
    if (!m_history)
        return;
    // Closed with the application, while the SQL driver it writes through is still there (the
    // process's ledger outlives it).
    if (this == &instance()) {
        static const bool closing = [] {
            qAddPostRoutine([] { instance().m_history.reset(); });
            return true;
        }();
        (void)closing;
    }
    // From the writer's thread to this one, once for all the batches written meanwhile.
    std::shared_ptr<std::atomic_bool> posted = m_posted;
    QPointer<AlertLedger> self(this);
    m_history->setWritten([self, posted](qint64) {
        if (posted->exchange(true))
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, posted] {
                posted->store(false);
                if (self)
                    Q_EMIT self->historyChanged();
            },
            Qt::QueuedConnection);
    });
    // The writer opens the database: what it has to say comes from there, told here once.
    const AlertHistory *attached = m_history.get();
    m_history->setOpened([self, attached](const std::optional<QString> &notice) {
        if (!notice)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, attached, notice] {
                if (!self || self->m_history.get() != attached)
                    return;
                self->m_notice = notice;
                Q_EMIT self->noticeReady();
            },
            Qt::QueuedConnection);
    });
}

QString AlertLedger::reasonKey(HeldReason reason)
{
    switch (reason) {
    case HeldReason::Repeat:
        return QStringLiteral("repeat");
    case HeldReason::Summarised:
        return QStringLiteral("summarised");
    case HeldReason::SummarisedOverall:
        return QStringLiteral("summarised_overall");
    case HeldReason::Quiet:
        return QStringLiteral("quiet");
    case HeldReason::Snoozed:
        return QStringLiteral("snoozed");
    case HeldReason::NotWanted:
        break;
    }
    return QStringLiteral("not_wanted");
}

QString AlertLedger::levelOf(const notifications::Payload &payload)
{
    const auto text = [&](std::string_view key) {
        const json::bj::value *v = payload.if_contains(key);
        return v && v->is_string() ? plaintext::shown(json::toQString(v->get_string())) : QString();
    };
    // Attack alerts by their level; the other kinds (health, incidents, summaries...) by their kind.
    const QString kind = text("t");
    if (kind.isEmpty() || kind == u"alert" || text("level") == u"approval")
        return text("level");
    return kind == u"overall" ? QStringLiteral("summary") : kind;
}

HeldAlert AlertLedger::held(const QDateTime &at, const QString &pairingId, const QString &label, const QString &subject,
    const notifications::Payload &payload, HeldReason reason, QString why)
{
    HeldAlert entry { at.toUTC(), pairingId, label, subject, QString(), reason, std::move(why) };
    try {
        const notifications::Described text = notifications::describe(payload);
        entry.title = text.title;
        entry.body = text.body;
    } catch (const std::exception &) { }
    entry.level = levelOf(payload);
    return entry;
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
