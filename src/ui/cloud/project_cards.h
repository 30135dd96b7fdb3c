#pragma once

#include "cloud/cloud_models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace ostrelin {

/// What one project card shows, computed from the project, its overview entry and its live rate.
struct ProjectCardData
{
    QString id;
    QString host;
    QString verdict;
    QRgb verdictColor = 0;
    QString findings;
    QString protection;
    bool protectionRed = false;
    QString usage;
    /// requests / quota clamped to 0..1 (0 without a quota).
    qreal quotaFraction = 0;
    bool quotaRed = false;
    QString forecast;
    bool forecastAmber = false;
    /// The label row under the forecast (an overview entry with a health text or a spark).
    bool showTrend = false;
    QString trendLabel;
    QString health;
    QRgb healthColor = 0;
    QVariantList spark;
    QString compare;
    QRgb compareColor = 0;

    friend bool operator==(const ProjectCardData &, const ProjectCardData &) = default;

    /// Throws FormatError for a project whose id or parts have the wrong shape.
    [[nodiscard]] static ProjectCardData of(const CloudProject &project, const OverviewApp *entry);
};

/// The French health badge of an overview entry ("ok" → "En forme", ...); "" for others.
[[nodiscard]] QString healthText(const QString &health);
/// The health badge colour.
[[nodiscard]] QRgb healthColor(const QString &health);
/// Grey when nothing changed or nothing is known, amber when attempts grew, green when they fell.
[[nodiscard]] QRgb compareColor(qint64 attempts, std::optional<qint64> previous);

/// One project card: the whole card opens the app screen.
class ProjectCard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account screen's rows")
    Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString verdict READ verdict NOTIFY changed)
    Q_PROPERTY(QColor verdictColor READ verdictColor NOTIFY changed)
    Q_PROPERTY(QString findings READ findings NOTIFY changed)
    Q_PROPERTY(QString protection READ protection NOTIFY changed)
    Q_PROPERTY(bool protectionRed READ protectionRed NOTIFY changed)
    Q_PROPERTY(QString usage READ usage NOTIFY changed)
    Q_PROPERTY(qreal quotaFraction READ quotaFraction NOTIFY changed)
    Q_PROPERTY(bool quotaRed READ quotaRed NOTIFY changed)
    Q_PROPERTY(QString forecast READ forecast NOTIFY changed)
    Q_PROPERTY(bool forecastAmber READ forecastAmber NOTIFY changed)
    Q_PROPERTY(bool showTrend READ showTrend NOTIFY changed)
    Q_PROPERTY(QString trendLabel READ trendLabel NOTIFY changed)
    Q_PROPERTY(QString health READ health NOTIFY changed)
    Q_PROPERTY(QColor healthColor READ healthColor NOTIFY changed)
    Q_PROPERTY(QVariantList spark READ spark NOTIFY changed)
    Q_PROPERTY(QString sparkLabel READ sparkLabel CONSTANT)
    Q_PROPERTY(QString compare READ compare NOTIFY changed)
    Q_PROPERTY(QColor compareColor READ compareColor NOTIFY changed)
    Q_PROPERTY(bool hasRate READ hasRate NOTIFY rateChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateChanged)
public:
    explicit ProjectCard(ProjectCardData data, QObject *parent = nullptr);

    [[nodiscard]] const ProjectCardData &data() const { return m_data; }
    void setData(ProjectCardData data);
    /// The live rate; none hides it.
    void setRate(std::optional<double> rate);

    [[nodiscard]] QString projectId() const { return m_data.id; }
    [[nodiscard]] QString host() const { return m_data.host; }
    [[nodiscard]] QString verdict() const { return m_data.verdict; }
    [[nodiscard]] QColor verdictColor() const { return QColor::fromRgba(m_data.verdictColor); }
    [[nodiscard]] QString findings() const { return m_data.findings; }
    [[nodiscard]] QString protection() const { return m_data.protection; }
    [[nodiscard]] bool protectionRed() const { return m_data.protectionRed; }
    [[nodiscard]] QString usage() const { return m_data.usage; }
    [[nodiscard]] qreal quotaFraction() const { return m_data.quotaFraction; }
    [[nodiscard]] bool quotaRed() const { return m_data.quotaRed; }
    [[nodiscard]] QString forecast() const { return m_data.forecast; }
    [[nodiscard]] bool forecastAmber() const { return m_data.forecastAmber; }
    [[nodiscard]] bool showTrend() const { return m_data.showTrend; }
    [[nodiscard]] QString trendLabel() const { return m_data.trendLabel; }
    [[nodiscard]] QString health() const { return m_data.health; }
    [[nodiscard]] QColor healthColor() const { return QColor::fromRgba(m_data.healthColor); }
    [[nodiscard]] QVariantList spark() const { return m_data.spark; }
    [[nodiscard]] QString sparkLabel() const;
    [[nodiscard]] QString compare() const { return m_data.compare; }
    [[nodiscard]] QColor compareColor() const { return QColor::fromRgba(m_data.compareColor); }
    [[nodiscard]] bool hasRate() const { return m_rate.has_value(); }
    [[nodiscard]] QString rateText() const { return m_rateText; }

Q_SIGNALS:
    void changed();
    void rateChanged();

private:
    ProjectCardData m_data;
    std::optional<double> m_rate;
    QString m_rateText;
};

/// The project cards laid out in rows of one or two, for a list view that builds only the rows
/// on screen. Roles: `first` and `second` (a ProjectCard, or null), `firstIndex`.
class ProjectRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { FirstRole = Qt::UserRole + 1, SecondRole, FirstIndexRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return rowCount(); }

    /// Cards per row: 1 or 2.
    void setColumns(int columns);
    [[nodiscard]] int columns() const { return m_columns; }
    /// Takes the cards in order; a card whose project id is still listed keeps its object and
    /// is updated in place, so rows on screen are not rebuilt by a reload.
    void replace(std::vector<ProjectCardData> cards);
    [[nodiscard]] int cardCount() const { return int(m_cards.size()); }
    [[nodiscard]] ProjectCard *card(int i) const;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<std::unique_ptr<ProjectCard>> m_cards;
    int m_columns = 1;
};

} // namespace ostrelin
