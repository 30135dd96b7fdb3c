#include "app.h"

#include "platform/http_client.h"
#include "platform/network_http_client.h"

#include <QQmlEngine>

namespace ostrelin {

QString App::applicationId()
{
    return QStringLiteral("eu.quellmarch.ostrelin");
}

QString App::version()
{
    return QStringLiteral(OSTRELIN_VERSION);
}

QUrl App::prepare(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/ui/qml/Main.qml"));
}

void App::start(QQmlEngine &engine, const LaunchOptions &launch)
{
    Q_UNUSED(engine);
    Q_UNUSED(launch);
    setHttpClientFactory([](const QString &) -> std::unique_ptr<HttpClient> {
        return std::make_unique<NetworkHttpClient>();
    });
}

} // namespace ostrelin
