#pragma once

#include "cloud/cloud_models.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

namespace ostrelin {

class CloudAppScreen;

/// What Skerra protects for one app, and the next step of changing it: Supabase, the app's own
/// API once its ownership is proven, then the whole site under the user's domain. It holds no
/// state of its own: it is redrawn from the project after every reload, and every action goes
/// through the app screen's `_do`. French only.
class OriginCard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString upstream READ upstream NOTIFY changed)
    Q_PROPERTY(QString edgeLabel READ edgeLabel NOTIFY changed)
    Q_PROPERTY(QString edgeUrl READ edgeUrl NOTIFY changed)
    Q_PROPERTY(bool showProof READ showProof NOTIFY changed)
    Q_PROPERTY(QVariantMap proof READ proof NOTIFY changed)
    Q_PROPERTY(QString verified READ verified NOTIFY changed)
    Q_PROPERTY(QString domainText READ domainText NOTIFY changed)
    Q_PROPERTY(QColor domainColor READ domainColor NOTIFY changed)
    Q_PROPERTY(bool domainColored READ domainColored NOTIFY changed)
    Q_PROPERTY(QString cnameLine READ cnameLine NOTIFY changed)
    /// The buttons shown, in order: `action` (a name for run()) and `label`.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
public:
    explicit OriginCard(CloudAppScreen &screen);

    /// The project shown (owned by the screen); null before the first load.
    void setProject(const CloudProject *project);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString origin() const;
    [[nodiscard]] QString badge() const;
    [[nodiscard]] QString explanation() const;
    [[nodiscard]] QString upstream() const;
    /// "" when the edge address is not shown.
    [[nodiscard]] QString edgeLabel() const;
    [[nodiscard]] QString edgeUrl() const;
    [[nodiscard]] bool showProof() const;
    /// intro, url, value, txtIntro, txt, why.
    [[nodiscard]] QVariantMap proof() const;
    /// "" unless the address is proven.
    [[nodiscard]] QString verified() const;
    [[nodiscard]] QString domainText() const;
    /// Invalid for the normal text colour.
    [[nodiscard]] QColor domainColor() const;
    [[nodiscard]] bool domainColored() const { return domainColor().isValid(); }
    /// "" unless the CNAME record is to be set.
    [[nodiscard]] QString cnameLine() const;
    [[nodiscard]] QVariantList buttons() const;
    /// The action names of the buttons shown.
    [[nodiscard]] QStringList actions() const;

    /// The CNAME record line for a domain and target.
    [[nodiscard]] static QString cnameFor(const QString &domain, const QString &cname);

    /// Runs the button called `action`: "address", "checkOrigin", "domain", "checkDomain", "supabase".
    Q_INVOKABLE void run(const QString &action);
    [[nodiscard]] QCoro::Task<void> _run(QString action);

Q_SIGNALS:
    void changed();

private:
    /// The flow of a shown button, started.
    [[nodiscard]] QCoro::Task<void> start(const QString &action);
    /// Sends the dialog's text as the new address, or as the new domain.
    [[nodiscard]] QCoro::Task<void> save(const QString &text, bool domain);
    [[nodiscard]] QCoro::Task<void> _ask(QString title, QString label, QString hint, QString initial, bool domain);

    CloudAppScreen &m_screen;
    const CloudProject *m_project = nullptr;
};

} // namespace ostrelin
