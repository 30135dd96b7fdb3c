#pragma once

#include "link/cloud_link.h"
#include "link/pairings.h"
#include "link/shield_link.h"
#include "shield/shield.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

namespace ostrelin {

/// The live links of the process, one per pairing, following Pairings: a pairing that leaves the list
/// (or starts to be removed on this computer) has its link closed and dropped at once, and a renewed
/// record gets a new link with its new address and key. Whoever shows or watches a pairing takes its
/// link from here and subscribes to it; nobody opens a connection of their own.
class Links : public QObject
{
    Q_OBJECT
public:
    /// `pairings` outlives the links.
    explicit Links(Pairings &pairings, QObject *parent = nullptr);
    /// Closes every link; so does the application's end.
    ~Links() override;

    [[nodiscard]] Pairings &pairings() { return *m_pairings; }

    /// The link of shield `pairing`, made at the first ask.
    [[nodiscard]] std::shared_ptr<ShieldLink> shield(const Shield &pairing);
    /// The link of Skerra account `account`, made at the first ask.
    [[nodiscard]] std::shared_ptr<CloudLink> cloud(const Shield &account);

    /// Ids of the pairings that have a link now.
    [[nodiscard]] QList<QString> linked() const;

Q_SIGNALS:
    /// The link of pairing `id` was closed and dropped.
    void dropped(const QString &id);

private:
    void closeAll();
    void drop(const QString &id);
    /// Drops the link of `pairing` when its record changed (a new address or key).
    void renewed(const Shield &pairing);
    /// Drops the links of pairings no longer kept.
    void follow();

    QPointer<Pairings> m_pairings;
    std::map<QString, std::shared_ptr<ShieldLink>> m_shields;
    std::map<QString, std::shared_ptr<CloudLink>> m_clouds;
};

} // namespace ostrelin
