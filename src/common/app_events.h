#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace ostrelin {

/// The application-wide signals through which independent parts coordinate: a refresh counter
/// that asks every open screen to reload, the pairings whose live stream is on screen, and the
/// pairings found revoked. Changes of the list of pairings are told by Pairings itself.
class AppEvents : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int refreshNow READ refreshNow NOTIFY refreshNowChanged)
public:
    static AppEvents &instance();

    /// Its value means nothing; a change is the signal.
    [[nodiscard]] int refreshNow() const { return m_refreshNow; }
    /// Asks every open screen to reload; listeners run at once, in connection order.
    Q_INVOKABLE void requestRefresh();

    /// Ids of the pairings whose live stream is open in a visible screen.
    [[nodiscard]] const QSet<QString> &liveShields() const { return m_liveShields; }
    void addLiveShield(const QString &id);
    void removeLiveShield(const QString &id);
    [[nodiscard]] bool isLive(const QString &id) const { return m_liveShields.contains(id); }

    /// A shield or account answered 401 to this computer: it was removed there. Whoever shows that
    /// pairing (its home card) is told at once, without waiting for its next load.
    void reportRevoked(const QString &id) { Q_EMIT pairingRevoked(id); }

Q_SIGNALS:
    void refreshNowChanged();
    void liveShieldsChanged();
    void pairingRevoked(const QString &id);

private:
    int m_refreshNow = 0;
    QSet<QString> m_liveShields;
};

/// Shorthands for the one instance.
inline void requestRefresh()
{
    AppEvents::instance().requestRefresh();
}

} // namespace ostrelin
