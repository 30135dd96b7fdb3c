/*
 * Turns a shield's approval requests into ready-made display rows and sends a person's decision on
 * a pending one back to the shield. Loading a list rebuilds the pending and decided rows together
 * and keeps the pending approvals themselves in row order, so a later decision needs just a row
 * index. Each decision then runs as a coroutine that owns its copy of the approval: a dialog
 * first, then, for a validation but not for a refusal, a device-owner confirmation, and last the
 * API call with the refresh callback.
 */
#include "ui/shield_features/approvals_card.h"

#include "common/lang.h"
#include "incidents/incidents.h"
#include "platform/dev_log.h"
#include "platform/device_owner.h"
#include "platform/errors.h"
#include "platform/ui_host.h"
#include "shield/api.h"
#include "ui/common/card_action.h"
#include "ui/common/time_texts.h"

#include <QPointer>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace ostrelin {

namespace {

/// Device-owner confirmation exists on every desktop this program runs on.
constexpr bool DesktopPlatform = true;

QString route(const Approval &a)
{
    return a.method() + QLatin1Char(' ') + a.path();
}

} // namespace

QString money(double amount)
{
    // NaN and infinities become 0 here, because NaN would pass both limit comparisons below and
    // reach an integer cast that is undefined for it.
    if (!std::isfinite(amount))
        amount = 0;
    // Halves round away from zero: 1234.5 gives 1235 and -2.5 gives -3.
    const double rounded = std::round(amount);
    // Far beyond any real amount, but never undefined: clamp into the integer range.
    constexpr double limit = 9.2e18;
    // The limit lies just under 2^63 (about 9.223e18), so what reaches the cast fits in a qint64.
    // An amount of 1e19 becomes 9223372036854775807; the negative end stops one above the minimum,
    // so its sign can still be flipped without overflow.
    const qint64 whole = rounded >= limit ? std::numeric_limits<qint64>::max()
        : rounded <= -limit               ? std::numeric_limits<qint64>::min() + 1
                                          : qint64(rounded);
    return lang::fmt(whole);
}

QString approvalStatus(const Approval &a)
{
    const QString status = a.status();
    const QString by = decider(a.decidedBy());
    if (status == QLatin1String("pending"))
        return QStringLiteral("En attente · expire à ") + hm(a.expires());
    if (status == QLatin1String("approved"))
        return QStringLiteral("Validée par ") + by + QStringLiteral(", envoi en cours");
    if (status == QLatin1String("done"))
        return QStringLiteral("Validée par ") + by + QStringLiteral(" · réponse ") + QString::number(a.result());
    if (status == QLatin1String("failed"))
        return QStringLiteral("Validée par ") + by + QStringLiteral(" · échec de l’envoi");
    if (status == QLatin1String("rejected"))
        return QStringLiteral("Refusée par ") + by;
    if (status == QLatin1String("expired"))
        return QStringLiteral("Expirée sans réponse");
    // A status not matched above is shown as received rather than hidden.
    return status;
}

// Answers true for an authorised owner or where owner authentication is unsupported; a refusal, a
// missing agent or an exception gives false. The reason is taken by value so that it stays alive
// in the coroutine across its suspensions.
QCoro::Task<bool> confirmWithDevice(QString reason)
{
    if (!DesktopPlatform)
        co_return true;
    try {
        DeviceOwner &owner = DeviceOwner::instance();
        // Only a system that plainly has no owner authentication lets the dialog alone decide.
        if (!co_await owner.supported())
            co_return true;
        const DeviceAuth answer = co_await owner.authenticate(reason);
        // Without an agent nobody was asked: that confirms no one.
        if (answer == DeviceAuth::NoAgent)
            devlog::write(QStringLiteral("device confirmation: no authentication agent runs for this session"));
        co_return answer == DeviceAuth::Authorised;
    } catch (...) {
        devlog::failure(QStringLiteral("device confirmation: "), std::current_exception());
        co_return false;
    }
}

ApprovalsCard::ApprovalsCard(std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_host(&host)
    , m_refresh(std::move(refresh))
{ }

void ApprovalsCard::setApprovals(const Approvals &approvals)
{
    m_failed = !approvals.readable();
    if (m_failed)
        devlog::write(QStringLiteral("approvals not shown: ") + approvals.problem());
    const QList<Approval> items = m_failed ? QList<Approval>() : approvals.items();
    // Stays false for an unreadable answer, so that a failure is not presented as an empty list.
    m_empty = !m_failed && items.isEmpty();
    m_pending.clear();
    m_pendingRows.clear();
    m_decidedRows.clear();
    for (const Approval &a : items) {
        if (a.pending()) {
            const QString user = a.user().isEmpty() ? QStringLiteral("compte inconnu") : a.user();
            m_pendingRows.append(QVariantMap {
                { QStringLiteral("amount"), money(a.amount()) },
                { QStringLiteral("route"), route(a) },
                { QStringLiteral("requester"),
                    user + QStringLiteral(" · ") + a.ip() + QStringLiteral(" · demandée à ") + hm(a.created()) },
                { QStringLiteral("status"), approvalStatus(a) },
            });
            // Appended in the same pass as its row: index i must name the same approval in both
            // lists, since approve and reject look it up by row.
            m_pending.append(a);
        } else if (m_decidedRows.size() < DecidedShown) {
            // Decided items beyond DecidedShown are skipped in list order, while the loop goes on
            // so that later pending items are still collected.
            m_decidedRows.append(QVariantMap {
                { QStringLiteral("title"), money(a.amount()) + QStringLiteral(" · ") + route(a) },
                { QStringLiteral("subtitle"), hm(a.created()) + QStringLiteral(" · ") + approvalStatus(a) },
            });
        }
    }
    // Emitted last, once the flags and all lists agree, so that a reader reacting to it sees no
    // half-built state.
    Q_EMIT changed();
}

QString ApprovalsCard::pendingText() const
{
    // Empty when nothing is pending; three pending approvals give "3 en attente".
    return m_pending.isEmpty() ? QString() : QString::number(m_pending.size()) + QStringLiteral(" en attente");
}

QVariantList ApprovalsCard::pending() const
{
    return m_pendingRows;
}

QVariantList ApprovalsCard::decided() const
{
    return m_decidedRows;
}

QString ApprovalsCard::approveDialogText(const Approval &a)
{
    QString text;
    if (!a.detail().isEmpty())
        text += a.detail() + QStringLiteral("\n\n");
    text += route(a);
    text += QStringLiteral("\nMontant : ") + money(a.amount());
    text += QStringLiteral("\nDemandée par ") + (a.user().isEmpty() ? QStringLiteral("un compte inconnu") : a.user())
        + QStringLiteral(" depuis ") + a.ip();
    text += QStringLiteral("\n\nElle sera envoyée à l’application.");
    return text;
}

QString ApprovalsCard::rejectDialogText(const Approval &a)
{
    return route(a) + QStringLiteral(" · ") + money(a.amount()) + QStringLiteral("\nL’application recevra un refus.");
}

void ApprovalsCard::approve(int index)
{
    // An index left over from a longer list is ignored instead of reading past the end.
    if (index < 0 || index >= m_pending.size())
        return;
    // The flow receives a copy, so a list reloaded while the dialog is open cannot change which
    // operation gets decided.
    approveFlow(m_pending.at(index));
}

void ApprovalsCard::reject(int index)
{
    if (index < 0 || index >= m_pending.size())
        return;
    rejectFlow(m_pending.at(index));
}

QCoro::Task<void> ApprovalsCard::approveFlow(Approval approval)
{
    // The card can be destroyed while the coroutine waits. This pointer then turns null, and what
    // is needed later is copied into locals so that no member is read after a suspension.
    QPointer<QObject> self(this);
    UiHost *host = m_host;
    const std::shared_ptr<ShieldApi> api = m_api;
    const Refresh refresh = m_refresh;
    ConfirmRequest question { QStringLiteral("Valider cette opération ?"), approveDialogText(approval),
        QStringLiteral("Valider"), QStringLiteral("Annuler"), false };
    const bool yes = co_await host->confirm(std::move(question));
    if (!yes || !self)
        co_return;
    const bool confirmed
        = co_await confirmWithDevice(QStringLiteral("Confirmer la validation de ") + money(approval.amount()));
    // Checked again because the card may also have gone during the device confirmation; in that
    // case no decision is sent.
    if (!self)
        co_return;
    if (!confirmed) {
        host->snack(QStringLiteral("Validation annulée : identité non confirmée."));
        co_return;
    }
    // The request is created only here, after both confirmations, so cancelling either one leaves
    // the approval undecided.
    co_await runCardAction(
        *host, self, api->decide(approval.id(), true), QStringLiteral("Opération validée."), refresh);
}

QCoro::Task<void> ApprovalsCard::rejectFlow(Approval approval)
{
    // Same lifetime precautions as in approveFlow: locals replace the members before the first
    // wait.
    QPointer<QObject> self(this);
    UiHost *host = m_host;
    const std::shared_ptr<ShieldApi> api = m_api;
    const Refresh refresh = m_refresh;
    ConfirmRequest question { QStringLiteral("Refuser cette opération ?"), rejectDialogText(approval),
        QStringLiteral("Refuser"), QStringLiteral("Annuler"), true };
    const bool yes = co_await host->confirm(std::move(question));
    if (!yes || !self)
        co_return;
    co_await runCardAction(
        *host, self, api->decide(approval.id(), false), QStringLiteral("Opération refusée."), refresh);
}

} // namespace ostrelin
