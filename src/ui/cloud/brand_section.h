#pragma once

#include "cloud/cloud_brand.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class CloudApi;

/// The look-alike domain and leak watch of one app: the last search, the findings that matter
/// (at most 30, or 300 with "show all"), the decisions on each, and ready-made takedown
/// requests. It loads when made and after every action, and every 5 s while a search runs.
/// Bilingual.
class BrandSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app screen")
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(bool hasView READ hasView NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY changed)
    Q_PROPERTY(bool searchEnabled READ searchEnabled NOTIFY changed)
    Q_PROPERTY(QString searchLabel READ searchLabel NOTIFY changed)
    Q_PROPERTY(bool shared READ shared NOTIFY changed)
    Q_PROPERTY(QString sharedText READ sharedText NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString counts READ counts NOTIFY changed)
    Q_PROPERTY(QString nothingFound READ nothingFound NOTIFY changed)
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    static constexpr Duration PollWhileRunning = 5s;

    BrandSection(std::shared_ptr<CloudApi> api, QString project, UiHost &host, QObject *parent = nullptr);
    ~BrandSection() override;

    [[nodiscard]] QString eyebrow() const;
    [[nodiscard]] bool hasView() const { return m_view.has_value(); }
    /// The load error, shown only while nothing was loaded.
    [[nodiscard]] QString error() const { return m_view ? QString() : m_error; }
    [[nodiscard]] bool showSearch() const { return m_view && !m_view->shared(); }
    [[nodiscard]] bool searchEnabled() const;
    [[nodiscard]] QString searchLabel() const;
    [[nodiscard]] bool shared() const { return m_view && m_view->shared(); }
    [[nodiscard]] QString sharedText() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool running() const { return m_view && m_view->running(); }
    [[nodiscard]] QString counts() const;
    [[nodiscard]] QString nothingFound() const;
    /// The cards listed: id, risk, riskColor (invalid: the outline colour), watched, harmless,
    /// dimmed, heading, line, facts, change, buttons (action, label, waits: off while busy).
    [[nodiscard]] QVariantList hits() const;
    /// "" when there is no toggle.
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool showAll() const { return m_showAll; }
    [[nodiscard]] const std::optional<BrandView> &view() const { return m_view; }

    /// The certificate-transparency search service named in the status line.
    static inline const QString CtService = QStringLiteral("crt.sh");
    /// The example domain of the shared-domain text.
    static inline const QString ExampleDomain = QStringLiteral("monapp.fr");

    Q_INVOKABLE void search();
    Q_INVOKABLE void toggleShowAll();
    /// A card's button: "watch", "dismissed", "new" or "evidence", on the hit with that id.
    Q_INVOKABLE void decide(qint64 hitId, const QString &action);

    [[nodiscard]] QCoro::Task<void> _load();
    [[nodiscard]] QCoro::Task<void> _act(std::function<QCoro::Task<void>(CloudApi &)> operation);
    [[nodiscard]] QCoro::Task<void> _evidence(qint64 hitId, bool leak);

Q_SIGNALS:
    void changed();

private:
    void run(QCoro::Task<void> task);
    [[nodiscard]] QVariantMap card(const BrandHit &hit) const;

    std::shared_ptr<CloudApi> m_api;
    QString m_project;
    UiHost *m_host;
    std::optional<BrandView> m_view;
    BrandListing m_listing;
    QString m_error;
    bool m_showAll = false;
    bool m_busy = false;
    Timer m_poll;
};

} // namespace ostrelin
