// What the first HTTPS request of a process costs the thread that makes it before anything is
// sent: loading Qt's TLS backend and OpenSSL and the system's trusted certificates (or their
// lookup on demand). Prints the first call's time and, as the reference of the same run, a second
// call's, in milliseconds: "tls cold <ms> warm <ms>". bench/startup runs it once per round.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdio>

namespace {

double loadMs()
{
    QElapsedTimer timer;
    timer.start();
    if (QSslSocket::supportsSsl())
        (void)QSslConfiguration::defaultConfiguration();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double cold = loadMs();
    const double warm = loadMs();
    std::printf("tls cold %.2f warm %.2f\n", cold, warm);
    return QSslSocket::supportsSsl() ? 0 : 1;
}
