#pragma once

#include "link/pairings.h"
#include "platform/ui_host.h"
#include "shield/api.h"
#include "shield/models.h"
#include "shield/shield.h"
#include "ui/shield/poll.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// The "Alertes" panel: which events of this shield alert this computer, quiet hours, a test
/// alert and unpairing. The choices live on the shield, per device, and each change is saved at
/// once, one save at a time: a change made while a save runs is sent, with the newest choices,
/// once that save has returned. Two saves in flight could be applied by the shield in either
/// order and leave it with an older choice than the one the panel shows.
class AlertSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    /// The loading of this device's choices: its failure text replaces the spinner until they come.
    Q_PROPERTY(ostrelin::Poll *poll READ poll NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool statusReady READ statusReady NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QVariantList switches READ switches NOTIFY changed)
    Q_PROPERTY(int switchCount READ switchCount CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString quietTitle READ quietTitle CONSTANT)
    Q_PROPERTY(QString quietText READ quietText NOTIFY changed)
    Q_PROPERTY(bool quietSet READ quietSet NOTIFY changed)
    Q_PROPERTY(QString clearQuietLabel READ clearQuietLabel CONSTANT)
    Q_PROPERTY(QString testTitle READ testTitle CONSTANT)
    Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY changed)
    Q_PROPERTY(QString unpairTitle READ unpairTitle CONSTANT)
    Q_PROPERTY(QString unpairText READ unpairText NOTIFY changed)
public:
    using OnFail = std::function<void(const std::exception_ptr &)>;

    explicit AlertSettings(QObject *parent = nullptr);
    ~AlertSettings() override;

    /// Starts the panel (once): asks the shield for this device's preferences, again every 5 s and
    /// on every refresh request until it has answered once. The removal goes through `pairings`
    /// (which outlives the panel), and its request to the shield on a client of its own, so that
    /// closing the page does not cancel it.
    void attach(std::shared_ptr<ShieldApi> api, Shield shield, Pairings &pairings, UiHost &host, OnFail onFail,
        std::function<void()> closePage);

    /// Where the panel learns whether this computer receives remote pushes: from its page's
    /// screen unless set here; none counts as no.
    void setRemotePush(std::function<bool()> remotePush);

    [[nodiscard]] QObject *screen() const { return m_screen; }
    void setScreen(QObject *screen);

    [[nodiscard]] bool loaded() const { return m_prefs.has_value(); }
    [[nodiscard]] Poll *poll() const { return m_poll; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<Prefs> &prefs() const { return m_prefs; }
    /// Green "ready" bell, or the amber muted one.
    [[nodiscard]] bool statusReady() const;
    [[nodiscard]] QColor statusColor() const;
    [[nodiscard]] QString statusTitle() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString heading() const;
    /// Five switches in order: title, explanation, checked.
    [[nodiscard]] QVariantList switches() const;
    /// How many switches there are, so that a view keeps its rows (and their focus) across changes.
    [[nodiscard]] int switchCount() const;
    [[nodiscard]] QString note() const;
    [[nodiscard]] QString quietTitle() const;
    [[nodiscard]] QString quietText() const;
    [[nodiscard]] bool quietSet() const;
    [[nodiscard]] QString clearQuietLabel() const;
    [[nodiscard]] QString testTitle() const;
    /// Only when the shield can notify and this computer has a push token.
    [[nodiscard]] bool testEnabled() const;
    [[nodiscard]] QString unpairTitle() const;
    [[nodiscard]] QString unpairText() const;

    /// Turns switch `index` (0 ban, 1 block, 2 money, 3 challenge, 4 throttle) and saves.
    Q_INVOKABLE void setSwitch(int index, bool on);
    /// Asks for the start, then the end of quiet hours, and saves them.
    Q_INVOKABLE void pickQuiet();
    /// Removes quiet hours and saves.
    Q_INVOKABLE void clearQuiet();
    Q_INVOKABLE void sendTest();
    /// Asks for confirmation, tells the shield, forgets the pairing and closes the page.
    Q_INVOKABLE void unpair();

    /// The time a stored "HH:MM" stands for; `fallbackHour`:00 when it is not one.
    [[nodiscard]] static QTime readTime(const QString &text, int fallbackHour);

Q_SIGNALS:
    void screenChanged();
    void changed();

private:
    [[nodiscard]] bool remotePush() const;
    void load();
    /// Takes the first answer of the loading poll, then ends it.
    void takeLoaded();
    /// Saves the current choices: now, or after the save that runs.
    void save();
    QCoro::Task<void> saveInTurn();
    QCoro::Task<void> pickQuietTask();
    QCoro::Task<void> testTask();
    QCoro::Task<void> unpairTask();

    QPointer<QObject> m_screen;
    std::shared_ptr<ShieldApi> m_api;
    Shield m_shield;
    Pairings *m_pairings = nullptr;
    UiHost *m_host = nullptr;
    OnFail m_onFail;
    std::function<void()> m_closePage;
    std::function<bool()> m_remotePush;
    /// What the shield's answer about this device says, read where it arrives.
    struct DeviceChoices
    {
        Prefs prefs;
        QString name;
        bool notifications = false;
    };
    static QCoro::Task<DeviceChoices> fetchChoices(std::shared_ptr<ShieldApi> api);

    PollOf<DeviceChoices> *m_poll = nullptr;
    std::optional<Prefs> m_prefs;
    bool m_notifications = false;
    QString m_name;
    bool m_saving = false;
    /// A change waits for the running save to return.
    bool m_saveAgain = false;
};

} // namespace ostrelin
