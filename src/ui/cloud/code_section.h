#pragma once

#include "cloud/cloud_code.h"
#include "platform/ui_host.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace ostrelin {

class CloudApi;

/// The CI code-scan section of one app: the latest report and the earlier ones, the flaws that
/// attacks already aim at, and the CI key (created and shown once, replaced, deleted). It loads
/// when made and after every key change; nothing reloads on a timer. Bilingual.
class CodeSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app screen")
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(bool hasView READ hasView NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString keyLine READ keyLine NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(QString newKeyLabel READ newKeyLabel NOTIFY changed)
    Q_PROPERTY(QString deleteKeyLabel READ deleteKeyLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QVariantMap report READ report NOTIFY changed)
    Q_PROPERTY(QString earlierTitle READ earlierTitle NOTIFY changed)
    Q_PROPERTY(QVariantList earlier READ earlier NOTIFY changed)
public:
    /// Characters of a commit shown.
    static constexpr int CommitShown = 10;

    CodeSection(std::shared_ptr<CloudApi> api, QString project, UiHost &host, QObject *parent = nullptr);

    [[nodiscard]] QString eyebrow() const;
    [[nodiscard]] bool hasView() const { return m_view.has_value(); }
    /// The load error, shown only while nothing was loaded.
    [[nodiscard]] QString error() const { return m_view ? QString() : m_error; }
    [[nodiscard]] QString intro() const;
    [[nodiscard]] QString keyLine() const;
    [[nodiscard]] bool hasKey() const { return m_view && m_view->hasKey(); }
    [[nodiscard]] QString newKeyLabel() const;
    [[nodiscard]] QString deleteKeyLabel() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    /// The invitation shown when there is no report; "" when one is shown.
    [[nodiscard]] QString waiting() const;
    /// Empty without a report; else verdict, verdictColor, counts, older, source, attackedNow,
    /// notes, noFindings, findings (severity, severityColor, title, location, attack, raised,
    /// detail, fix, attacked).
    [[nodiscard]] QVariantMap report() const;
    [[nodiscard]] QString earlierTitle() const;
    /// Shown when there is more than one report: id, title, subtitle, shown.
    [[nodiscard]] QVariantList earlier() const;
    [[nodiscard]] const std::optional<CiView> &view() const { return m_view; }
    [[nodiscard]] const std::optional<CiReport> &shownReport() const { return m_report; }

    /// The key dialog's paragraphs for `key` and the view's CI address, which the CI is told whenever
    /// the view names one.
    [[nodiscard]] static QList<InfoBlock> keyDialog(const QString &key, const QString &cloudUrl);
    /// The finding's location line: file (":" line from 1), route, code.
    [[nodiscard]] static QString location(const CiFinding &finding);

    Q_INVOKABLE void newKey();
    Q_INVOKABLE void deleteKey();
    /// A row of the earlier reports.
    Q_INVOKABLE void openReport(int row);

    [[nodiscard]] QCoro::Task<void> _load();
    [[nodiscard]] QCoro::Task<void> _open(qint64 reportId);
    [[nodiscard]] QCoro::Task<void> _newKey();
    [[nodiscard]] QCoro::Task<void> _showKey(QString key);
    [[nodiscard]] QCoro::Task<void> _deleteKey();
    [[nodiscard]] QCoro::Task<bool> _confirm(QString question);

Q_SIGNALS:
    void changed();

private:
    void run(QCoro::Task<void> task);
    [[nodiscard]] bool isLatest(const CiReport &report) const;
    [[nodiscard]] QVariantMap finding(const CiFinding &finding) const;

    std::shared_ptr<CloudApi> m_api;
    QString m_project;
    UiHost *m_host;
    std::optional<CiView> m_view;
    std::optional<CiReport> m_report;
    QString m_error;
    bool m_busy = false;
};

} // namespace ostrelin
