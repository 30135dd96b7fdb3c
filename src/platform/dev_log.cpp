#include "dev_log.h"

#include "platform/plain_text.h"
#include <QLoggingCategory>

namespace ostrelin::devlog {

// Off unless asked for (QT_LOGGING_RULES=ostrelin.dev.info=true): a user's terminal or journal
// gets the program's warnings only.
Q_LOGGING_CATEGORY(lcDev, "ostrelin.dev", QtWarningMsg)

namespace {
Sink &sink()
{
    static Sink s;
    return s;
}
} // namespace

void write(const QString &line)
{
    // Errors and labels carry text from servers: the log stays plain lines that cannot move a
    // terminal's cursor, clear it or reorder what it shows.
    const QString plain = plaintext::logged(line);
    qCInfo(lcDev).noquote() << plain;
    if (sink())
        sink()(plain);
}

void failure(const QString &prefix, const std::exception_ptr &error)
{
    QString text;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    write(prefix + text);
}

void setSink(Sink s)
{
    sink() = std::move(s);
}

} // namespace ostrelin::devlog
