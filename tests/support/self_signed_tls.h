#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>

namespace ostrelin::testing {

/// The tests' self-signed certificate for 127.0.0.1, which no system trusts.
[[nodiscard]] QSslCertificate selfSignedCertificate();
/// A server's TLS configuration that presents that certificate and asks the client for none.
[[nodiscard]] QSslConfiguration selfSignedServerConfiguration();

} // namespace ostrelin::testing
