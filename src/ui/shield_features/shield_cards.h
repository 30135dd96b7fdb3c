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

/// Why a forged-token check that does not enforce does not.
[[nodiscard]] QString issuerReason(const IssuerHealth &health);

/// The forged-token check: one row with its state and figures. French only.
class IssuerCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enforcing READ enforcing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    explicit IssuerCard(QObject *parent = nullptr);

    void setHealth(const IssuerHealth &health);

    /// Green shield when blocking, amber eye otherwise.
    [[nodiscard]] bool enforcing() const { return m_enforcing; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }

Q_SIGNALS:
    void changed();

private:
    bool m_enforcing = false;
    QString m_title;
    QString m_subtitle;
};

/// The internal networks the shield learnt, with their profiles and the validate, relearn and
/// accept actions. French only.
class InternalNetsCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList nets READ nets NOTIFY changed)
    Q_PROPERTY(QString validateText READ validateText CONSTANT)
    Q_PROPERTY(QString relearnText READ relearnText CONSTANT)
    Q_PROPERTY(QString acceptText READ acceptText CONSTANT)
public:
    static constexpr int CountsShown = 4;

    InternalNetsCard(std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, QObject *parent = nullptr);

    void setNets(const QList<InternalNet> &nets);

    [[nodiscard]] QString title() const { return QStringLiteral("Réseaux internes"); }
    /// One map per network: name, cidrs, state, stateAmber, requests, clients, routes, learning.
    [[nodiscard]] QVariantList nets() const { return m_rows; }
    [[nodiscard]] QString validateText() const { return QStringLiteral("Valider le profil"); }
    [[nodiscard]] QString relearnText() const { return QStringLiteral("Réapprendre 24 h"); }
    [[nodiscard]] QString acceptText() const { return QStringLiteral("Ajouter au profil"); }

    Q_INVOKABLE void validate(int index);
    Q_INVOKABLE void relearn(int index);
    Q_INVOKABLE void accept(int index);

    QCoro::Task<void> validateFlow(QString name);
    QCoro::Task<void> relearnFlow(QString name);
    QCoro::Task<void> acceptFlow(QString name);

    /// "value (count), …" of the first four entries; "—" when there are none.
    [[nodiscard]] static QString countsText(const QList<CountEntry> &counts);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ShieldApi> m_api;
    UiHost *m_host;
    Refresh m_refresh;
    QStringList m_names;
    QVariantList m_rows;
};

} // namespace ostrelin
