#include "ui/pairing/pairing_flow.h"

#include "link/enrol.h"
#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "ui/common/store_texts.h"
#include "ui/pairing/scan_screen.h"

#include <QPointer>
#include <QUrl>

namespace ostrelin {

namespace {

QString hostOf(const QString &url)
{
    return QUrl(url).host();
}

} // namespace

PairingFlow::PairingFlow(Pairings &pairings, Deps deps, QObject *parent)
    : QObject(parent)
    , m_pairings(pairings)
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
    if (shot.outcome != screen_capture::Outcome::Taken) {
        devlog::write(QStringLiteral("pairing: screen not read: ") + shot.why);
        // The user's own refusal needs no telling.
        if (shot.outcome == screen_capture::Outcome::Unavailable)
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
    EnrolRequest request;
    try {
        request.payload = pairing::parsePairPayload(text);
    } catch (const FormatError &e) {
        host.snack(e.message);
        co_return;
    }
    const std::optional<QString> name = co_await askName(request.payload);
    if (!self || !name)
        co_return;
    request.name = *name;
    request.pushToken = m_deps.pushToken ? m_deps.pushToken() : QString();

    // What the rest needs is copied here: the pairing is stored even if the home screen goes meanwhile.
    Pairings &pairings = m_pairings;
    auto progress = std::make_shared<std::unique_ptr<ProgressHandle>>(host.showProgress(QString()));
    RetryStore retry = [self, &host, progress](const Shield &shield, std::exception_ptr failure) -> QCoro::Task<bool> {
        // Nobody is left to ask once the home screen is gone: the pairing is given up.
        if (!self)
            co_return false;
        progress->reset();
        const ConfirmRequest question = storeFailedRequest(shield, failure);
        const bool again = co_await host.confirm(question);
        if (again && self)
            *progress = host.showProgress(QString());
        co_return again &&self;
    };
    auto enrolling = enrol(pairings, std::move(request), std::move(retry));
    const Enrolment done = co_await std::move(enrolling);
    if (!self)
        co_return;
    progress->reset();
    switch (done.outcome) {
    case Enrolment::Outcome::Refused:
        host.snack(done.refusal);
        co_return;
    case Enrolment::Outcome::Unreachable:
        host.snack(unreachableText());
        co_return;
    case Enrolment::Outcome::GivenUp:
        host.snack(gaveUpText(done.pairing, done.revoked));
        co_return;
    case Enrolment::Outcome::Paired:
        break;
    }
    if (self->m_onPaired)
        co_await self->m_onPaired();
    if (!self)
        co_return;
    host.snack(pairedText(done.pairing));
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
