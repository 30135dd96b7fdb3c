#pragma once

#include "ui/incidents/incident_binding.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrelin {

class UiHost;

/// The server-written draft of one regulatory notice, in French and English, French or English,
/// shown as selectable text to copy or to save as a file. French only, but for "English".
class DraftScreen : public QObject
{
    Q_OBJECT
    // The type of DraftScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(DraftScreenController)
    QML_UNCREATABLE("made by the incident screen")
    Q_PROPERTY(QString pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QStringList languageLabels READ languageLabels CONSTANT)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool hasText READ hasText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString shareText READ shareText CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
public:
    DraftScreen(IncidentBinding binding, UiHost &host, QString id, QString stage, QObject *parent = nullptr);

    [[nodiscard]] QString pageTitle() const;
    [[nodiscard]] QStringList languageLabels() const;
    [[nodiscard]] int languageIndex() const;
    /// "bi", "fr" or "en".
    [[nodiscard]] const QString &language() const { return m_language; }
    [[nodiscard]] QString text() const { return m_text.value_or(QString()); }
    [[nodiscard]] bool hasText() const { return m_text.has_value(); }
    [[nodiscard]] QString message() const { return m_message.value_or(QString()); }
    [[nodiscard]] bool loading() const { return !m_text && !m_message; }
    [[nodiscard]] QString hint() const;
    [[nodiscard]] QString shareText() const { return QStringLiteral("Partager"); }
    [[nodiscard]] QString copyText() const { return QStringLiteral("Copier"); }
    /// The shared file's name: id-stage.txt in both languages, id-stage-fr.txt or id-stage-en.txt.
    [[nodiscard]] QString fileName() const;

    /// Chooses a language by the segmented control's index, and loads its draft.
    Q_INVOKABLE void setLanguageIndex(int index);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void share();

    QCoro::Task<void> loadTask();
    QCoro::Task<void> shareTask();

Q_SIGNALS:
    void changed();

private:
    IncidentBinding m_binding;
    UiHost *m_host;
    QString m_id;
    QString m_stage;
    QString m_language = QStringLiteral("bi");
    std::optional<QString> m_text;
    std::optional<QString> m_message;
    /// Counts the requests, so that only the answer to the latest one is shown.
    quint64 m_request = 0;
};

} // namespace ostrelin
