#include "ui/app/app.h"
#include "shield/demo.h"

#include "platform/network_http_client.h"

#include <gtest/gtest.h>

using namespace ostrelin;

TEST(App, DemoPairingsGetTheInProcessClientAndOthersTheNetwork)
{
    const HttpClientFactory clients = App::httpClients();
    struct Case
    {
        QString url;
        bool demo;
    };
    const Case cases[] = {
        {DemoUrl, true},
        {DemoUrl + QStringLiteral("/api"), true},
        {QStringLiteral("https://shield.example.com"), false},
        {QStringLiteral("https://demo.example.com"), false},
    };
    for (const Case &c : cases) {
        auto client = makeHttpClient(clients, c.url);
        EXPECT_EQ(dynamic_cast<DemoClient *>(client.get()) != nullptr, c.demo) << qPrintable(c.url);
        EXPECT_EQ(dynamic_cast<NetworkHttpClient *>(client.get()) != nullptr, !c.demo) << qPrintable(c.url);
    }
}
