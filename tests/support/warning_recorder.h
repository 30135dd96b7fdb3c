#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <utility>

namespace ostrelin::testing {

/// Collects warnings, criticals and fatals while it exists, and the QML engine's notes of a view
/// that fights its own bindings (a binding overwritten by an assignment, a signal connected to a
/// function with no object to end the connection); other messages pass through.
class WarningRecorder
{
public:
    WarningRecorder()
    {
        // The engine says these only at the info level, which is off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.binding.removal.info=true\n"
                                                        "qt.qml.object.connect.info=true"));
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    ~WarningRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    [[nodiscard]] QStringList take() { return std::exchange(m_warnings, {}); }

private:
    static bool qmlNote(QtMsgType type, const QMessageLogContext &context)
    {
        return type == QtInfoMsg && context.category
            && (std::strcmp(context.category, "qt.qml.binding.removal") == 0
                || std::strcmp(context.category, "qt.qml.object.connect") == 0);
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && ((type != QtDebugMsg && type != QtInfoMsg) || qmlNote(type, context)))
            s_current->m_warnings.append(message);
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline WarningRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

} // namespace ostrelin::testing
