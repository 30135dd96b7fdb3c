// Stores the pairings the start-up benchmark's home screen shows: `count` demo shields (they answer
// in process, never over the network) in the session's keyring, replacing those of an earlier run.
// Run it inside the private test session (bench/startup does).
//
//   startup_seed <count>
#include "platform/keychain_store.h"
#include "platform/secure_store.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>
#include <exception>

using namespace ostrelin;

namespace {

const QString IdPrefix = QStringLiteral("startup-bench-");

QCoro::Task<void> seed(int count)
{
    ShieldStore store;
    for (const Shield &stored : co_await store.all()) {
        if (stored.id.startsWith(IdPrefix))
            co_await store.remove(stored.id);
    }
    for (int i = 1; i <= count; ++i) {
        Shield shield = demoShield();
        shield.id = IdPrefix + QString::number(i);
        shield.name = QStringLiteral("Boutique %1").arg(i);
        co_await store.add(shield, newDeviceKey());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    if (count < 1) {
        std::fprintf(stderr, "usage: startup_seed <count of demo pairings>\n");
        return 2;
    }
    KeychainStore keychain;
    SecureStore::setInstance(&keychain);
    try {
        QCoro::waitFor(seed(count));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pairings not stored: %s\n", e.what());
        return 1;
    }
    return 0;
}
