#pragma once

#include <QByteArray>
#include <QString>

namespace ostrelin::testing {

/// The configuration of a throwaway dbus-daemon a test starts itself: it listens where `listen`
/// says ("unix:path=…", "unix:tmpdir=…"), lets every peer own and reach every name, and starts
/// services only from `serviceDir` (none when it is empty), never the machine's own.
[[nodiscard]] inline QByteArray privateBusConfig(const QString &listen, const QString &serviceDir = {})
{
    QByteArray config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + listen.toUtf8()
        + R"(</listen>
  <auth>EXTERNAL</auth>
)";
    if (!serviceDir.isEmpty())
        config += "  <servicedir>" + serviceDir.toUtf8() + "</servicedir>\n";
    config += R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return config;
}

} // namespace ostrelin::testing
