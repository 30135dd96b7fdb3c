#pragma once

#include "platform/ui_host.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

class QQmlComponent;
class QQmlEngine;

class QQmlEngine;
class QJSEngine;

namespace ostrelin {

/// The UiHost of the window: controllers' requests become signals that the QML root turns into
/// dialogs, snack bars, the banner and pages; the root answers through the invokable slots.
/// Published to QML as the singleton `Host`.
class QmlUiHost : public QObject, public UiHost
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Host)
    QML_SINGLETON
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY progressChanged)
    Q_PROPERTY(QUrl firstView READ firstView NOTIFY firstPageChanged)
    Q_PROPERTY(QObject *firstController READ firstController NOTIFY firstPageChanged)
    Q_PROPERTY(QString okLabel READ okLabel NOTIFY textsChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY textsChanged)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY textsChanged)
    Q_PROPERTY(QString expandLabel READ expandLabel NOTIFY textsChanged)
    Q_PROPERTY(QString collapseLabel READ collapseLabel NOTIFY textsChanged)
    Q_PROPERTY(QString previousMonthLabel READ previousMonthLabel NOTIFY textsChanged)
    Q_PROPERTY(QString nextMonthLabel READ nextMonthLabel NOTIFY textsChanged)
    Q_PROPERTY(QString menuLabel READ menuLabel NOTIFY textsChanged)
    Q_PROPERTY(QString scrollVerticalLabel READ scrollVerticalLabel NOTIFY textsChanged)
    Q_PROPERTY(QString scrollHorizontalLabel READ scrollHorizontalLabel NOTIFY textsChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY textsChanged)
    Q_PROPERTY(QUrl aheadView READ aheadView CONSTANT)
public:
    /// No default argument: QML must take the one instance from create(), not construct its own.
    explicit QmlUiHost(QObject *parent);
    ~QmlUiHost() override;
    static QmlUiHost &instance();
    static QmlUiHost *create(QQmlEngine *, QJSEngine *);

    // UiHost
    [[nodiscard]] bool mounted() const override { return m_mounted; }
    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> askText(TextRequest request) override;
    QCoro::Task<std::optional<ChoiceText>> askChoiceText(ChoiceTextRequest request) override;
    QCoro::Task<std::optional<int>> choose(ChoiceRequest request) override;
    QCoro::Task<std::optional<QTime>> pickTime(QString title, QTime initial) override;
    QCoro::Task<std::optional<QDate>> pickDate(QString title, QDate initial, QDate first, QDate last) override;
    QCoro::Task<void> showInfo(InfoRequest request) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString proposedName, QString mimeType) override;
    void snack(const QString &text) override;
    void showBanner(BannerContent content) override;
    void hideBanner() override;
    std::unique_ptr<ProgressHandle> showProgress(const QString &text) override;
    QCoro::Task<void> push(Page page) override;
    void closePage(const QObject *controller) override;
    /// Closes every page above the first one (the home screen), on a later turn of the event loop.
    void showFirstPage();

    void setMounted(bool mounted);
    [[nodiscard]] QVariantMap banner() const { return m_bannerView; }
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] bool busy() const { return !m_progress.isEmpty(); }

    // Texts of the shared controls, in the application language.
    [[nodiscard]] QString okLabel() const;
    [[nodiscard]] QString cancelLabel() const;
    [[nodiscard]] QString backLabel() const;
    /// The expand button's two labels.
    [[nodiscard]] QString expandLabel() const;
    [[nodiscard]] QString collapseLabel() const;
    [[nodiscard]] QString previousMonthLabel() const;
    [[nodiscard]] QString nextMonthLabel() const;
    /// What a screen reader calls a menu that has no title of its own, and the scroll bars.
    [[nodiscard]] QString menuLabel() const;
    [[nodiscard]] QString scrollVerticalLabel() const;
    [[nodiscard]] QString scrollHorizontalLabel() const;
    /// The locale the date picker names months and days in.
    [[nodiscard]] QString localeName() const;

    /// The page at the bottom of the stack (the home screen), owned by the host for its lifetime.
    void setFirstPage(Page page);
    [[nodiscard]] QUrl firstView() const { return m_firstView; }
    [[nodiscard]] QObject *firstController() const { return m_firstController.get(); }

    /// The QML view of a page name ("ShieldScreen" → the packaged ShieldScreen.qml); empty when no
    /// view has that name.
    [[nodiscard]] static QUrl viewUrl(const QString &view);
    /// Starts compiling `view` (a page name, as for viewUrl()) on `engine`'s loader thread while
    /// this thread goes on, so that showing it later only creates it. The component stays with the
    /// engine, and the compiled view with it.
    static QQmlComponent *compileAhead(QQmlEngine &engine, const QString &view);
    /// The view the root compiles ahead once the home screen has drawn: the shield screen, the
    /// page the home screen opens most, with the panels it makes.
    [[nodiscard]] static QUrl aheadView();

    /// The root answers a dialog; an invalid value means dismissed.
    Q_INVOKABLE void answer(int id, const QVariant &value);
    /// The root closed a page (back, Escape, or the page asked to close).
    Q_INVOKABLE void pageClosed(int id);
    Q_INVOKABLE void bannerOpened();
    /// The copy button of the information dialog `id`: its text to the clipboard, and a snack.
    Q_INVOKABLE void copyInfo(int id);
    Q_INVOKABLE void bannerClosed();

Q_SIGNALS:
    void mountedChanged();
    void firstPageChanged();
    void textsChanged();
    void bannerChanged();
    void progressChanged();
    void confirmRequested(int id, const QString &title, const QString &text, const QString &confirmLabel,
        const QString &cancelLabel, bool destructive);
    void textRequested(int id, const QString &title, const QString &label, const QString &initial,
        const QString &placeholder, const QString &confirmLabel, const QString &cancelLabel, bool multiline);
    void choiceRequested(int id, const QString &title, const QStringList &options, int current,
        const QStringList &icons, const QVariantList &red, bool sheet);
    /// Answered with a map {choice, text}.
    void choiceTextRequested(int id, const QString &title, const QStringList &choices, const QStringList &placeholders,
        int current, const QString &confirmLabel, const QString &cancelLabel);
    void timeRequested(int id, const QString &title, int hour, int minute);
    /// Dates travel as ISO texts (yyyy-MM-dd): a QDate would reach JavaScript as UTC midnight,
    /// which is the day before in the west. The answer is an ISO text too.
    void dateRequested(int id, const QString &title, const QString &initial, const QString &first, const QString &last);
    /// An information dialog: blocks are maps with text, style ("body", "strong", "code",
    /// "small") and selectable; an empty copy label means no copy button.
    void infoRequested(int id, const QString &title, const QVariantList &blocks, const QString &okLabel,
        const QString &copyLabel);
    /// `proposed` is the proposed file in the user's documents folder; answered with the chosen file's URL.
    void saveFileRequested(int id, const QUrl &proposed, const QString &mimeType);
    void snackRequested(const QString &text);
    void pagePushed(int id, const QUrl &view, QObject *controller);
    /// A page's controller asked to close its own page.
    void pagePopRequested(int id);

public:
    struct Pending;

private:
    class Progress;
    QCoro::Task<QVariant> ask(std::function<void(int id)> emitRequest);

    bool m_mounted = false;
    int m_nextId = 1;
    QHash<int, std::shared_ptr<Pending>> m_pending;
    /// Text and snack of the copy buttons of the information dialogs open.
    QHash<int, std::pair<QString, QString>> m_infoCopies;
    std::map<int, std::unique_ptr<QObject>> m_pages;
    QUrl m_firstView;
    std::unique_ptr<QObject> m_firstController;
    BannerContent m_banner;
    QVariantMap m_bannerView;
    QList<Progress *> m_progress;
};

} // namespace ostrelin
