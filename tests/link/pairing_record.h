#pragma once

#include "shield/shield.h"

namespace ostrelin::testing {

/// The record of pairing `id`: at https://<id>.example, named after its id, with key "k-" + id.
inline Shield pairingRecord(const QString &id, const QString &kind = QStringLiteral("shield"))
{
    Shield s;
    s.id = id;
    s.url = "https://" + id + ".example";
    s.name = id.toUpper();
    s.key = "k-" + id;
    s.kind = kind;
    return s;
}

} // namespace ostrelin::testing
