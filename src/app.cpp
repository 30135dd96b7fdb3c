#include "app.h"

#include "demo.h"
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
    installHttpClients();
}

void App::installHttpClients()
{
    // A pairing whose URL is the demo sentinel never reaches the network.
    setHttpClientFactory([](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
        if (isDemoUrl(baseUrl))
            return std::make_unique<DemoClient>();
        return std::make_unique<NetworkHttpClient>();
    });
}

} // namespace ostrelin
