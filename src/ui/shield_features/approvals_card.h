#pragma once

#include "shield/models.h"
#include "ui/common/poll_panel.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace ostrelin {

class ShieldApi;
class UiHost;

/// The amount rounded to the nearest whole number (halves away from zero), grouped by fmt, no currency.
[[nodiscard]] QString money(double amount);
/// The status line of one approval ("En attente · expire à 15:24", "Validée par …", …).
[[nodiscard]] QString approvalStatus(const Approval &approval);
/// True when the action may proceed: the device owner authenticated, or this system cannot ask them
/// (no polkit, the action not installed, no authentication agent). False when they refused or
/// cancelled, or when asking failed.
[[nodiscard]] QCoro::Task<bool> confirmWithDevice(QString reason);

/// The two-person validation card: the pending money operations with their approve and reject
/// flows, then the latest decided ones. French only.
class ApprovalsCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool attention READ attention NOTIFY changed)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QVariantList pending READ pending NOTIFY changed)
    Q_PROPERTY(QVariantList decided READ decided NOTIFY changed)
    Q_PROPERTY(QString rejectText READ rejectText CONSTANT)
    Q_PROPERTY(QString approveText READ approveText CONSTANT)
public:
    static constexpr int DecidedShown = 5;

    ApprovalsCard(std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, QObject *parent = nullptr);

    /// The approvals of the latest cycle.
    void setApprovals(const Approvals &approvals);

    [[nodiscard]] QString title() const { return QStringLiteral("Validation à deux"); }
    /// At least one request is pending (the header's icon is amber).
    [[nodiscard]] bool attention() const { return !m_pending.isEmpty(); }
    [[nodiscard]] QString pendingText() const;
    /// No request at all, pending or decided.
    [[nodiscard]] bool empty() const { return m_empty; }
    [[nodiscard]] QString emptyText() const { return QStringLiteral("Aucune opération en attente."); }
    /// The shield sent a list this program cannot read: the card says so instead of showing none.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] QString failedText() const { return QStringLiteral("Le bouclier ne répond pas."); }
    /// One map per pending request: amount, route, requester, status.
    [[nodiscard]] QVariantList pending() const;
    /// The first five decided requests: title and subtitle.
    [[nodiscard]] QVariantList decided() const;
    [[nodiscard]] QString rejectText() const { return QStringLiteral("Refuser"); }
    [[nodiscard]] QString approveText() const { return QStringLiteral("Valider"); }

    [[nodiscard]] const QList<Approval> &pendingApprovals() const { return m_pending; }

    /// The approve flow for the pending request at `index`: dialog, device owner, decision.
    Q_INVOKABLE void approve(int index);
    /// The reject flow: dialog, decision.
    Q_INVOKABLE void reject(int index);

    /// The flows themselves, to await.
    QCoro::Task<void> approveFlow(Approval approval);
    QCoro::Task<void> rejectFlow(Approval approval);

    /// The approve dialog's text for one request.
    [[nodiscard]] static QString approveDialogText(const Approval &approval);
    [[nodiscard]] static QString rejectDialogText(const Approval &approval);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ShieldApi> m_api;
    UiHost *m_host;
    Refresh m_refresh;
    bool m_empty = true;
    bool m_failed = false;
    QList<Approval> m_pending;
    QVariantList m_pendingRows;
    QVariantList m_decidedRows;
};

} // namespace ostrelin
