#pragma once

#include "platform/autostart.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <functional>

namespace ostrelin {

/// The "start at login" choice, shared by the tray menu and the home screen's menu: one state for
/// both, read from the autostart entry and written to it.
class StartAtLogin : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made at start-up")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
public:
    /// `tell` shows a failure to the user (a snack bar in the window, a message from the tray).
    explicit StartAtLogin(Autostart entry, std::function<void(const QString &)> tell = {}, QObject *parent = nullptr);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] static QString label();
    [[nodiscard]] static QString description();
    [[nodiscard]] const Autostart &entry() const { return m_entry; }

    void setTell(std::function<void(const QString &)> tell) { m_tell = std::move(tell); }

    /// Writes or removes the entry. A failure is told to the user and logged; the state stays
    /// what the folder holds.
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void toggle() { setEnabled(!m_enabled); }
    /// Reads the folder again (another program may have changed it).
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void changed();

private:
    Autostart m_entry;
    std::function<void(const QString &)> m_tell;
    bool m_enabled = false;
};

} // namespace ostrelin
