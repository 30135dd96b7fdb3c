#pragma once

#include "platform/screen_capture.h"
#include "platform/ui_host.h"
#include "shield/pairing.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// The steps that pair this computer with a shield or a Skerra account: paste or scan the code, name
/// this computer, call the pairing endpoint, store the new pairing with its device key, and report.
/// It belongs to the home screen: once that screen is gone, flows still running store what they
/// obtained but show nothing.
class PairingFlow : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        UiHost *host = nullptr;
        /// The push token to tell the new pairing; "" when there is none.
        std::function<QString()> pushToken;
        /// Whether the scan page opens the camera.
        bool startCamera = true;
        /// Takes the picture of the screens that readScreen looks for a code in; the desktop's own
        /// capture when empty.
        std::function<QCoro::Task<screen_capture::Shot>()> captureScreen;
    };

    PairingFlow(ShieldStore store, Deps deps, QObject *parent = nullptr);

    /// Runs after every successful pairing, while the owner is still shown (the home screen reloads).
    void setOnPaired(std::function<QCoro::Task<void>()> onPaired) { m_onPaired = std::move(onPaired); }

    /// The paste dialog, prefilled from the clipboard when it holds a pairing code, then pairWith.
    [[nodiscard]] QCoro::Task<void> paste();
    /// The scan page, then pairWith with the text it found.
    [[nodiscard]] QCoro::Task<void> scan();
    /// A picture of the screens (the desktop may ask the user first), then pairWith with the first
    /// pairing code found in it. The picture is read in memory and dropped once read.
    [[nodiscard]] QCoro::Task<void> readScreen();
    /// The name dialog: the trimmed name, none when cancelled.
    [[nodiscard]] QCoro::Task<std::optional<QString>> askName(pairing::PairPayload payload);
    /// Parse, ask the name, pair, store, report. Once the shield has accepted, the pairing is kept
    /// in memory while the secret store fails: the user is asked to retry, and on giving up the new
    /// key is revoked on the shield (DELETE /api/me) and what the attempts wrote is discarded, so that
    /// no key stays valid for a pairing this computer does not have.
    [[nodiscard]] QCoro::Task<void> pairWith(QString text);

    /// The paste dialog as the host shows it.
    [[nodiscard]] static TextRequest pasteRequest(const QString &prefill);
    /// The field's prefill for a clipboard text: the code alone, or "" for anything that is not one.
    [[nodiscard]] static QString prefill(const QString &clipboard);
    /// The name dialog for a payload.
    [[nodiscard]] static TextRequest nameRequest(const pairing::PairPayload &payload);
    /// The stored record built from a payload and the server's answer; FormatError for an answer
    /// without `device.id` or `key`.
    [[nodiscard]] static Shield recordFrom(const pairing::PairPayload &payload, const json::bj::object &answer);
    /// The snack bar after a successful pairing.
    [[nodiscard]] static QString pairedText(const Shield &shield);
    /// The code to pair with among the texts of the QR codes found: the first valid pairing code, else
    /// the first that looks like one (pairWith then says what is wrong with it), else none.
    [[nodiscard]] static std::optional<QString> pairingCodeAmong(const QStringList &codes);
    /// The snack bar when the screens hold no pairing code.
    [[nodiscard]] static QString noCodeOnScreenText();
    /// The snack bar when this desktop lets no program read its screens.
    [[nodiscard]] static QString screenUnreadableText();
    /// The snack bar for anything but a refusal by the server.
    [[nodiscard]] static QString unreachableText();
    /// The dialog after the shield accepted a pairing that the secret store then failed to keep:
    /// retry, or give up.
    [[nodiscard]] static ConfirmRequest storeFailedRequest(const Shield &shield, const std::exception_ptr &failure);
    /// The snack bar once such a pairing was given up; `revoked` tells whether the shield was told.
    [[nodiscard]] static QString gaveUpText(const Shield &shield, bool revoked);

private:
    [[nodiscard]] static QCoro::Task<bool> askRetry(
        UiHost &host, std::unique_ptr<ProgressHandle> &progress, const Shield &shield, std::exception_ptr failure);
    /// Revokes the new key on the shield and discards what was written; true when the shield was told.
    [[nodiscard]] static QCoro::Task<bool> _giveUp(Shield shield);

    ShieldStore m_store;
    Deps m_deps;
    std::function<QCoro::Task<void>()> m_onPaired;
};

} // namespace ostrelin
