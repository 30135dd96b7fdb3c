#include "ui/pairing/pairing_flow.h"

#include "cloud/cloud_api.h"
#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "shield/api.h"
#include "shield/seal.h"
#include "ui/common/store_texts.h"
#include "ui/pairing/scan_screen.h"

#include <QPointer>
#include <QUrl>

namespace ostrelin {

namespace bj = json::bj;

namespace {

QString text(const bj::object &o, std::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

const bj::object *object(const bj::object &o, std::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v ? v->if_object() : nullptr;
}

QString hostOf(const QString &url)
{
    return QUrl(url).host();
}

} // namespace

PairingFlow::PairingFlow(ShieldStore store, Deps deps, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_deps(std::move(deps))
{ }

QString PairingFlow::prefill(const QString &clipboard)
{
    return pairing::looksLikePairCode(clipboard) ? pairing::pairText(clipboard) : QString();
}

TextRequest PairingFlow::pasteRequest(const QString &prefill)
{
    TextRequest r;
    r.title = pairing::pasteLabel();
    r.label = QStringLiteral("Copiez le code de jumelage affiché sous le QR code, sur le tableau de bord du "
                             "bouclier ou dans votre espace Skerra (le service hébergé, sans serveur), puis "
                             "collez-le ici.");
    r.initial = prefill;
    r.placeholder = QStringLiteral("{\"v\":1,\"u\":\"https://…\",\"c\":\"…\"}");
    r.confirmLabel = QStringLiteral("Continuer");
    r.cancelLabel = QStringLiteral("Annuler");
    r.multiline = true;
    return r;
}

// The host's text dialog has one text above its field: it carries the dashboard's host and the note,
// and the field's own label shows as its placeholder.
TextRequest PairingFlow::nameRequest(const pairing::PairPayload &payload)
{
    const QString host = hostOf(payload.url);
    TextRequest r;
    r.title = QStringLiteral("Associer ") + (payload.name.isEmpty() ? host : plaintext::shown(payload.name))
        + QStringLiteral(" ?");
    r.label = host + QLatin1Char('\n') + QStringLiteral("Ce nom apparaîtra sur le tableau de bord.");
    r.initial = pairing::deviceLabel();
    r.placeholder = QStringLiteral("Nom de ") + pairing::deviceNoun();
    r.confirmLabel = QStringLiteral("Associer");
    r.cancelLabel = QStringLiteral("Annuler");
    r.multiline = false;
    return r;
}

Shield PairingFlow::recordFrom(const pairing::PairPayload &payload, const bj::object &answer)
{
    const bj::object *device = object(answer, "device");
    const QString deviceId = device ? text(*device, "id") : QString();
    const QString key = text(answer, "key");
    // An empty id would give every pairing of this address the same record, and an empty key
    // cannot authenticate: both count as missing.
    if (deviceId.isEmpty())
        throw FormatError(QStringLiteral("pairing answer without device.id"));
    if (key.isEmpty())
        throw FormatError(QStringLiteral("pairing answer without key"));
    // The key goes into a header of every later call: a line break would let it add headers of its own.
    if (key.contains(QLatin1Char('\r')) || key.contains(QLatin1Char('\n')) || key.contains(QChar(0)))
        throw FormatError(QStringLiteral("pairing answer with a key that holds a line break"));
    static const bj::object none;
    const bj::object *install = object(answer, "install");
    if (!install)
        install = &none;
    const QString installName = text(*install, "name");
    const QString installId = text(*install, "id");

    Shield s;
    s.url = payload.url;
    s.id = payload.url + QLatin1Char('#') + deviceId;
    s.name = payload.cloud() || installName.isEmpty() ? payload.name : installName;
    s.install_id = installId.isEmpty() ? payload.install : installId;
    s.device_id = deviceId;
    s.key = key;
    s.kind = payload.kind;
    return s;
}

QString PairingFlow::pairedText(const Shield &shield)
{
    return shield.label() + QStringLiteral(" est associé à ") + pairing::deviceNoun() + QLatin1Char('.');
}

QString PairingFlow::unreachableText()
{
    return QStringLiteral("Le tableau de bord ne répond pas. Vérifiez son adresse et votre connexion.");
}

QCoro::Task<void> PairingFlow::paste()
{
    QPointer<PairingFlow> self(this);
    UiHost &host = *m_deps.host;
    const QString clipboard = Clipboard::instance().text();
    if (!self)
        co_return;
    const std::optional<QString> answer = co_await host.askText(pasteRequest(prefill(clipboard)));
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    const QString code = *answer;
    co_await self->pairWith(code);
}

QCoro::Task<void> PairingFlow::scan()
{
    QPointer<PairingFlow> self(this);
    UiHost &host = *m_deps.host;
    auto page = std::make_unique<ScanScreen>(host, m_deps.startCamera);
    const std::shared_ptr<std::optional<QString>> result = page->resultSlot();
    co_await host.push(Page(QStringLiteral("ScanScreen"), std::move(page)));
    if (!self || !result->has_value())
        co_return;
    const QString code = **result;
    co_await self->pairWith(code);
}

QCoro::Task<void> PairingFlow::readScreen()
{
    QPointer<PairingFlow> self(this);
    UiHost &host = *m_deps.host;
    auto capture = m_deps.captureScreen ? m_deps.captureScreen() : screen_capture::take();
    screen_capture::Shot shot = co_await std::move(capture);
    if (!self)
        co_return;
    if (shot.outcome == screen_capture::Outcome::Refused) {
        devlog::write(QStringLiteral("pairing: screen not read: ") + shot.why);
        co_return;
    }
    if (shot.outcome == screen_capture::Outcome::Unavailable) {
        devlog::write(QStringLiteral("pairing: screen not read: ") + shot.why);
        host.snack(screenUnreadableText());
        co_return;
    }
    QStringList codes;
    {
        // A desktop of several 4K screens takes a moment to search.
        const std::unique_ptr<ProgressHandle> progress = host.showProgress(QString());
        auto reading = screen_capture::codesIn(std::move(shot.images));
        codes = co_await std::move(reading);
    }
    if (!self)
        co_return;
    const std::optional<QString> code = pairingCodeAmong(codes);
    if (!code) {
        host.snack(noCodeOnScreenText());
        co_return;
    }
    co_await self->pairWith(*code);
}

std::optional<QString> PairingFlow::pairingCodeAmong(const QStringList &codes)
{
    for (const QString &code : codes) {
        try {
            static_cast<void>(pairing::parsePairPayload(code));
            return code;
        } catch (const FormatError &) {
        }
    }
    for (const QString &code : codes) {
        if (pairing::looksLikePairCode(code))
            return code;
    }
    return std::nullopt;
}

QString PairingFlow::noCodeOnScreenText()
{
    return QStringLiteral("Aucun code de jumelage trouvé à l’écran.");
}

QString PairingFlow::screenUnreadableText()
{
    return QStringLiteral("Ce bureau ne laisse pas lire l’écran. Utilisez « Coller le code de jumelage ».");
}

QCoro::Task<std::optional<QString>> PairingFlow::askName(pairing::PairPayload payload)
{
    const std::optional<QString> answer = co_await m_deps.host->askText(nameRequest(payload));
    if (!answer)
        co_return std::nullopt;
    co_return answer->trimmed();
}

QCoro::Task<void> PairingFlow::pairWith(QString text)
{
    QPointer<PairingFlow> self(this);
    UiHost &host = *m_deps.host;
    pairing::PairPayload payload;
    try {
        payload = pairing::parsePairPayload(text);
    } catch (const FormatError &e) {
        host.snack(e.message);
        co_return;
    }
    const std::optional<QString> name = co_await askName(payload);
    if (!self || !name)
        co_return;

    // What the rest needs is copied here: the pairing is stored even if the home screen goes meanwhile.
    ShieldStore store = m_store;
    const QString token = m_deps.pushToken ? m_deps.pushToken() : QString();
    std::unique_ptr<ProgressHandle> progress = host.showProgress(QString());
    std::optional<DeviceKey> key;
    std::optional<Shield> accepted;
    QString failure;
    try {
        key.emplace(newDeviceKey());
        const bj::object answer
            = co_await pairing::pair(payload, key->publicKey(), *name, pairing::platformName(), token);
        accepted = recordFrom(payload, answer);
    } catch (const ApiException &e) {
        failure = e.message;
        devlog::write(QStringLiteral("pairing: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        failure = unreachableText();
        devlog::write(QStringLiteral("pairing: ") + QString::fromUtf8(e.what()));
    }
    if (!accepted) {
        if (!self)
            co_return;
        progress.reset();
        host.snack(failure);
        co_return;
    }

    // The shield now holds a valid key for this computer and the code is spent: the pairing is kept
    // in memory until the store takes it, or the shield is told to forget it.
    const Shield shield = *accepted;
    for (;;) {
        std::exception_ptr storeFailure;
        try {
            co_await store.add(shield, *key);
        } catch (...) {
            storeFailure = std::current_exception();
            devlog::failure(QStringLiteral("pairing not stored: "), storeFailure);
        }
        if (!storeFailure)
            break;
        // Nobody is left to ask once the home screen is gone: the pairing is given up.
        bool retry = false;
        if (self)
            retry = co_await askRetry(host, progress, shield, storeFailure);
        if (!retry || !self) {
            const bool revoked = co_await _giveUp(shield);
            if (self)
                host.snack(gaveUpText(shield, revoked));
            co_return;
        }
        progress = host.showProgress(QString());
    }
    if (!token.isEmpty()) {
        // Only remembers which token the shield has; without it the token is merely sent again later.
        try {
            co_await SecureKeyValue().write(storage::pushTokenKey(shield.id), token);
        } catch (...) {
            devlog::failure(QStringLiteral("pairing: push token not remembered: "), std::current_exception());
        }
    }
    if (!self)
        co_return;
    progress.reset();
    if (self->m_onPaired)
        co_await self->m_onPaired();
    if (!self)
        co_return;
    host.snack(pairedText(shield));
}

QCoro::Task<bool> PairingFlow::askRetry(
    UiHost &host, std::unique_ptr<ProgressHandle> &progress, const Shield &shield, std::exception_ptr failure)
{
    progress.reset();
    const ConfirmRequest request = storeFailedRequest(shield, failure);
    co_return co_await host.confirm(request);
}

QCoro::Task<bool> PairingFlow::_giveUp(Shield shield)
{
    // Whatever the failed attempts wrote goes, even if the store answers only later.
    ShieldStore::discard(shield.id);
    try {
        if (shield.cloud()) {
            auto api = std::make_shared<CloudApi>(shield.url, shield.key);
            co_await api->unpair();
            api->close();
        } else {
            auto api = std::make_shared<ShieldApi>(shield.url, shield.key);
            co_await api->unpair();
            api->close();
        }
        co_return true;
    } catch (...) {
        devlog::failure(QStringLiteral("pairing given up, key still valid on ") + shield.url + QStringLiteral(": "),
            std::current_exception());
    }
    co_return false;
}

ConfirmRequest PairingFlow::storeFailedRequest(const Shield &shield, const std::exception_ptr &failure)
{
    ConfirmRequest r;
    r.title = QStringLiteral("Association non enregistrée");
    r.text = QStringLiteral("« ") + shield.label()
        + QStringLiteral(" » a accepté cet ordinateur, mais le trousseau de clés du système n’a pas pu enregistrer "
                         "l’association. ")
        + storetext::problem(failure)
        + QStringLiteral("\nRéessayez, ou abandonnez : cet ordinateur sera alors retiré de « ") + shield.label()
        + QStringLiteral(" ».");
    r.confirmLabel = storetext::retryLabel();
    r.cancelLabel = QStringLiteral("Abandonner");
    r.destructive = false;
    return r;
}

QString PairingFlow::gaveUpText(const Shield &shield, bool revoked)
{
    return revoked ? QStringLiteral("Association avec ") + shield.label()
            + QStringLiteral(" abandonnée : cet ordinateur en a été retiré.")
                   : QStringLiteral("Association avec ") + shield.label()
            + QStringLiteral(" abandonnée, mais cet ordinateur n’a pas pu en être retiré : retirez-le depuis le "
                             "tableau de bord.");
}

} // namespace ostrelin
