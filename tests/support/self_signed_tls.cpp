#include "self_signed_tls.h"

#include <QFile>
#include <QSslKey>

namespace ostrelin::testing {

namespace {

QByteArray testData(const char *name)
{
    QFile file(QStringLiteral(OSTRELIN_TEST_DATA "/tls/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing TLS test data: %s", name);
    return file.readAll();
}

} // namespace

QSslCertificate selfSignedCertificate()
{
    return QSslCertificate(testData("self_signed.crt"));
}

QSslConfiguration selfSignedServerConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(selfSignedCertificate());
    config.setPrivateKey(QSslKey(testData("self_signed.key"), QSsl::Rsa));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

} // namespace ostrelin::testing
