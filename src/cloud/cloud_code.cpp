#include "cloud/cloud_code.h"

#include "common/lang.h"

namespace ostrelin {

using namespace cloud;

// ---- CiAttack ----

qint64 CiAttack::count() const
{
    return _i(at("count"));
}

qint64 CiAttack::days() const
{
    return _i(at("days"));
}

qint64 CiAttack::ips() const
{
    return _i(at("ips"));
}

std::optional<QDateTime> CiAttack::last() const
{
    return _time(at("last"));
}

QString CiAttack::fr() const
{
    return text(m_o, "fr");
}

QString CiAttack::en() const
{
    return text(m_o, "en");
}

QString CiAttack::label() const
{
    return lang::isEn() ? en() : fr();
}

QString CiAttack::path() const
{
    return text(m_o, "path");
}

// ---- CiFinding ----

QString CiFinding::severity() const
{
    return text(m_o, "severity");
}

namespace {
QString chosen(const CiFinding &f, std::string_view key, const QString &own)
{
    if (!lang::isEn())
        return own;
    const QString english = text(f.en(), key);
    return english.isEmpty() ? own : english;
}
} // namespace

QString CiFinding::title() const
{
    return chosen(*this, "title", ownTitle());
}

QString CiFinding::detail() const
{
    return chosen(*this, "detail", ownDetail());
}

QString CiFinding::fix() const
{
    return chosen(*this, "fix", ownFix());
}

QString CiFinding::ownTitle() const
{
    return text(m_o, "title");
}

QString CiFinding::ownDetail() const
{
    return text(m_o, "detail");
}

QString CiFinding::ownFix() const
{
    return text(m_o, "fix");
}

json::bj::object CiFinding::en() const
{
    return _m(at("en")).value_or(json::bj::object());
}

QString CiFinding::file() const
{
    return text(m_o, "file");
}

qint64 CiFinding::line() const
{
    return _i(at("line"));
}

QString CiFinding::route() const
{
    return text(m_o, "route");
}

QString CiFinding::code() const
{
    return text(m_o, "code");
}

std::optional<CiAttack> CiFinding::attack() const
{
    auto a = _m(at("attack"));
    if (!a)
        return std::nullopt;
    return CiAttack(std::move(*a));
}

QString CiFinding::raisedFrom() const
{
    return text(m_o, "raised_from");
}

// ---- CiReport ----

qint64 CiReport::id() const
{
    return _i(at("id"));
}

QString CiReport::verdict() const
{
    return text(m_o, "verdict");
}

bool CiReport::blocked() const
{
    return truth(m_o, "blocked");
}

qint64 CiReport::count(std::string_view key) const
{
    const auto counts = _m(at("counts"));
    return counts ? _i(member(*counts, key)) : 0;
}

qint64 CiReport::attacked() const
{
    return _i(at("attacked"));
}

qint64 CiReport::attackedNow() const
{
    return _i(at("attacked_now"));
}

namespace {
QString gitText(const json::bj::object &report, std::string_view key)
{
    const auto git = _m(member(report, "git"));
    return git ? text(*git, key) : QString();
}
} // namespace

QString CiReport::repo() const
{
    return gitText(m_o, "repo");
}

QString CiReport::branch() const
{
    return gitText(m_o, "branch");
}

QString CiReport::review() const
{
    return gitText(m_o, "review");
}

QString CiReport::commit() const
{
    return gitText(m_o, "commit");
}

std::optional<QDateTime> CiReport::created() const
{
    return _time(at("created"));
}

qint64 CiReport::existingBeforeBase() const
{
    return _i(at("existing_before_base"));
}

qint64 CiReport::inTestFiles() const
{
    return _i(at("in_test_files"));
}

qint64 CiReport::ignored() const
{
    return _i(at("ignored"));
}

qint64 CiReport::truncated() const
{
    return _i(at("truncated"));
}

QList<CiFinding> CiReport::findings() const
{
    QList<CiFinding> out;
    for (auto &o : _maps(at("findings")))
        out.append(CiFinding(std::move(o)));
    return out;
}

// ---- CiView ----

namespace {
std::optional<json::bj::object> keyOf(const json::bj::object &view)
{
    return _m(member(view, "key"));
}
} // namespace

bool CiView::hasKey() const
{
    return keyOf(m_o).has_value();
}

QString CiView::keyHint() const
{
    const auto key = keyOf(m_o);
    return key ? text(*key, "hint") : QString();
}

std::optional<QDateTime> CiView::keyCreated() const
{
    const auto key = keyOf(m_o);
    return key ? _time(member(*key, "created")) : std::nullopt;
}

std::optional<QDateTime> CiView::keyLastUsed() const
{
    const auto key = keyOf(m_o);
    return key ? _time(member(*key, "last_used")) : std::nullopt;
}

std::optional<CiReport> CiView::latest() const
{
    auto r = _m(at("latest"));
    if (!r)
        return std::nullopt;
    return CiReport(std::move(*r));
}

QList<CiReport> CiView::reports() const
{
    QList<CiReport> out;
    for (auto &o : _maps(at("reports")))
        out.append(CiReport(std::move(o)));
    return out;
}

QString CiView::cloudUrl() const
{
    return text(m_o, "cloud_url");
}

// ---- texts ----

QString ciVerdict(const QString &verdict)
{
    if (verdict == u"BLOQUÉ")
        return lang::tr(QStringLiteral("Bloqué"), QStringLiteral("Blocked"));
    if (verdict == u"À CORRIGER")
        return lang::tr(QStringLiteral("À corriger"), QStringLiteral("To fix"));
    return verdict;
}

QRgb ciVerdictColor(const CiReport &report)
{
    if (report.blocked())
        return Qel::Red;
    if (report.verdict() == u"OK")
        return Qel::Green;
    return Qel::Amber;
}

QString ciCounts(const CiReport &report)
{
    struct Name
    {
        std::string_view key;
        const char16_t *fr;
        const char16_t *en;
    };
    static constexpr Name names[] = {
        { "critical", u"critique", u"critical" },
        { "high", u"élevé", u"high" },
        { "medium", u"moyen", u"medium" },
        { "low", u"faible", u"low" },
        { "info", u"info", u"info" },
    };
    QStringList items;
    for (const Name &n : names) {
        const qint64 c = report.count(n.key);
        if (c > 0)
            items << QString::number(c) + QLatin1Char(' ')
                    + lang::tr(QString::fromUtf16(n.fr), QString::fromUtf16(n.en));
    }
    if (items.isEmpty())
        return lang::tr(QStringLiteral("Aucun problème"), QStringLiteral("No issue"));
    return items.join(QStringLiteral(" · "));
}

QString ciSeverity(const QString &severity)
{
    if (severity == u"critique")
        return lang::tr(QStringLiteral("critique"), QStringLiteral("critical"));
    if (severity == u"élevé")
        return lang::tr(QStringLiteral("élevé"), QStringLiteral("high"));
    if (severity == u"moyen")
        return lang::tr(QStringLiteral("moyen"), QStringLiteral("medium"));
    if (severity == u"faible")
        return lang::tr(QStringLiteral("faible"), QStringLiteral("low"));
    return QStringLiteral("info");
}

std::optional<QRgb> ciSeverityColor(const QString &severity)
{
    if (severity == u"critique" || severity == u"élevé")
        return Qel::Red;
    if (severity == u"moyen")
        return Qel::Amber;
    return std::nullopt;
}

QString ciNotes(const CiReport &report)
{
    QStringList items;
    if (const qint64 n = report.existingBeforeBase(); n > 0)
        items << QString::number(n)
                + lang::tr(QStringLiteral(" problème(s) déjà là avant la branche de base, non montrés."),
                    QStringLiteral(" issue(s) already there before the base branch, not shown."));
    if (const qint64 n = report.inTestFiles(); n > 0)
        items << QString::number(n)
                + lang::tr(QStringLiteral(" dans des fichiers de test."), QStringLiteral(" in test files."));
    if (const qint64 n = report.ignored(); n > 0)
        items << QString::number(n)
                + lang::tr(QStringLiteral(" mis de côté par .quellmarch-ignore."),
                    QStringLiteral(" set aside by .quellmarch-ignore."));
    if (const qint64 n = report.truncated(); n > 0)
        items << QString::number(n)
                + lang::tr(QStringLiteral(" problème(s) de plus non gardés (limite 500)."),
                    QStringLiteral(" more issue(s) not kept (limit 500)."));
    return items.join(QLatin1Char(' '));
}

QString ciAttackLine(const CiAttack &attack)
{
    const QString count = QString::number(attack.count());
    const QString days = QString::number(attack.days());
    const QString ips = QString::number(attack.ips());
    const QString age = lang::ago(attack.last());
    const QString label = attack.label();
    QString line = lang::tr(QStringLiteral("⚠ Attaquée en ce moment : ") + count + QStringLiteral(" tentative(s) « ")
            + label + QStringLiteral(" » en ") + days + QStringLiteral(" jours depuis ") + ips
            + QStringLiteral(" adresse(s), la dernière ") + age + QStringLiteral("."),
        QStringLiteral("⚠ Under attack now: ") + count + QStringLiteral(" attempt(s) \"") + label
            + QStringLiteral("\" in ") + days + QStringLiteral(" days from ") + ips
            + QStringLiteral(" address(es), the last ") + age + QStringLiteral("."));
    if (const QString path = attack.path(); !path.isEmpty())
        line += QLatin1Char(' ') + lang::tr(QStringLiteral("Exemple : "), QStringLiteral("Example: ")) + path;
    return line;
}

} // namespace ostrelin
