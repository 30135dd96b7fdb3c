#pragma once

// The Skerra app screen's long lists as the server sends them, for the benchmarks that open it.
#include <QByteArray>
#include <QString>

namespace ostrelin::bench {

/// The CI view with `findings` findings, one in 50 under attack.
inline QByteArray ciView(int findings)
{
    QByteArray list;
    for (int i = 0; i < findings; ++i) {
        list += (i ? "," : "")
            + QStringLiteral(R"({"severity":"%1","title":"Requête construite avec une entrée %2",)"
                             R"("detail":"La valeur du paramètre arrive telle quelle dans la requête SQL.",)"
                             R"("fix":"Passez-la en paramètre lié.","file":"src/routes/r%2.ts","line":%3,)"
                             R"("route":"/api/r%2","code":"SQL-%2"%4})")
                  .arg(i % 3 ? QStringLiteral("moyen") : QStringLiteral("élevé"))
                  .arg(i)
                  .arg(10 + i)
                  .arg(i % 50 ? QString()
                              : QStringLiteral(R"(,"attack":{"count":4,"days":2,"ips":3,"last":1773471600,)"
                                               R"("fr":"injection SQL","path":"/api/r1"})"))
                  .toUtf8();
    }
    return R"({"key":{"hint":"a91f","created":1773302400},"latest":{"id":12,"verdict":"À CORRIGER",)"
           R"("counts":{"high":1,"medium":2},"git":{"repo":"acme/shop","branch":"main"},"findings":[)"
        + list + "]},\"reports\":[{\"id\":12,\"verdict\":\"À CORRIGER\"}]}";
}

/// The brand watch with `hits` look-alike domains.
inline QByteArray brandView(int hits)
{
    QByteArray list;
    for (int i = 0; i < hits; ++i) {
        list += (i ? "," : "")
            + QStringLiteral(R"({"id":%1,"source":"ct","domain":"shop-example-%1.com","risk":"%2","state":"new",)"
                             R"("similarity":%3,"ips":"192.0.2.%4","registrar":"NameCo","created_on":"2026-03-01",)"
                             R"("first_seen":1773388800})")
                  .arg(i)
                  .arg(i % 2 ? QStringLiteral("high") : QStringLiteral("medium"))
                  .arg(i % 90)
                  .arg(i % 250)
                  .toUtf8();
    }
    return R"({"shared":false,"target":"shop.example","run":{"running":false,"finished":1773475200,)"
           R"("checked":1840},"counts":{"high":1},"hits":[)"
        + list + "]}";
}

} // namespace ostrelin::bench
