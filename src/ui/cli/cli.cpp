#include "ui/cli/cli.h"

#include "alerts/alert_history.h"
#include "alerts/desktop.h"
#include "link/links.h"
#include "link/pairings.h"
#include "platform/dev_log.h"
#include "platform/keychain_store.h"
#include "platform/scheduler.h"
#include "platform/secure_store.h"
#include "platform/stop_request.h"
#include "shield/storage.h"
#include "ui/app/app.h"
#include "ui/cli/cli_report.h"
#include "ui/common/store_texts.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

namespace ostrelin::cli {

namespace {

enum class Command { List, Status, Watch, History };

struct Invocation
{
    Command command = Command::List;
    bool json = false;
    /// history: from this time on, and of this pairing only.
    std::optional<QDateTime> since;
    QString pairing;
};

std::optional<Command> commandNamed(const QString &name)
{
    if (name == QLatin1String("list"))
        return Command::List;
    if (name == QLatin1String("status"))
        return Command::Status;
    if (name == QLatin1String("watch"))
        return Command::Watch;
    if (name == QLatin1String("history"))
        return Command::History;
    return std::nullopt;
}

QString usageOf(Command command)
{
    switch (command) {
    case Command::List:
        return QStringLiteral("Usage: ostrelin list [--json]\n\n"
                              "Liste les appairages (boucliers et comptes Skerra) : identifiant, type, nom et "
                              "adresse, une ligne chacun. Les clés ne sont jamais affichées.\n");
    case Command::Status:
        return QStringLiteral("Usage: ostrelin status [--json]\n\n"
                              "Joint chaque appairage une fois et dit s’il répond, s’il a retiré cet ordinateur, et "
                              "les chiffres principaux de sa vue d’ensemble.\n"
                              "Statut de sortie : 0 quand tous répondent, 1 sinon, 2 quand le trousseau de clés "
                              "ne peut pas être lu.\n");
    case Command::Watch:
        return QStringLiteral("Usage: ostrelin watch [--json]\n\n"
                              "Suit chaque appairage comme la fenêtre et affiche ses alertes, une par ligne, dès "
                              "qu’elles arrivent, jusqu’à SIGINT ou SIGTERM (statut de sortie 0).\n");
    case Command::History:
        return QStringLiteral("Usage: ostrelin history [--json] [--since DATE] [--pairing ID]\n\n"
                              "Affiche l’historique des alertes de cet ordinateur, montrées ou retenues, les plus "
                              "récentes d’abord, une par ligne. DATE est une date ou une heure ISO 8601 "
                              "(2027-01-04, 2027-01-04T22:00, 2027-01-04T21:00:00Z ; sans fuseau, l’heure locale). "
                              "ID est l’identifiant que donne « ostrelin list ».\n"
                              "Statut de sortie : 0, ou 2 quand l’historique ne peut pas être lu.\n");
    }
    return {};
}

void print(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // A script reads the lines as they come, through a pipe that would otherwise hold them.
    std::fflush(stream);
}

void sayError(const QString &text)
{
    print(stderr, (QStringLiteral("ostrelin : ") + printable(text) + u'\n').toUtf8());
}

/// The store could not be read: why, in the words the window uses, then the keyring's own detail.
void storeFailed(const std::exception_ptr &error)
{
    QString detail;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        detail = QString::fromUtf8(e.what());
    } catch (...) { }
    sayError(storetext::problem(error));
    if (!detail.isEmpty())
        print(stderr, (QStringLiteral("  ") + printable(detail) + u'\n').toUtf8());
    QCoreApplication::exit(2);
}

// The entries, or none once the failure has been told and the exit asked for.
QCoro::Task<std::optional<QList<Shield>>> readPairings(Pairings &pairings)
{
    try {
        co_return co_await pairings.all();
    } catch (...) {
        storeFailed(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> runList(Pairings &pairings, bool json)
{
    const std::optional<QList<Shield>> entries = co_await readPairings(pairings);
    if (!entries)
        co_return;
    print(stdout, json ? listJson(*entries) : listText(*entries).toUtf8());
    QCoreApplication::exit(0);
}

QCoro::Task<void> runStatus(Pairings &pairings, bool json)
{
    const std::optional<QList<Shield>> entries = co_await readPairings(pairings);
    if (!entries)
        co_return;
    // Every pairing is asked at once, so that one that hangs costs its own time limit only.
    std::vector<QCoro::Task<PairingStatus>> asked;
    asked.reserve(size_t(entries->size()));
    for (const Shield &entry : *entries)
        asked.push_back(reach(entry, pairings.clients()));
    QList<PairingStatus> statuses;
    for (QCoro::Task<PairingStatus> &answer : asked)
        statuses.append(co_await answer);
    print(stdout, json ? statusJson(statuses) : statusText(statuses).toUtf8());
    QCoreApplication::exit(statusExitCode(statuses));
}

/// The one watch of the process, stopped by SIGINT and SIGTERM.
std::shared_ptr<DesktopWatch> &activeWatch()
{
    static std::shared_ptr<DesktopWatch> watch;
    return watch;
}

QCoro::Task<void> runWatch(Pairings &pairings, bool json)
{
    // The list is read first, so that a store that cannot be read ends the command at once; later
    // failures of its re-reads only go to the developer log, as in the window.
    if (!co_await readPairings(pairings))
        co_return;
    // Pairings made or removed by the window or another command are found by the re-read.
    pairings.start();
    // The command's own links, one per pairing, for as long as the list lives.
    auto *links = new Links(pairings, &pairings);
    auto watch = DesktopWatch::create(*links, [json](const Shield &entry, const notifications::Payload &payload) {
        try {
            const QDateTime at = Scheduler::instance().now();
            print(stdout, json ? alertJson(entry, payload, at) : alertText(payload, at).toUtf8());
        } catch (...) {
            devlog::failure(
                QStringLiteral("alert not printed for ") + entry.id + QStringLiteral(": "), std::current_exception());
        }
    });
    activeWatch() = watch;
    co_await watch->start();
}

int runHistory(const Invocation &invocation)
{
    AlertHistory::Options options;
    options.readOnly = true;
    const AlertHistory history(AlertHistory::defaultPath(), Scheduler::instance().now(), options);
    if (!history.unreadable().isEmpty()) {
        sayError(QStringLiteral("l’historique des alertes ne peut pas être lu (") + history.path()
            + QStringLiteral(") : ") + history.unreadable());
        return 2;
    }
    HistoryFilter filter;
    filter.from = invocation.since;
    filter.pairingId = invocation.pairing;
    const QList<AlertRecord> records = history.find(filter, int(AlertHistory::RetainCount));
    print(stdout, invocation.json ? historyJson(records) : historyText(records).toUtf8());
    return 0;
}

/// A date, or a date and time, as ISO 8601 writes them; without a zone, in local time.
std::optional<QDateTime> dateArgument(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid())
        return day.startOfDay();
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (at.isValid())
        return at;
    return std::nullopt;
}

void stopWatch()
{
    if (auto watch = std::exchange(activeWatch(), nullptr))
        watch->stop();
}

std::optional<Invocation> parse(const QStringList &arguments, int &exitCode)
{
    Invocation invocation;
    invocation.command = *commandNamed(arguments.value(1));
    const QStringList rest = arguments.mid(2);
    const auto wrong = [&](const QString &text) {
        sayError(text);
        print(stderr, usageOf(invocation.command).section(u'\n', 0, 0).toUtf8() + '\n');
        exitCode = 2;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &argument = rest[i];
        const bool valued = invocation.command == Command::History
            && (argument == QLatin1String("--since") || argument == QLatin1String("--pairing"));
        if (valued && i + 1 >= rest.size())
            return wrong(QStringLiteral("%1 : il manque la valeur de « %2 ».").arg(arguments.value(1), argument));
        if (argument == QLatin1String("--json")) {
            invocation.json = true;
        } else if (valued && argument == QLatin1String("--since")) {
            const QString value = rest[++i];
            invocation.since = dateArgument(value);
            if (!invocation.since)
                return wrong(QStringLiteral("%1 : date illisible « %2 ».").arg(arguments.value(1), value));
        } else if (valued) {
            invocation.pairing = rest[++i];
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            print(stdout, usageOf(invocation.command).toUtf8());
            exitCode = 0;
            return std::nullopt;
        } else {
            return wrong(QStringLiteral("%1 : argument inconnu « %2 ».").arg(arguments.value(1), argument));
        }
    }
    return invocation;
}

} // namespace

bool isCommand(const QString &argument)
{
    return commandNamed(argument).has_value();
}

QString helpText()
{
    return QStringLiteral(
        "\nCommandes, sans fenêtre ni écran (pour les scripts) :\n"
        "  list [--json]    Liste les appairages : identifiant, type, nom, adresse ; jamais les clés.\n"
        "  status [--json]  Joint chaque appairage une fois ; statut 0 si tous répondent, 1 sinon.\n"
        "  watch [--json]   Affiche les alertes une par ligne jusqu’à SIGINT ou SIGTERM.\n"
        "  history [--json] [--since DATE] [--pairing ID]\n"
        "                   Affiche l’historique des alertes, montrées ou retenues.\n"
        "Sans trousseau de clés lisible, elles s’arrêtent avec le statut 2.\n"
        "« ostrelin <commande> --help » les décrit.\n");
}

int run(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const std::optional<Invocation> invocation = parse(app.arguments(), exitCode);
    if (!invocation)
        return exitCode;

    // The developer log would mix with what a script reads; QT_LOGGING_RULES can still turn it on.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelin.dev.info=false"));
    // The history is a file of this computer: no keyring, no pairing reached.
    if (invocation->command == Command::History)
        return runHistory(*invocation);
    KeychainStore keychain;
    SecureStore::setInstance(&keychain);
    // The one list of the command; it outlives the watch, which stopWatch() ends before it goes.
    Pairings pairings(ShieldStore(), App::httpClients());

    const StopRequest stop([] {
        stopWatch();
        QCoreApplication::exit(0);
    });
    // Started from the event loop, so that the exit each command asks for at its end is heard.
    QMetaObject::invokeMethod(
        &app,
        [command = *invocation, &pairings] {
            switch (command.command) {
            case Command::List:
                runList(pairings, command.json);
                break;
            case Command::Status:
                runStatus(pairings, command.json);
                break;
            case Command::Watch:
                runWatch(pairings, command.json);
                break;
            case Command::History:
                break; // ran before the event loop
            }
        },
        Qt::QueuedConnection);
    const int status = app.exec();
    stopWatch();
    SecureStore::setInstance(nullptr);
    return status;
}

} // namespace ostrelin::cli
