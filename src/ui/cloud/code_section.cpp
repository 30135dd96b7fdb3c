#include "ui/cloud/code_section.h"

#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "ui/cloud/cloud_flows.h"
#include "platform/errors.h"
#include "ui/cloud/bilingual.h"

#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

namespace {

/// Findings drawn per report: the server keeps at most this many, so more is a malformed answer.
constexpr qsizetype MaxFindings = 500;

QColor optionalColour(const std::optional<QRgb> &c)
{
    return c ? QColor::fromRgba(*c) : QColor();
}

} // namespace

CodeSection::CodeSection(std::shared_ptr<CloudApi> api, QString project, UiHost &host, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_project(std::move(project))
    , m_host(&host)
{
    connect(&AppLang::instance(), &AppLang::changed, this, &CodeSection::changed);
    run(_load());
}

void CodeSection::run(QCoro::Task<void> task)
{
    detachFlow(std::move(task), QStringLiteral("CI section: "));
}

// ---- flows ----

QCoro::Task<void> CodeSection::_load()
{
    QPointer<CodeSection> self(this);
    auto api = m_api;
    const QString project = m_project;
    std::optional<CiView> view;
    std::exception_ptr failure;
    try {
        view = co_await api->ci(project);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failureText(failure, bi(u"Impossible de joindre Skerra.", u"Cannot reach Skerra."));
        Q_EMIT changed();
        co_return;
    }
    m_view = std::move(view);
    m_report = m_view->latest();
    m_error.clear();
    Q_EMIT changed();
}

QCoro::Task<void> CodeSection::_open(qint64 reportId)
{
    QPointer<CodeSection> self(this);
    auto api = m_api;
    UiHost &host = *m_host;
    try {
        CiReport report = co_await api->ciReport(m_project, QString::number(reportId));
        if (!self)
            co_return;
        m_report = std::move(report);
        Q_EMIT changed();
    } catch (const ApiException &e) {
        if (self)
            host.snack(e.message);
    }
}

QCoro::Task<bool> CodeSection::_confirm(QString question)
{
    ConfirmRequest request;
    request.text = question;
    request.cancelLabel = bi(u"Annuler", u"Cancel");
    request.confirmLabel = QStringLiteral("OK");
    co_return co_await m_host->confirm(request);
}

QCoro::Task<void> CodeSection::_newKey()
{
    QPointer<CodeSection> self(this);
    auto api = m_api;
    const QString project = m_project;
    if (hasKey()) {
        const bool yes = co_await _confirm(
            bi(u"L’ancienne clé ne marchera plus : il faudra mettre la nouvelle dans votre CI. Continuer ?",
                u"The old key will stop working: you will need to put the new one in your CI. Continue?"));
        if (!self || !yes)
            co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    QString key;
    try {
        key = co_await api->ciNewKey(project);
        if (self)
            co_await _load();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (!failure) {
        co_await _showKey(key);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        m_host->snack(e.message);
    }
}

QList<InfoBlock> CodeSection::keyDialog(const QString &key, const QString &cloudUrl)
{
    using S = InfoBlock::Style;
    QList<InfoBlock> blocks {
        InfoBlock(bi(u"Voici votre clé. Copiez-la maintenant : elle ne sera plus affichée.",
            u"Here is your key. Copy it now: it will not be shown again.")),
        InfoBlock(key, S::Code, true),
        InfoBlock(bi(u"GitHub : Settings → Secrets and variables → Actions → New repository secret, nom "
                     u"QUELLMARCH_CI_TOKEN. Le modèle quellmarch-scan.yml l’utilise tout seul.",
            u"GitHub: Settings → Secrets and variables → Actions → New repository secret, name QUELLMARCH_CI_TOKEN. "
            u"The quellmarch-scan.yml template uses it on its own.")),
        InfoBlock(bi(u"GitLab : Settings → CI/CD → Variables, nom QUELLMARCH_CI_TOKEN, cochez « Masked ».",
            u"GitLab: Settings → CI/CD → Variables, name QUELLMARCH_CI_TOKEN, tick \"Masked\".")),
        InfoBlock(bi(u"Sur votre machine : QUELLMARCH_CI_TOKEN=<la clé> quellmarch ci",
                      u"On your machine: QUELLMARCH_CI_TOKEN=<the key> quellmarch ci"),
            S::Code),
    };
    // The CI has no built-in address to fall back on: whenever the account names one, the CI is told it.
    if (!cloudUrl.isEmpty())
        blocks.append(InfoBlock(
            lang::tr(QStringLiteral("Ajoutez aussi la variable QUELLMARCH_CLOUD_URL=") + cloudUrl + QLatin1Char('.'),
                QStringLiteral("Also add the variable QUELLMARCH_CLOUD_URL=") + cloudUrl + QLatin1Char('.'))));
    blocks.append(InfoBlock(bi(u"Seuls les résultats sont envoyés (titre, fichier, ligne, route), jamais votre code ni "
                               u"la valeur d’un secret.",
                                u"Only the results are sent (title, file, line, route), never your code nor a secret’s "
                                u"value."),
        S::Small));
    return blocks;
}

QCoro::Task<void> CodeSection::_showKey(QString key)
{
    InfoRequest info;
    info.title = bi(u"Clé CI créée", u"CI key created");
    info.blocks = keyDialog(key, m_view ? m_view->cloudUrl() : QString());
    info.okLabel = QStringLiteral("OK");
    info.copyLabel = bi(u"Copier la clé", u"Copy the key");
    info.copyText = key;
    info.copiedText = bi(u"Clé copiée", u"Key copied");
    co_await m_host->showInfo(info);
}

QCoro::Task<void> CodeSection::_deleteKey()
{
    QPointer<CodeSection> self(this);
    auto api = m_api;
    const QString project = m_project;
    const bool yes = co_await _confirm(bi(u"Supprimer la clé ? Les rapports déjà reçus restent visibles.",
        u"Delete the key? Reports already received stay visible."));
    if (!self || !yes)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    UiHost &host = *m_host;
    try {
        co_await api->ciDeleteKey(project);
    } catch (const ApiException &e) {
        if (self)
            host.snack(e.message);
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    co_await _load();
}

void CodeSection::newKey()
{
    if (!m_busy && m_view)
        run(_newKey());
}

void CodeSection::deleteKey()
{
    if (!m_busy && hasKey())
        run(_deleteKey());
}

void CodeSection::openReport(int row)
{
    if (!m_view)
        return;
    const QList<CiReport> reports = m_view->reports();
    if (row < 0 || row >= reports.size())
        return;
    const CiReport &r = reports[row];
    if (isLatest(r)) {
        m_report = m_view->latest();
        Q_EMIT changed();
        return;
    }
    run(_open(r.id()));
}

// ---- what it shows ----

QString CodeSection::eyebrow() const
{
    return bi(u"Code avant la mise en ligne", u"Code before it ships");
}

QString CodeSection::intro() const
{
    if (!m_view)
        return {};
    return bi(u"Le Scan CI vérifie votre code à chaque pull request (failles, dépendances, secrets). Avec une clé CI, "
              u"ses rapports arrivent ici et Skerra signale les failles que des attaquants visent déjà sur cette app.",
        u"The CI scan checks your code on each pull request (flaws, dependencies, secrets). With a CI key, its reports "
        u"arrive here and Skerra flags the flaws attackers already target on this app.");
}

QString CodeSection::keyLine() const
{
    if (!m_view)
        return {};
    if (!m_view->hasKey())
        return bi(u"Pas encore de clé CI pour cette app.", u"No CI key for this app yet.");
    const QString hint = m_view->keyHint();
    const QString created = lang::ago(m_view->keyCreated());
    QString line
        = lang::tr(QStringLiteral("Clé CI active (…") + hint + QStringLiteral("), créée ") + created + QLatin1Char('.'),
            QStringLiteral("CI key on (…") + hint + QStringLiteral("), created ") + created + QLatin1Char('.'));
    if (const auto used = m_view->keyLastUsed()) {
        const QString age = lang::ago(used);
        line += QLatin1Char(' ')
            + lang::tr(QStringLiteral("Dernier rapport reçu ") + age + QLatin1Char('.'),
                QStringLiteral("Last report received ") + age + QLatin1Char('.'));
    } else {
        line += QLatin1Char(' ') + bi(u"Aucun rapport reçu pour l’instant.", u"No report received yet.");
    }
    return line;
}

QString CodeSection::newKeyLabel() const
{
    return hasKey() ? bi(u"Nouvelle clé", u"New key") : bi(u"Créer une clé CI", u"Create a CI key");
}

QString CodeSection::deleteKeyLabel() const
{
    return bi(u"Supprimer la clé", u"Delete the key");
}

QString CodeSection::waiting() const
{
    if (!m_view || m_report)
        return {};
    return hasKey() ? bi(u"En attente du premier rapport de votre CI.", u"Waiting for the first report from your CI.")
                    : bi(u"Créez une clé CI, mettez-la dans votre CI, et le prochain scan s’affichera ici.",
                        u"Create a CI key, put it in your CI, and the next scan will show here.");
}

bool CodeSection::isLatest(const CiReport &report) const
{
    const auto latest = m_view ? m_view->latest() : std::nullopt;
    return latest && latest->id() == report.id();
}

QString CodeSection::location(const CiFinding &finding)
{
    QStringList parts;
    const QString file = finding.file();
    if (!file.isEmpty())
        parts.append(finding.line() >= 1 ? file + QLatin1Char(':') + QString::number(finding.line()) : file);
    if (!finding.route().isEmpty())
        parts.append(finding.route());
    if (!finding.code().isEmpty())
        parts.append(finding.code());
    return parts.join(QStringLiteral(" · "));
}

QVariantMap CodeSection::finding(const CiFinding &f) const
{
    const auto attack = f.attack();
    QString raised;
    if (attack && !f.raisedFrom().isEmpty()) {
        const QString was = ciSeverity(f.raisedFrom());
        raised = lang::tr(
            QStringLiteral("Niveau relevé (était « ") + was + QStringLiteral(" ») parce que la faille est attaquée."),
            QStringLiteral("Level raised (was \"") + was + QStringLiteral("\") because the flaw is under attack."));
    }
    const QString fix = f.fix();
    return {
        { QStringLiteral("severity"), ciSeverity(f.severity()) },
        { QStringLiteral("severityColor"), optionalColour(ciSeverityColor(f.severity())) },
        { QStringLiteral("severityOutline"), !ciSeverityColor(f.severity()).has_value() },
        { QStringLiteral("title"), f.title() },
        { QStringLiteral("location"), location(f) },
        { QStringLiteral("attacked"), attack.has_value() },
        { QStringLiteral("attack"), attack ? ciAttackLine(*attack) : QString() },
        { QStringLiteral("raised"), raised },
        { QStringLiteral("detail"), f.detail() },
        { QStringLiteral("fix"), fix.isEmpty() ? QString() : QStringLiteral("→ ") + fix },
    };
}

QVariantMap CodeSection::report() const
{
    if (!m_view || !m_report)
        return {};
    const CiReport &r = *m_report;
    QStringList source;
    for (const QString &part : { r.repo(), r.branch(), r.review(), r.commit().left(CommitShown) }) {
        if (!part.isEmpty())
            source.append(part);
    }
    if (const auto created = r.created())
        source.append(lang::ago(created));
    const qint64 now = r.attackedNow();
    const QString n = QString::number(now);
    QVariantList findings;
    const QList<CiFinding> all = r.findings();
    for (qsizetype i = 0; i < all.size() && i < MaxFindings; ++i)
        findings.append(finding(all[i]));
    return {
        { QStringLiteral("verdict"), ciVerdict(r.verdict()) },
        { QStringLiteral("verdictColor"), QColor::fromRgba(ciVerdictColor(r)) },
        { QStringLiteral("counts"), ciCounts(r) },
        { QStringLiteral("older"), isLatest(r) ? QString() : bi(u"Rapport plus ancien", u"Older report") },
        { QStringLiteral("source"), source.join(QStringLiteral(" · ")) },
        { QStringLiteral("attackedNow"),
            now > 0 ? lang::tr(n
                    + QStringLiteral(" faille(s) de ce rapport sont visées par des attaques sur votre app "
                                     "en ce moment : corrigez-les en premier."),
                n
                    + QStringLiteral(" flaw(s) in this report are targeted by attacks on your app right now: fix "
                                     "them first."))
                    : QString() },
        { QStringLiteral("notes"), ciNotes(r) },
        { QStringLiteral("noFindings"),
            all.isEmpty() ? bi(u"Aucun problème dans ce rapport.", u"No issue in this report.") : QString() },
        { QStringLiteral("findings"), findings },
    };
}

QString CodeSection::earlierTitle() const
{
    return bi(u"Rapports précédents", u"Earlier reports");
}

QVariantList CodeSection::earlier() const
{
    if (!m_view)
        return {};
    const QList<CiReport> reports = m_view->reports();
    if (reports.size() <= 1)
        return {};
    QVariantList out;
    for (const CiReport &r : reports) {
        QString title = ciVerdict(r.verdict()) + QStringLiteral(" · ") + ciCounts(r);
        if (r.attacked() >= 1) {
            const QString a = QString::number(r.attacked());
            title += lang::tr(QStringLiteral(" · ") + a + QStringLiteral(" attaquée(s)"),
                QStringLiteral(" · ") + a + QStringLiteral(" under attack"));
        }
        QStringList subtitle;
        if (!r.branch().isEmpty())
            subtitle.append(r.branch());
        if (const auto created = r.created())
            subtitle.append(lang::ago(created));
        out.append(QVariantMap {
            { QStringLiteral("id"), r.id() },
            { QStringLiteral("title"), title },
            { QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" · ")) },
            { QStringLiteral("shown"), m_report && m_report->id() == r.id() },
        });
    }
    return out;
}

} // namespace ostrelin
