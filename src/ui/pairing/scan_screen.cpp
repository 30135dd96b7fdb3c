#include "ui/pairing/scan_screen.h"

#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/qr_decoder.h"
#include "platform/scheduler.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace ostrelin {

ScanScreen::ScanScreen(UiHost &host, bool startCamera, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    if (!startCamera || QMediaDevices::videoInputs().isEmpty())
        return;
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    m_session->setCamera(m_camera.get());
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error == QCamera::NoError)
            return;
        devlog::write(QStringLiteral("camera: ") + text);
        setCameraAvailable(false);
    });
    m_cameraAvailable = true;
    m_camera->start();
}

ScanScreen::~ScanScreen()
{
    if (m_camera)
        m_camera->stop();
    if (m_session)
        m_session->setVideoOutput(nullptr);
}

QString ScanScreen::title() const
{
    return QStringLiteral("Scanner le code");
}

QString ScanScreen::caption() const
{
    return QStringLiteral("Visez le QR code affiché par « Pair a phone » sur le tableau de bord.");
}

QString ScanScreen::cameraMessage() const
{
    return QStringLiteral("La caméra n'est pas disponible. Utilisez « Coller le code de jumelage ».");
}

QString ScanScreen::clipboardLabel() const
{
    return QStringLiteral("Lire le QR code copié");
}

QString ScanScreen::fileLabel() const
{
    return QStringLiteral("Ouvrir une image du QR code…");
}

QString ScanScreen::fileDialogTitle() const
{
    return QStringLiteral("Image du QR code");
}

void ScanScreen::setVideoOutput(QObject *output)
{
    if (m_videoOutput == output)
        return;
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_videoOutput = output;
    m_sink = nullptr;
    if (m_session) {
        m_session->setVideoOutput(output);
        m_sink = m_session->videoSink();
        if (m_sink)
            connect(m_sink, &QVideoSink::videoFrameChanged, this, &ScanScreen::offerFrame);
    }
    Q_EMIT videoOutputChanged();
}

void ScanScreen::offerFrame(const QVideoFrame &frame)
{
    if (m_found)
        return;
    const qint64 now = Scheduler::instance().now().toMSecsSinceEpoch();
    if (m_lastDecodeMs >= 0 && now - m_lastDecodeMs < FrameIntervalMs)
        return;
    m_lastDecodeMs = now;
    offerTexts(qr::decode(frame));
}

void ScanScreen::offerTexts(const QStringList &texts)
{
    if (m_found || texts.isEmpty())
        return;
    m_found = true;
    m_result = texts.first();
    *m_slot = m_result;
    if (m_camera)
        m_camera->stop();
    // The page closes from the event loop, never from inside the frame or click that found the code:
    // closing destroys this controller.
    QMetaObject::invokeMethod(
        this, [this] { m_host.closePage(this); }, Qt::QueuedConnection);
}

bool ScanScreen::readImage(const QImage &image)
{
    if (m_found)
        return true;
    const QStringList texts = qr::decode(image);
    if (texts.isEmpty()) {
        setStatus(image.isNull() ? QStringLiteral("Aucune image à lire.")
                                 : QStringLiteral("Aucun QR code lisible dans cette image."));
        return false;
    }
    setStatus(QString());
    offerTexts(texts);
    return true;
}

void ScanScreen::readClipboard()
{
    (void)readImage(Clipboard::instance().image());
}

void ScanScreen::readFile(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    (void)readImage(QImage(path));
}

void ScanScreen::setCameraAvailable(bool available)
{
    if (m_cameraAvailable == available)
        return;
    m_cameraAvailable = available;
    Q_EMIT cameraAvailableChanged();
}

void ScanScreen::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

} // namespace ostrelin
