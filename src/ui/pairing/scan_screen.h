#pragma once

#include "platform/ui_host.h"

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace ostrelin {

/// The scan page: the camera's frames go through the QR decoder, and the first code found closes the
/// page with its text. It can also read a code from an image on the clipboard or in a file.
/// The camera is made with the page and released with it.
class ScanScreen : public QObject
{
    Q_OBJECT
    // The type of ScanScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(ScanScreenController)
    QML_UNCREATABLE("made by the pairing flow")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY cameraAvailableChanged)
    Q_PROPERTY(QString cameraMessage READ cameraMessage CONSTANT)
    Q_PROPERTY(QString clipboardLabel READ clipboardLabel CONSTANT)
    Q_PROPERTY(QString fileLabel READ fileLabel CONSTANT)
    Q_PROPERTY(QString fileDialogTitle READ fileDialogTitle CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    /// The view's video output; frames reach the decoder through its sink.
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
public:
    /// `host` closes this page once a code was found. With `startCamera` false (tests, or a window
    /// without a camera) no camera is opened.
    explicit ScanScreen(UiHost &host, bool startCamera = true, QObject *parent = nullptr);
    ~ScanScreen() override;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString caption() const;
    [[nodiscard]] bool cameraAvailable() const { return m_cameraAvailable; }
    [[nodiscard]] QString cameraMessage() const;
    [[nodiscard]] QString clipboardLabel() const;
    [[nodiscard]] QString fileLabel() const;
    [[nodiscard]] QString fileDialogTitle() const;
    /// What the last clipboard or file reading found wrong; "" otherwise.
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] QObject *videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject *output);

    /// The text found, none until then (and when the user went back).
    [[nodiscard]] std::optional<QString> result() const { return m_result; }
    /// Shared with the flow that opened the page, which may outlive this controller.
    [[nodiscard]] std::shared_ptr<std::optional<QString>> resultSlot() const { return m_slot; }

    /// One camera frame: decoded unless one was decoded less than FrameInterval ago.
    void offerFrame(const QVideoFrame &frame);
    /// The texts of the codes one frame or image yielded: the first text of the first non-empty
    /// yield closes the page; everything after it is ignored.
    void offerTexts(const QStringList &texts);
    /// Reads a code from the image on the clipboard.
    Q_INVOKABLE void readClipboard();
    /// Reads a code from an image file.
    Q_INVOKABLE void readFile(const QUrl &file);
    /// Reads a code from an image (the clipboard's or a file's); false when it holds none.
    bool readImage(const QImage &image);

    /// Frames closer together than this are skipped: decoding every frame would hold the event loop.
    static constexpr qint64 FrameIntervalMs = 150;

Q_SIGNALS:
    void cameraAvailableChanged();
    void statusChanged();
    void videoOutputChanged();

private:
    void setCameraAvailable(bool available);
    void setStatus(const QString &status);

    UiHost &m_host;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    QPointer<QObject> m_videoOutput;
    QPointer<QVideoSink> m_sink;
    bool m_cameraAvailable = false;
    bool m_found = false;
    qint64 m_lastDecodeMs = -1;
    QString m_status;
    std::optional<QString> m_result;
    std::shared_ptr<std::optional<QString>> m_slot = std::make_shared<std::optional<QString>>();
};

} // namespace ostrelin
