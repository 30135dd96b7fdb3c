#pragma once

#include "link/pairings.h"
#include "platform/screen_capture.h"
#include "platform/ui_host.h"
#include "shield/pairing.h"
#include "shield/shield.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// The dialogs that pair this computer with a shield or a Skerra account: paste or scan the code, name
/// this computer, then `enrol` (pair, store, undo) with the store-failed question, and report.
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

    /// `pairings` outlives the flow and every pairing it started.
    PairingFlow(Pairings &pairings, Deps deps, QObject *parent = nullptr);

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
    /// Parse, ask the name, enrol, report. Once the shield has accepted, the pairing is kept in memory
    /// while the secret store fails: the user is asked to retry; without a home screen left to ask,
    /// the pairing is given up.
    [[nodiscard]] QCoro::Task<void> pairWith(QString text);

    /// The paste dialog as the host shows it.
    [[nodiscard]] static TextRequest pasteRequest(const QString &prefill);
    /// The field's prefill for a clipboard text: the code alone, or "" for anything that is not one.
    [[nodiscard]] static QString prefill(const QString &clipboard);
    /// The name dialog for a payload.
    [[nodiscard]] static TextRequest nameRequest(const pairing::PairPayload &payload);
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
    Pairings &m_pairings;
    Deps m_deps;
    std::function<QCoro::Task<void>()> m_onPaired;
};

} // namespace ostrelin
