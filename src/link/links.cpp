#include "link/links.h"

#include "common/app_events.h"

#include <QCoreApplication>

namespace ostrelin {

namespace {

template <typename Map> std::shared_ptr<LinkBase> take(Map &links, const QString &id)
{
    const auto it = links.find(id);
    if (it == links.end())
        return nullptr;
    std::shared_ptr<LinkBase> link = std::move(it->second);
    links.erase(it);
    return link;
}

/// The link of `pairing` in `links`, over a client made by `clients`, made when it has none or one
/// for an older record.
template <typename Link, typename Api, typename Map>
std::shared_ptr<Link> linkOf(Map &links, const Shield &pairing, const HttpClientFactory &clients)
{
    auto &held = links[pairing.id];
    if (!held || held->closed() || held->pairing().url != pairing.url || held->pairing().key != pairing.key) {
        if (held)
            held->close();
        held = Link::create(pairing, std::make_shared<Api>(pairing.url, pairing.key, clients));
    }
    return held;
}

} // namespace

Links::Links(Pairings &pairings, QObject *parent)
    : QObject(parent)
    , m_pairings(&pairings)
{
    connect(&pairings, &Pairings::removed, this, [this](const Shield &pairing) { drop(pairing.id); });
    connect(&pairings, &Pairings::added, this, &Links::renewed);
    connect(&pairings, &Pairings::changed, this, &Links::follow);
    // A removal made on this computer ends the link before the store is written: nothing more is
    // asked of a pairing this computer is leaving.
    connect(&AppEvents::instance(), &AppEvents::pairingLeaving, this, &Links::drop);
    // The clients go while the event loop and its network objects still exist.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Links::closeAll);
}

Links::~Links()
{
    closeAll();
}

void Links::closeAll()
{
    for (auto &[id, link] : std::exchange(m_shields, {}))
        link->close();
    for (auto &[id, link] : std::exchange(m_clouds, {}))
        link->close();
}

std::shared_ptr<ShieldLink> Links::shield(const Shield &pairing)
{
    return linkOf<ShieldLink, ShieldApi>(m_shields, pairing, m_pairings->clients());
}

std::shared_ptr<CloudLink> Links::cloud(const Shield &account)
{
    return linkOf<CloudLink, CloudApi>(m_clouds, account, m_pairings->clients());
}

QList<QString> Links::linked() const
{
    QList<QString> ids;
    for (const auto &[id, link] : m_shields)
        ids.append(id);
    for (const auto &[id, link] : m_clouds)
        ids.append(id);
    return ids;
}

void Links::drop(const QString &id)
{
    std::shared_ptr<LinkBase> shield = take(m_shields, id);
    std::shared_ptr<LinkBase> cloud = take(m_clouds, id);
    if (!shield && !cloud)
        return;
    if (shield)
        shield->close();
    if (cloud)
        cloud->close();
    Q_EMIT dropped(id);
}

void Links::renewed(const Shield &pairing)
{
    const auto differs = [&](const auto &links) {
        const auto it = links.find(pairing.id);
        return it != links.end()
            && (it->second->pairing().url != pairing.url || it->second->pairing().key != pairing.key);
    };
    if (differs(m_shields) || differs(m_clouds))
        drop(pairing.id);
}

void Links::follow()
{
    if (!m_pairings || !m_pairings->held())
        return;
    for (const QString &id : linked()) {
        if (!m_pairings->keeps(id))
            drop(id);
    }
}

} // namespace ostrelin
