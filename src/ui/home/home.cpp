#include "ui/home/home.h"

#include "alerts/analytics.h"
#include "cloud/cloud_api.h"
#include "common/app_events.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/api.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "ui/cloud/cloud_screen.h"
#include "ui/common/menu_entries.h"
#include "ui/common/mode_pill.h"
#include "ui/common/pairing_removal.h"
#include "ui/common/start_at_login.h"
#include "ui/common/store_texts.h"
#include "ui/home/alert_ledger_screen.h"
#include "ui/home/all_live.h"
#include "ui/shield/shield_screen.h"

#include <QColor>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace ostrelin {

namespace {

QString unreachable()
{
    return QStringLiteral("Injoignable");
}

} // namespace

// ---- ShieldCard ----

ShieldCard::ShieldCard(Shield shield, const HttpClientFactory &clients, std::function<void()> open,
    std::function<void()> remove, QObject *parent)
    : QObject(parent)
    , m_shield(std::move(shield))
    , m_open(std::move(open))
    , m_remove(std::move(remove))
{
    // The card list owns its cards; the views only borrow them through the model.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    connect(&AppEvents::instance(), &AppEvents::pairingRevoked, this, &ShieldCard::onRevoked);
    if (m_shield.cloud()) {
        m_cloudApi = std::make_shared<CloudApi>(m_shield.url, m_shield.key, clients);
        (void)_loadCloud(m_cloudApi);
    } else {
        m_api = std::make_shared<ShieldApi>(m_shield.url, m_shield.key, clients);
        (void)_loadShield(m_api);
    }
}

// Closing fails what still runs; the loading task holds its own reference, so the client outlives
// that failure and the task finds the card gone.
ShieldCard::~ShieldCard()
{
    if (m_api)
        m_api->close();
    if (m_cloudApi)
        m_cloudApi->close();
}

QString ShieldCard::host() const
{
    return QUrl(m_shield.url).host();
}

QString ShieldCard::hostedTag() const
{
    return m_shield.cloud() ? QStringLiteral("ESPACE HÉBERGÉ") : QString();
}

bool ShieldCard::modeFilled() const
{
    return modePill::filled(m_mode);
}

QString ShieldCard::modeText() const
{
    return modePill::text(m_mode);
}

QVariantList ShieldCard::figures() const
{
    QVariantList out;
    for (const Figure &f : m_figures) {
        out.append(QVariantMap {
            { QStringLiteral("name"), f.name.toUpper() },
            { QStringLiteral("value"), lang::fmt(f.value) },
            { QStringLiteral("hasColor"), f.color != 0 },
            { QStringLiteral("color"), QColor::fromRgba(f.color) },
        });
    }
    return out;
}

QString ShieldCard::accessibleName() const
{
    QStringList parts { label(), host() };
    if (hasError())
        parts.append(m_error);
    for (const Figure &f : m_figures)
        parts.append(f.name + QLatin1Char(' ') + lang::fmt(f.value));
    return parts.join(QStringLiteral(", "));
}

void ShieldCard::open()
{
    if (m_open)
        m_open();
}

QVariantList ShieldCard::menu() const
{
    const MenuChoice open { QStringLiteral("open"), QStringLiteral("Ouvrir"), QStringLiteral("open") };
    if (!m_remove)
        return menuEntries({ open });
    return menuEntries(
        { open, { QStringLiteral("remove"), QStringLiteral("Retirer"), QStringLiteral("trash"), true } });
}

void ShieldCard::trigger(const QString &action)
{
    if (action == u"open")
        open();
    else if (action == u"remove" && m_remove)
        m_remove();
}

void ShieldCard::fail(QString text)
{
    m_error = std::move(text);
    Q_EMIT changed();
}

QString ShieldCard::revokedText() const
{
    return m_shield.cloud() ? QStringLiteral("Cet ordinateur a été retiré de votre espace")
                            : QStringLiteral("Cet ordinateur a été retiré du bouclier");
}

void ShieldCard::onRevoked(const QString &id)
{
    if (id != m_shield.id || m_error == revokedText())
        return;
    m_loaded = false;
    m_figures.clear();
    m_totals.reset();
    fail(revokedText());
}

QCoro::Task<void> ShieldCard::_loadShield(std::shared_ptr<ShieldApi> api)
{
    QPointer<ShieldCard> self(this);
    try {
        const Overview overview = co_await api->overview();
        if (!self)
            co_return;
        m_mode = overview.mode();
        m_figures = {
            { QStringLiteral("Requêtes"), overview.requests(), 0 },
            { QStringLiteral("Bloquées"), overview.blocked(), Qel::Red },
            { QStringLiteral("Défis"), overview.challenged(), Qel::Amber },
            { QStringLiteral("Bannis"), overview.bansActive(), Qel::Red },
        };
        m_totals = Totals { overview.requests(), overview.blocked(), overview.challenged(), overview.bansActive() };
        m_loaded = true;
        Q_EMIT changed();
    } catch (const InsecureAddressError &e) {
        if (self)
            fail(e.message);
    } catch (const ApiException &e) {
        if (self)
            fail(e.status == 401 ? revokedText() : unreachable());
    } catch (const std::exception &) {
        if (self)
            fail(unreachable());
    }
}

QCoro::Task<void> ShieldCard::_loadCloud(std::shared_ptr<CloudApi> api)
{
    QPointer<ShieldCard> self(this);
    QString error;
    try {
        const QList<CloudProject> projects = co_await api->projects();
        api->close();
        if (!self)
            co_return;
        qint64 requests = 0;
        qint64 blocked = 0;
        qint64 protectedCount = 0;
        for (const CloudProject &p : projects) {
            requests = json::addCounts(requests, p.requests());
            blocked = json::addCounts(blocked, p.blocked());
            if (p.isProtected() && !p.overQuota())
                ++protectedCount;
        }
        m_figures = {
            { QStringLiteral("Apps"), projects.size(), 0 },
            { QStringLiteral("Requêtes"), requests, 0 },
            { QStringLiteral("Arrêtées"), blocked, Qel::Red },
            { QStringLiteral("Protégées"), protectedCount, Qel::Green },
        };
        m_totals = Totals { requests, blocked, 0, 0 };
        m_loaded = true;
        m_cloudApi.reset();
        Q_EMIT changed();
        co_return;
    } catch (const InsecureAddressError &e) {
        error = e.message;
    } catch (const ApiException &e) {
        error = e.status == 401 ? revokedText() : unreachable();
    } catch (const std::exception &) {
        error = unreachable();
    }
    api->close();
    if (!self)
        co_return;
    m_cloudApi.reset();
    fail(error);
}

// ---- ShieldCardList ----

int ShieldCardList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant ShieldCardList::data(const QModelIndex &index, int role) const
{
    if (role != CardRole || index.row() < 0 || index.row() >= int(m_cards.size()))
        return {};
    return QVariant::fromValue(static_cast<QObject *>(m_cards[size_t(index.row())].get()));
}

QHash<int, QByteArray> ShieldCardList::roleNames() const
{
    return { { CardRole, "card" } };
}

ShieldCard *ShieldCardList::at(int row) const
{
    return row >= 0 && row < int(m_cards.size()) ? m_cards[size_t(row)].get() : nullptr;
}

void ShieldCardList::replace(std::vector<std::unique_ptr<ShieldCard>> cards)
{
    beginResetModel();
    std::vector<std::unique_ptr<ShieldCard>> old = std::exchange(m_cards, std::move(cards));
    endResetModel();
    // Cards no longer listed go once the view has let go of their delegates.
    for (auto &card : old) {
        if (card)
            card.release()->deleteLater();
    }
}

std::vector<std::unique_ptr<ShieldCard>> ShieldCardList::take()
{
    return std::exchange(m_cards, {});
}

// ---- HomeScreen ----

HomeScreen::Pages HomeScreen::windowPages(std::function<bool()> remotePush, Links *links)
{
    Pages pages;
    const QPointer<Links> held(links);
    pages.shield = [remotePush, held](const Shield &shield, Pairings &pairings, int tab, UiHost &host) {
        return ShieldScreen::page(shield, pairings, tab, host, remotePush, held ? held->shield(shield) : nullptr);
    };
    pages.cloud = [held](const Shield &account, Pairings &pairings, std::optional<QString> app, UiHost &host) {
        return CloudScreen::page(account, pairings, std::move(app), host, held ? held->cloud(account) : nullptr);
    };
    return pages;
}

HomeScreen::HomeScreen(Pairings &pairings, Deps deps, QObject *parent)
    : QObject(parent)
    , m_pairings(pairings)
    , m_deps(std::move(deps))
{
    m_pairing = new PairingFlow(m_pairings,
        PairingFlow::Deps { m_deps.host, m_deps.pushToken, m_deps.startCamera, m_deps.captureScreen }, this);
    QPointer<HomeScreen> self(this);
    m_pairing->setOnPaired([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->_load();
    });
    // The list may change from anywhere (a page still open, a removal that ends after its page closed):
    // the grid follows it, so that no card is left for a pairing already forgotten.
    connect(&m_pairings, &Pairings::changed, this, [this] { run(_load(), "home: list not read: "); });
    run(_load(), "home: list not read: ");
    // What the alert history has to say of itself (a database set aside), said once.
    AlertLedger &ledger = AlertLedger::instance();
    const auto tell = [this, &ledger] {
        if (!m_deps.host)
            return;
        if (const std::optional<QString> notice = ledger.takeNotice())
            m_deps.host->snack(*notice);
    };
    connect(&ledger, &AlertLedger::noticeReady, this, tell);
    tell();
}

HomeScreen::~HomeScreen() = default;

QString HomeScreen::menuLabel() const
{
    return lang::tr(QStringLiteral("Menu"), QStringLiteral("Menu"));
}

StartAtLogin *HomeScreen::startAtLoginObject() const
{
    return m_deps.startAtLogin;
}

QString HomeScreen::ledgerLabel()
{
    return AlertLedgerScreen::title();
}

void HomeScreen::openLedger()
{
    if (!m_deps.host)
        return;
    UiHost &host = *m_deps.host;
    push(Page(QStringLiteral("AlertLedgerScreen"), std::make_unique<AlertLedgerScreen>(m_pairings, m_deps.pages, host)));
}

void HomeScreen::push(Page page)
{
    const auto show = [](UiHost &host, Page page) -> QCoro::Task<void> { co_await host.push(std::move(page)); };
    run(show(*m_deps.host, std::move(page)), "home: page not opened: ");
}

std::optional<Page> HomeScreen::pageOf(const Shield &pairing, int tab, std::optional<QString> app)
{
    const Pages &pages = m_deps.pages;
    if (pairing.cloud() ? !pages.cloud : !pages.shield) {
        devlog::write(QStringLiteral("home: no page to open ") + pairing.label());
        return std::nullopt;
    }
    UiHost &host = *m_deps.host;
    return pairing.cloud() ? pages.cloud(pairing, m_pairings, std::move(app), host)
                           : pages.shield(pairing, m_pairings, tab, host);
}

QString HomeScreen::allLiveLabel()
{
    return AllLiveScreen::titleText();
}

void HomeScreen::openAllLive()
{
    if (!m_deps.host || !m_deps.links)
        return;
    QPointer<HomeScreen> self(this);
    // A shield's event opens on its live list, an account's on the app it concerns.
    auto open = [self](const Shield &pairing, std::optional<QString> app) {
        if (!self)
            return;
        if (std::optional<Page> page = self->pageOf(pairing, ShieldScreen::LiveTab, std::move(app)))
            self->push(std::move(*page));
    };
    push(Page(QStringLiteral("AllLiveScreen"), std::make_unique<AllLiveScreen>(*m_deps.links, std::move(open))));
}

HomeScreen::Summed HomeScreen::summed() const
{
    Summed out;
    for (int i = 0; i < m_cards.size(); ++i) {
        const ShieldCard *card = m_cards.at(i);
        if (!card || !card->totals())
            continue;
        ++out.answered;
        out.sum.requests = json::addCounts(out.sum.requests, card->totals()->requests);
        out.sum.blocked = json::addCounts(out.sum.blocked, card->totals()->blocked);
        out.sum.challenged = json::addCounts(out.sum.challenged, card->totals()->challenged);
        out.sum.bans = json::addCounts(out.sum.bans, card->totals()->bans);
    }
    return out;
}

QVariantList HomeScreen::totals() const
{
    const Summed summed = this->summed();
    if (summed.answered == 0 || m_cards.size() < 2)
        return {};
    const ShieldCard::Totals &sum = summed.sum;
    const auto figure = [](const QString &name, qint64 value, QRgb color) {
        return QVariantMap { { QStringLiteral("name"), name.toUpper() }, { QStringLiteral("value"), lang::fmt(value) },
            { QStringLiteral("hasColor"), color != 0 }, { QStringLiteral("color"), QColor::fromRgba(color) } };
    };
    return { figure(QStringLiteral("Requêtes"), sum.requests, 0), figure(QStringLiteral("Bloquées"), sum.blocked, Qel::Red),
        figure(QStringLiteral("Défis"), sum.challenged, Qel::Amber), figure(QStringLiteral("Bannis"), sum.bans, Qel::Red) };
}

QString HomeScreen::totalsTitle() const
{
    const int answered = summed().answered;
    if (answered == 0 || m_cards.size() < 2)
        return {};
    const QString of = answered == m_cards.size() ? QStringLiteral("les %1 appairages").arg(answered)
                                                  : QStringLiteral("%1 appairages sur %2").arg(answered).arg(m_cards.size());
    return QStringLiteral("Dernières 24 h, ") + of;
}

QString HomeScreen::addTooltip() const
{
    return QStringLiteral("Ajouter un bouclier");
}

QString HomeScreen::errorTitle() const
{
    return QStringLiteral("Vos boucliers n’ont pas pu être lus.");
}

QString HomeScreen::retryLabel() const
{
    return storetext::retryLabel();
}

QString HomeScreen::demoFailedText(const std::exception_ptr &error)
{
    return QStringLiteral("La démonstration n’a pas pu être enregistrée. ") + storetext::problem(error);
}

QString HomeScreen::welcomeTitle() const
{
    return QStringLiteral("Vos boucliers sur votre ordinateur.");
}

QString HomeScreen::welcomeText() const
{
    return QStringLiteral("Recevez une alerte quand une adresse est bloquée, bannie ou tente une fraude au "
                          "paiement, et suivez vos attaques en direct.");
}

QString HomeScreen::hintFor(bool canScan)
{
    return canScan
        ? QStringLiteral("Sur le tableau de bord de votre bouclier, ouvrez « Phones » puis « Pair a phone ». "
                         "Scannez le code affiché avec la caméra, ou collez le code de jumelage affiché sous le "
                         "QR code.")
        : QStringLiteral("Sur le tableau de bord de votre bouclier, ouvrez « Phones » puis « Pair a phone ». "
                         "Dans votre espace Skerra, touchez « Ajouter un téléphone ». Copiez le code de jumelage "
                         "affiché sous le QR code et collez-le ici.");
}

QString HomeScreen::welcomeHint() const
{
    return hintFor(canScan());
}

QString HomeScreen::scanLabel() const
{
    return QStringLiteral("Scanner le QR code");
}

QString HomeScreen::readScreenLabel()
{
    return QStringLiteral("Lire le code affiché à l’écran");
}

QString HomeScreen::pasteLabel() const
{
    return pairing::pasteLabel();
}

QString HomeScreen::demoLabel() const
{
    return QStringLiteral("Pas encore de bouclier ? Essayer la démonstration");
}

QString HomeScreen::demoEntryLabel() const
{
    return QStringLiteral("Essayer la démonstration");
}

void HomeScreen::run(QCoro::Task<void> task, const char *what)
{
    // A flow nobody awaits would lose its error: it is logged here.
    [](QCoro::Task<void> t, QString prefix) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            devlog::failure(prefix, std::current_exception());
        }
    }(std::move(task), QString::fromLatin1(what));
}

void HomeScreen::reload()
{
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    QPointer<HomeScreen> self(this);
    run(
        [](QPointer<HomeScreen> self) -> QCoro::Task<void> {
            co_await self->_reread();
            if (self) {
                self->m_refreshing = false;
                Q_EMIT self->refreshingChanged();
            }
        }(self),
        "home: list not read: ");
}

void HomeScreen::retry()
{
    if (m_storeError.isEmpty())
        return;
    m_storeError.clear();
    Q_EMIT listChanged();
    run(_reread(), "home: list not read: ");
}

void HomeScreen::openCard(int index)
{
    if (ShieldCard *card = m_cards.at(index))
        card->open();
}

QVariantList HomeScreen::addMenu() const
{
    return menuEntries({ { QStringLiteral("scan"), scanLabel(), QStringLiteral("qr") },
        { QStringLiteral("screen"), readScreenLabel(), QStringLiteral("screen") },
        { QStringLiteral("paste"), pasteLabel(), QStringLiteral("paste") },
        { QStringLiteral("demo"), demoEntryLabel(), QStringLiteral("play") } });
}

void HomeScreen::add(const QString &action)
{
    if (action == u"scan")
        scan();
    else if (action == u"screen")
        readScreen();
    else if (action == u"paste")
        paste();
    else if (action == u"demo")
        startDemo();
}

void HomeScreen::scan()
{
    run(m_pairing->scan(), "pairing: ");
}

void HomeScreen::readScreen()
{
    run(m_pairing->readScreen(), "pairing: ");
}

void HomeScreen::paste()
{
    run(m_pairing->paste(), "pairing: ");
}

void HomeScreen::startDemo()
{
    run(_startDemo(), "demo not started: ");
}

QCoro::Task<void> HomeScreen::_reread()
{
    QPointer<HomeScreen> self(this);
    std::exception_ptr failure;
    try {
        auto reading = m_pairings.refresh();
        (void)co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        co_await self->_load();
        co_return;
    }
    devlog::failure(QStringLiteral("home: list not read: "), failure);
    // Any load still under way has an older answer.
    ++self->m_loads;
    self->m_storeError = storetext::problem(failure);
    Q_EMIT self->listChanged();
}

QCoro::Task<void> HomeScreen::_load()
{
    QPointer<HomeScreen> self(this);
    const quint64 ticket = ++m_loads;
    QList<Shield> list;
    std::exception_ptr failure;
    try {
        auto reading = m_pairings.all();
        list = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
        devlog::failure(QStringLiteral("home: list not read: "), failure);
    }
    // A later read has started meanwhile: its answer is the newer one.
    if (!self || ticket != self->m_loads)
        co_return;
    if (failure) {
        // A locked or unreachable keyring is said, never shown as a list without pairings.
        self->m_storeError = storetext::problem(failure);
        Q_EMIT self->listChanged();
        co_return;
    }
    self->apply(std::move(list));
}

void HomeScreen::apply(QList<Shield> list)
{
    // Cards whose record did not change keep their figures: pulling the grid reloads the records only.
    std::vector<std::unique_ptr<ShieldCard>> old = m_cards.take();
    std::vector<std::unique_ptr<ShieldCard>> next;
    next.reserve(size_t(list.size()));
    QPointer<HomeScreen> self(this);
    for (const Shield &shield : list) {
        auto same = std::find_if(old.begin(), old.end(), [&](const auto &c) { return c && c->shield() == shield; });
        if (same != old.end()) {
            next.push_back(std::move(*same));
            continue;
        }
        auto &card = next.emplace_back(std::make_unique<ShieldCard>(
            shield, m_pairings.clients(),
            [self, shield] {
                if (self)
                    self->run(self->_open(shield), "home: page not opened: ");
            },
            [self, shield] {
                if (self)
                    self->run(self->_remove(shield), "home: pairing not removed: ");
            }));
        connect(card.get(), &ShieldCard::changed, this, &HomeScreen::totalsChanged);
    }
    m_cards.replace(std::move(next));
    Q_EMIT totalsChanged();
    m_list = std::move(list);
    m_storeError.clear();
    Q_EMIT listChanged();
    if (!m_reportedView) {
        m_reportedView = true;
        if (m_deps.analytics)
            m_deps.analytics->screen(m_list->isEmpty() ? QStringLiteral("bienvenue") : QStringLiteral("accueil"));
    }
}

QCoro::Task<void> HomeScreen::_open(Shield shield)
{
    QPointer<HomeScreen> self(this);
    UiHost &host = *m_deps.host;
    std::optional<Page> page = pageOf(shield, 0, std::nullopt);
    if (!page)
        co_return;
    co_await host.push(std::move(*page));
    if (self)
        co_await self->_load();
}

QCoro::Task<void> HomeScreen::_remove(Shield shield)
{
    UiHost &host = *m_deps.host;
    // A removal reloads the grid through the list's change signal.
    try {
        (void)co_await confirmAndRemovePairing(host, shield, m_pairings);
    } catch (...) {
        devlog::failure(QStringLiteral("home: pairing not removed: "), std::current_exception());
        host.snack(storetext::problem(std::current_exception()));
    }
}

QCoro::Task<void> HomeScreen::_startDemo()
{
    // A second press while the first is still storing would open the demo twice.
    if (m_demoRunning)
        co_return;
    m_demoRunning = true;
    QPointer<HomeScreen> self(this);
    Pairings &pairings = m_pairings;
    const Shield demo = demoShield();
    try {
        auto storing = pairings.add(demo, newDeviceKey());
        co_await std::move(storing);
    } catch (...) {
        devlog::failure(QStringLiteral("demo not started: "), std::current_exception());
        if (self) {
            self->m_demoRunning = false;
            self->m_deps.host->snack(demoFailedText(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    co_await self->_load();
    if (!self)
        co_return;
    co_await self->_open(demo);
    if (self)
        self->m_demoRunning = false;
}

} // namespace ostrelin
