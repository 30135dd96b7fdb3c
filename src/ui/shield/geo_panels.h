#pragma once

#include "shield/api.h"
#include "shield/models.h"
#include "ui/map/map_shapes.h"
#include "ui/shield/poll.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

namespace ostrelin {

class ShieldScreen;

/// The texts and figures the country lists and the map draw from one range's geo data.
namespace geo {

/// How many countries a list shows at most.
constexpr int ListLimit = 30;

/// Country code → signals + bans; a later entry for a code replaces an earlier one.
[[nodiscard]] QVariantMap counts(const GeoData &data);
/// The entries with signals + bans + actors above 0, in the shield's order.
[[nodiscard]] QList<CountryCount> active(const GeoData &data);
/// One row per country (at most `limit`): code, flag, name, detail, fraction (of the largest
/// signals + bans, at least 1) and selected. The detail says " · 1 actif", " · 2 actifs": every list
/// of countries is this one.
[[nodiscard]] QVariantList rows(const QList<CountryCount> &countries, const QString &selected, int limit = ListLimit);
/// The attribution under the map; with `release` when there is one, and a final "." when asked.
[[nodiscard]] QString attribution(const QString &release, bool finalStop);
/// The ranges, in order: key, short label ("1 h") and long label ("dernière heure").
[[nodiscard]] QVariantList ranges(const QString &current);
[[nodiscard]] QString rangeLabel(const QString &key);
/// FormatError naming the first country entry whose `country` is not a text.
void check(const GeoData &data);

} // namespace geo

/// What the map tab and the overview share: the shield's world map, loaded once, the range (a new
/// range starts a new poll), the picked country and the geo texts. Created by the view with the
/// page (`screen`), or by a test with a client and a failure handler.
class GeoPanel : public QObject
{
    Q_OBJECT
    // Known to QML (and to qmllint) as the base of the map panels, never made by a view.
    QML_ANONYMOUS
    Q_PROPERTY(QObject *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(ostrelin::MapShapes *shapes READ shapes NOTIFY shapesChanged)
    Q_PROPERTY(QString mapUnavailableText READ mapUnavailableText NOTIFY shapesChanged)
    Q_PROPERTY(ostrelin::Poll *poll READ poll NOTIFY pollChanged)
    Q_PROPERTY(QString range READ range NOTIFY pollChanged)
    Q_PROPERTY(QVariantList ranges READ rangeList NOTIFY pollChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(bool geoEnabled READ geoEnabled NOTIFY dataChanged)
    Q_PROPERTY(QVariantMap counts READ counts NOTIFY dataChanged)
    Q_PROPERTY(QString disabledText READ disabledText CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString rangesText READ rangesText CONSTANT)
public:
    ~GeoPanel() override;

    /// Starts the panel on the page's client and failure handler (once).
    void attach(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail);

    [[nodiscard]] QObject *screen() const { return m_screen; }
    void setScreen(QObject *screen);
    [[nodiscard]] MapShapes *shapes() const { return m_shapes; }
    /// Said in place of the map when the shield's drawing was refused or has no country outline;
    /// "" while it loads and once it is shown.
    [[nodiscard]] QString mapUnavailableText() const;
    [[nodiscard]] Poll *poll() const { return m_poll.get(); }
    [[nodiscard]] QString range() const { return m_range; }
    [[nodiscard]] QVariantList rangeList() const { return geo::ranges(m_range); }
    [[nodiscard]] QString selected() const { return m_selected; }
    /// The data of the current range; none until its first load.
    [[nodiscard]] virtual const GeoData *geoData() const = 0;
    [[nodiscard]] bool geoEnabled() const;
    [[nodiscard]] QVariantMap counts() const;
    [[nodiscard]] QString disabledText() const;
    [[nodiscard]] QString emptyText() const;
    /// What a screen reader calls the group of ranges.
    [[nodiscard]] QString rangesText() const;

    /// Another range: the old poll ends, the spinner shows and the new range loads at once.
    Q_INVOKABLE void setRange(const QString &range);
    /// Selects a country; picking the selected one again clears the selection.
    Q_INVOKABLE void pick(const QString &code);

Q_SIGNALS:
    void screenChanged();
    void shapesChanged();
    void pollChanged();
    void selectedChanged();
    /// The poll kept a new result (or the range changed).
    void dataChanged();

protected:
    explicit GeoPanel(QObject *parent);
    /// A new poll for the current range.
    [[nodiscard]] virtual std::unique_ptr<Poll> makePoll(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail) = 0;
    /// The panel shows nothing but the map and its countries: it asks for them once the map has
    /// loaded (or could not be), not while the drawing that shows them is still on its way.
    [[nodiscard]] virtual bool pollsWithTheMap() const { return false; }

private:
    QCoro::Task<void> loadShapes();
    void restartPoll();

    QPointer<QObject> m_screen;
    std::shared_ptr<ShieldApi> m_api;
    Poll::OnFail m_onFail;
    MapShapes *m_shapes = nullptr;
    bool m_mapUnavailable = false;
    /// The map's load has ended, shown or not.
    bool m_mapSettled = false;
    std::unique_ptr<Poll> m_poll;
    QString m_range = QStringLiteral("1h");
    QString m_selected;
};

/// The map tab of the narrow layout: the tinted map, its caption, the ranked countries and the
/// range selector, over the geo data of the chosen range.
// The base is named in full: QML's type registration finds a base class only by its full name.
class MapTab : public ostrelin::GeoPanel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList countries READ countries NOTIFY dataChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY dataChanged)
public:
    /// Widths between which the map and the list stand side by side.
    static constexpr qreal TwoColumnsFrom = 900;
    static constexpr qreal TwoColumnsUpTo = 1400;

    explicit MapTab(QObject *parent = nullptr);

    [[nodiscard]] const GeoData *geoData() const override;
    /// The first 30 countries with any activity, for the ranked list.
    [[nodiscard]] QVariantList countries() const;
    [[nodiscard]] QString caption() const;
    [[nodiscard]] static bool isTwoColumns(qreal width);
    Q_INVOKABLE bool twoColumns(qreal width) const { return isTwoColumns(width); }

private:
    std::unique_ptr<Poll> makePoll(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail) override;
    [[nodiscard]] bool pollsWithTheMap() const override { return true; }
    PollOf<GeoData> *geoPoll() const;
};

/// The overview section of the wide layout: the mode line, the update card, six figures and the
/// map panel (or the text saying the shield has countries switched off).
class SideOverview : public ostrelin::GeoPanel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY dataChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY dataChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY dataChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY dataChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY dataChanged)
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY panelChanged)
public:
    using Data = std::pair<Overview, GeoData>;

    explicit SideOverview(QObject *parent = nullptr);

    [[nodiscard]] const GeoData *geoData() const override;
    [[nodiscard]] const Overview *overview() const;
    [[nodiscard]] QString modeLine() const;
    [[nodiscard]] bool updateAvailable() const;
    [[nodiscard]] QString updateTitle() const;
    [[nodiscard]] QString updateText() const;
    /// Six figures: label, value, color and tinted (false: the default ink).
    [[nodiscard]] QVariantList tiles() const;
    /// What the map panel shows: title, rows, empty, footer, footerSource, counts.
    [[nodiscard]] QVariantMap panel() const;

Q_SIGNALS:
    void panelChanged();

private:
    std::unique_ptr<Poll> makePoll(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail) override;
    PollOf<Data> *dataPoll() const;
};

} // namespace ostrelin
