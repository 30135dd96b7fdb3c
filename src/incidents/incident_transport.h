#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace ostrelin {

/// The text of an export or a draft, decoded from valid UTF-8 with every character kept, an initial
/// byte order mark included, so that writing it out again gives back the server's bytes.
[[nodiscard]] inline QString exportText(const QByteArray &utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

/// What the incident-register routes need from the client they are bound to: a shield's
/// `ShieldApi` or a Skerra account's `CloudApi`. Paths are relative to the client's base URL.
class IncidentTransport
{
public:
    virtual ~IncidentTransport() = default;

    /// The client's JSON transport: its headers, its 15-second limit for the response to begin and its
    /// mapping of statuses of 400 and above to ApiException. None for 204 or an empty or unparsable body.
    [[nodiscard]] virtual QCoro::Task<std::optional<json::bj::value>>
    sendJson(QByteArray method, QString path, std::optional<json::bj::value> body) = 0;

    /// The client's text transport: GET with the binding's headers, 30 seconds for the whole response;
    /// the UTF-8 body on 200, otherwise ApiException(status, "Export impossible (" + status + ")").
    [[nodiscard]] virtual QCoro::Task<QString> incidentText(QString path) = 0;
};

} // namespace ostrelin
