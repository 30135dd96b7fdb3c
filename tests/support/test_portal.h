#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QVariant>
#include <QVariantMap>

namespace ostrelin::testing {

/// A stand-in desktop portal on the session bus (the private bus of the test session), serving
/// org.freedesktop.portal.Settings at the portal's path under a bus name of the test's choosing.
/// Settings are whatever D-Bus value the test puts there, well-typed or not. On request it offers
/// org.freedesktop.portal.FileChooser too; without it, it answers for that interface as a real
/// portal without a file chooser backend does ("No such interface").
class TestPortal final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    /// `withReadOne` false plays a portal from before ReadOne existed: only Read answers.
    explicit TestPortal(QString service, bool withReadOne = true);
    ~TestPortal() override;

    /// False when the name or the path could not be taken.
    [[nodiscard]] bool registered() const { return m_registered; }

    /// The value Read and ReadOne answer for `group`/`key`; an invalid QVariant removes it.
    void set(const QString &group, const QString &key, const QVariant &value);
    /// Sets the value and emits SettingChanged with it.
    void change(const QString &group, const QString &key, const QVariant &value);
    /// Emits SettingChanged without changing what the portal reads.
    void emitChanged(const QString &group, const QString &key, const QVariant &value);

    /// How SaveFile ends when the portal offers a file chooser.
    enum class FileChooser {
        Absent, ///< no such interface (the default)
        Chooses, ///< the user picks the path given to setFileChooser
        Cancels, ///< the user cancels (response 1)
        EndsOtherwise, ///< the dialog ends in some other way (response 2)
        RefusesCall, ///< SaveFile itself answers with an error
    };
    void setFileChooser(FileChooser chooser, QString chosenPath = {});
    /// The options of the last SaveFile call.
    [[nodiscard]] const QVariantMap &lastSaveOptions() const { return m_saveOptions; }
    /// The parent window and the title of the last SaveFile call.
    [[nodiscard]] const QString &lastSaveParent() const { return m_saveParent; }
    [[nodiscard]] const QString &lastSaveTitle() const { return m_saveTitle; }

    /// Calls answered so far, by method name.
    [[nodiscard]] int calls(const QString &method) const { return m_calls.value(method); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QString m_service;
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_withReadOne;
    bool m_registered = false;
    QHash<QString, QVariant> m_values;
    QHash<QString, int> m_calls;
    FileChooser m_fileChooser = FileChooser::Absent;
    QString m_chosenPath;
    QVariantMap m_saveOptions;
    QString m_saveParent;
    QString m_saveTitle;

    bool handleFileChooser(const QDBusMessage &message, const QDBusConnection &connection);
};

} // namespace ostrelin::testing
