#pragma once

#include "cloud/live_board.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

namespace ostrelin {

/// The rows of the live card that are shown (the first 8, or all when expanded), newest first.
/// Rows keep their identity across redraws: a new attack inserts one row at the top, the oldest
/// leave at the bottom, and only rows whose outcome changed are reported as changed.
class LiveRowList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SkippedRole,
        SubtitleRole,
        PathRole,
        OutcomeRole,
        OutcomeColorRole,
        CanOpenRole,
        FreshRole,
    };

    /// One row as drawn.
    struct Entry
    {
        quint64 key = 0;
        QString title;
        /// A skipped batch: the title is drawn in amber.
        bool skipped = false;
        QString subtitle;
        QString path;
        QString outcome;
        QRgb outcomeColor = 0;
        QString app;
        QString host;
        /// Arrived since the previous redraw: the tile flashes once when it is first shown.
        bool fresh = false;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// Brings the list to the board's first `limit` rows with as few changes as possible.
    void sync(const LiveBoard &board, int limit, bool manyApps);
    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }

    /// The row as drawn, from the board's row and its key.
    [[nodiscard]] static Entry entryFor(const LiveRow &row, quint64 key, bool manyApps);

private:
    std::vector<Entry> m_entries;
    /// The board's added() at the previous sync.
    quint64 m_lastTop = 0;
};

/// The live card of the cloud screen: the connection line, the rates, the attempts of the last
/// 60 s, two 60-bar charts and the latest attacks. Bilingual. Its owner calls redraw() at most
/// once a second; every property changes only when its value does.
class LiveCard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account screen")
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY textsChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(bool open READ open NOTIFY stateChanged)
    Q_PROPERTY(QString requestsLabel READ requestsLabel NOTIFY textsChanged)
    Q_PROPERTY(QString blockedLabel READ blockedLabel NOTIFY textsChanged)
    Q_PROPERTY(QString attemptsLabel READ attemptsLabel NOTIFY textsChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY figuresChanged)
    Q_PROPERTY(QString blockedRateText READ blockedRateText NOTIFY figuresChanged)
    Q_PROPERTY(QString attemptsText READ attemptsText NOTIFY figuresChanged)
    Q_PROPERTY(bool attemptsAmber READ attemptsAmber NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList requestsBars READ requestsBars NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList blockedBars READ blockedBars NOTIFY figuresChanged)
    Q_PROPERTY(QString requestsChartLabel READ requestsChartLabel NOTIFY textsChanged)
    Q_PROPERTY(QString blockedChartLabel READ blockedChartLabel NOTIFY textsChanged)
    Q_PROPERTY(QString axisStart READ axisStart NOTIFY textsChanged)
    Q_PROPERTY(QString axisEnd READ axisEnd NOTIFY textsChanged)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY textsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    Q_PROPERTY(bool showToggle READ showToggle NOTIFY rowsChanged)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY rowsChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY rowsChanged)
    Q_PROPERTY(ostrelin::LiveRowList *rows READ rows CONSTANT)
public:
    /// Rows shown while collapsed.
    static constexpr int CollapsedRows = 8;

    /// `openApp` runs for a tapped row with a non-empty app (project id, host).
    explicit LiveCard(std::function<void(const QString &, const QString &)> openApp, QObject *parent = nullptr);

    /// Reads the board and the state again and announces what changed.
    void redraw(const LiveBoard &board, const QString &state, bool manyApps);

    [[nodiscard]] QString eyebrow() const;
    [[nodiscard]] QString stateText() const { return m_stateText; }
    [[nodiscard]] bool open() const { return m_open; }
    [[nodiscard]] QString requestsLabel() const;
    [[nodiscard]] QString blockedLabel() const;
    [[nodiscard]] QString attemptsLabel() const;
    [[nodiscard]] QString rateText() const { return m_rate; }
    [[nodiscard]] QString blockedRateText() const { return m_blockedRate; }
    [[nodiscard]] QString attemptsText() const { return m_attempts; }
    [[nodiscard]] bool attemptsAmber() const { return m_attemptsAmber; }
    [[nodiscard]] QVariantList requestsBars() const { return m_requestsBars; }
    [[nodiscard]] QVariantList blockedBars() const { return m_blockedBars; }
    [[nodiscard]] QString requestsChartLabel() const;
    [[nodiscard]] QString blockedChartLabel() const;
    [[nodiscard]] QString axisStart() const;
    [[nodiscard]] QString axisEnd() const;
    [[nodiscard]] QString listTitle() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] bool empty() const { return m_total == 0; }
    [[nodiscard]] bool showToggle() const { return m_total > CollapsedRows; }
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] LiveRowList *rows() { return &m_rows; }

    /// "Tout voir (N)" ↔ "Réduire".
    Q_INVOKABLE void toggleExpanded();
    /// A tap on the shown row `row`; nothing for a row without an app.
    Q_INVOKABLE void openRow(int row);

Q_SIGNALS:
    void textsChanged();
    void stateChanged();
    void figuresChanged();
    void rowsChanged();

private:
    void syncRows();

    std::function<void(const QString &, const QString &)> m_openApp;
    const LiveBoard *m_board = nullptr;
    bool m_manyApps = false;
    QString m_stateText;
    bool m_open = false;
    QString m_rate;
    QString m_blockedRate;
    QString m_attempts;
    bool m_attemptsAmber = false;
    QVariantList m_requestsBars;
    QVariantList m_blockedBars;
    qsizetype m_total = 0;
    bool m_expanded = false;
    LiveRowList m_rows;
};

} // namespace ostrelin
