#pragma once

#include "platform/ui_host.h"
#include "shield/api.h"
#include "shield/models.h"
#include "ui/shield/poll.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <utility>

namespace ostrelin {

/// The attackers panel: the actors the shield suspects now and the bans in force, reloaded every
/// 5 s, with an action sheet per actor to ban it for an hour or a day, or to lift its ban. A ban
/// or unban that fails says so in a snack bar; the panel reloads after one that worked.
class ActorsPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(ostrelin::Poll *poll READ poll NOTIFY screenChanged)
    Q_PROPERTY(QString actorsTitle READ actorsTitle NOTIFY dataChanged)
    Q_PROPERTY(QString actorsEmpty READ actorsEmpty CONSTANT)
    Q_PROPERTY(QVariantList actorRows READ actorRows NOTIFY dataChanged)
    Q_PROPERTY(QString bansTitle READ bansTitle NOTIFY dataChanged)
    Q_PROPERTY(QString bansEmpty READ bansEmpty CONSTANT)
    Q_PROPERTY(QVariantList banRows READ banRows NOTIFY dataChanged)
public:
    using Data = std::pair<QList<Actor>, QList<Ban>>;
    /// Width from which the two sections stand side by side.
    static constexpr qreal TwoColumnsFrom = 900;

    explicit ActorsPanel(QObject *parent = nullptr);
    ~ActorsPanel() override;

    /// Starts polling (once) on the page's client; dialogs and snack bars go through `host`.
    void attach(std::shared_ptr<ShieldApi> api, UiHost &host, Poll::OnFail onFail);

    [[nodiscard]] QObject *screen() const { return m_screen; }
    void setScreen(QObject *screen);
    [[nodiscard]] Poll *poll() const { return m_poll.get(); }
    [[nodiscard]] const Data *data() const;

    [[nodiscard]] QString actorsTitle() const;
    [[nodiscard]] QString actorsEmpty() const;
    /// One row per actor, in the shield's order: actor, flag, subtitle, badge, badgeColor, score, banned.
    [[nodiscard]] QVariantList actorRows() const;
    [[nodiscard]] QString bansTitle() const;
    [[nodiscard]] QString bansEmpty() const;
    /// One row per ban: actor, flag, subtitle, until (empty for a ban without end).
    [[nodiscard]] QVariantList banRows() const;
    [[nodiscard]] static bool isTwoColumns(qreal width) { return width >= TwoColumnsFrom; }
    Q_INVOKABLE bool twoColumns(qreal width) const { return isTwoColumns(width); }

    /// Opens the action sheet of one actor: "Débannir" when banned, otherwise the two bans.
    Q_INVOKABLE void openActions(const QString &actor, bool banned);
    /// "jusqu’à", a line break and the local time of day in the system's 12- or 24-hour form.
    [[nodiscard]] static QString untilText(const QDateTime &until);

Q_SIGNALS:
    void screenChanged();
    void dataChanged();

private:
    QCoro::Task<void> act(QString actor, bool banned);

    QPointer<QObject> m_screen;
    std::shared_ptr<ShieldApi> m_api;
    UiHost *m_host = nullptr;
    std::unique_ptr<PollOf<Data>> m_poll;
};

} // namespace ostrelin
