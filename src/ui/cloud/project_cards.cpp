#include "ui/cloud/project_cards.h"

#include "cloud/cloud_texts.h"
#include "common/lang.h"

#include <algorithm>
#include <numeric>

namespace ostrelin {

QString healthText(const QString &health)
{
    if (health == QLatin1String("ok"))
        return QStringLiteral("En forme");
    if (health == QLatin1String("errors"))
        return QStringLiteral("Erreurs récentes");
    if (health == QLatin1String("down"))
        return QStringLiteral("Base injoignable");
    if (health == QLatin1String("idle"))
        return QStringLiteral("Sans trafic");
    return {};
}

QRgb healthColor(const QString &health)
{
    if (health == QLatin1String("ok"))
        return Qel::Green;
    if (health == QLatin1String("errors"))
        return Qel::Amber;
    if (health == QLatin1String("down"))
        return Qel::Red;
    return Qel::Grey;
}

QRgb compareColor(qint64 attempts, std::optional<qint64> previous)
{
    if (!previous || *previous == attempts)
        return Qel::Grey;
    return attempts > *previous ? Qel::Amber : Qel::Green;
}

ProjectCardData ProjectCardData::of(const CloudProject &project, const OverviewApp *entry)
{
    ProjectCardData d;
    d.id = project.id();
    d.host = project.host();
    const CloudScan scan = project.scan();
    d.verdict = verdictFr(scan.state(), scan.verdict());
    d.verdictColor = ostrelin::verdictColor(scan.verdict());

    QStringList counts;
    if (const qint64 n = scan.critical(); n != 0)
        counts.append(plural(n, QStringLiteral("critique"), QStringLiteral("critiques")));
    if (const qint64 n = scan.high(); n != 0)
        counts.append(plural(n, QStringLiteral("élevé"), QStringLiteral("élevés")));
    if (const qint64 n = scan.medium(); n != 0)
        counts.append(plural(n, QStringLiteral("moyen"), QStringLiteral("moyens")));
    if (!counts.isEmpty())
        d.findings = counts.join(QStringLiteral(" · "));
    else if (scan.state() == QLatin1String("done"))
        d.findings = project.noSupabase() ? QStringLiteral("Pas de Supabase : contrôles généraux faits")
                                          : QStringLiteral("Aucun problème trouvé");
    else
        d.findings = QStringLiteral(" ");

    if (project.overQuota()) {
        d.protection = QStringLiteral("Quota atteint · protection en pause");
        d.protectionRed = true;
    } else if (project.isProtected()) {
        d.protection = QStringLiteral("Protégée · ")
            + (project.mode() == QLatin1String("enforce") ? QStringLiteral("Bloquer") : QStringLiteral("Observer"));
    } else {
        d.protection = QStringLiteral("Protection pas encore activée");
    }
    const qint64 requests = project.requests();
    const qint64 quota = project.quota();
    d.usage = lang::fmt(requests) + QStringLiteral(" / ") + lang::fmt(quota);
    d.quotaFraction = quota == 0 ? 0.0 : std::clamp(double(requests) / double(quota), 0.0, 1.0);
    d.quotaRed = project.overQuota();

    if (entry) {
        const std::optional<QString> date = entry->quotaDate();
        if (const auto forecast = forecastFr(entry->quota(), date)) {
            d.forecast = *forecast;
            d.forecastAmber = date && !date->isEmpty();
        }
        d.health = healthText(entry->health());
        d.healthColor = ostrelin::healthColor(entry->health());
        const QList<qint64> spark = entry->spark();
        if (!d.health.isEmpty() || !spark.isEmpty()) {
            d.showTrend = true;
            qint64 sum = 0;
            for (qint64 v : spark) {
                sum = json::addCounts(sum, v);
                d.spark.append(double(v));
            }
            d.trendLabel = (QStringLiteral("Attaques · 14 jours · ") + lang::fmt(sum)).toUpper();
            if (const auto compare = compareFr(entry->attempts(), entry->previous())) {
                d.compare = *compare;
                d.compareColor = ostrelin::compareColor(entry->attempts(), entry->previous());
            }
        }
    }
    return d;
}

// ---- ProjectCard ----

ProjectCard::ProjectCard(ProjectCardData data, QObject *parent)
    : QObject(parent)
    , m_data(std::move(data))
{ }

void ProjectCard::setData(ProjectCardData data)
{
    if (data == m_data)
        return;
    m_data = std::move(data);
    Q_EMIT changed();
}

void ProjectCard::setRate(std::optional<double> rate)
{
    QString text;
    if (rate)
        text = lang::tr(
            rateFmt(*rate) + QStringLiteral(" req/s en direct"), rateFmt(*rate) + QStringLiteral(" req/s live"))
                   .toUpper();
    if (rate.has_value() == m_rate.has_value() && text == m_rateText)
        return;
    m_rate = rate;
    m_rateText = text;
    Q_EMIT rateChanged();
}

QString ProjectCard::sparkLabel() const
{
    return QStringLiteral("Attaques sur 14 jours");
}

// ---- ProjectRows ----

int ProjectRows::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return (int(m_cards.size()) + m_columns - 1) / m_columns;
}

QVariant ProjectRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const int first = index.row() * m_columns;
    switch (role) {
    case FirstRole:
        return QVariant::fromValue<QObject *>(card(first));
    case SecondRole:
        return QVariant::fromValue<QObject *>(m_columns > 1 ? card(first + 1) : nullptr);
    case FirstIndexRole:
        return first;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectRows::roleNames() const
{
    return { { FirstRole, "first" }, { SecondRole, "second" }, { FirstIndexRole, "firstIndex" } };
}

ProjectCard *ProjectRows::card(int i) const
{
    return i >= 0 && i < int(m_cards.size()) ? m_cards[std::size_t(i)].get() : nullptr;
}

void ProjectRows::setColumns(int columns)
{
    columns = std::clamp(columns, 1, 2);
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    endResetModel();
    Q_EMIT countChanged();
}

void ProjectRows::replace(std::vector<ProjectCardData> cards)
{
    const bool sameIds = cards.size() == m_cards.size()
        && std::equal(cards.begin(), cards.end(), m_cards.begin(),
            [](const ProjectCardData &d, const std::unique_ptr<ProjectCard> &c) { return d.id == c->data().id; });
    if (sameIds) {
        // The usual poll: the same apps in the same order; each card changes what changed.
        for (std::size_t i = 0; i < cards.size(); ++i)
            m_cards[i]->setData(std::move(cards[i]));
        return;
    }
    beginResetModel();
    std::vector<std::unique_ptr<ProjectCard>> old = std::exchange(m_cards, {});
    for (ProjectCardData &d : cards) {
        auto it = std::find_if(old.begin(), old.end(), [&](const auto &c) { return c && c->data().id == d.id; });
        if (it != old.end()) {
            (*it)->setData(std::move(d));
            m_cards.push_back(std::move(*it));
        } else {
            m_cards.push_back(std::make_unique<ProjectCard>(std::move(d)));
        }
    }
    endResetModel();
    Q_EMIT countChanged();
    // `old` still holds the cards no longer listed; the views let go of them with the reset.
}

} // namespace ostrelin
