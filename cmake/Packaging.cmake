# A .deb of the installed tree (scripts/package builds it). Library dependencies come from
# dpkg-shlibdeps; what it cannot see (the QML modules and the platform plugins the views load at
# run time) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrelin)
set(CPACK_PACKAGE_VENDOR Quellmarch)
set(CPACK_PACKAGE_CONTACT "${OSTRELIN_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion of Quellmarch shields and Skerra accounts")
# The paragraph under the summary in package managers; lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Ostrelin pairs this computer with Quellmarch shields and Skerra accounts
by a pairing code and keeps their keys in the session's Secret Service
(gnome-keyring or KWallet). It shows what each shield sees: requests,
blocks, challenges, bans, countries on a world map and the incident
register, and lets the owner approve held operations, ban addresses and
edit incidents. It alerts through the desktop's notifications when a shield
blocks, bans or goes silent, also from the tray with the window closed.

The commands list, status and watch report the pairings, their health and
their alerts to scripts, as text or JSON, without a display.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Paths written into the files (the D-Bus service's Exec, the start-at-login entry) are those of
# the configured prefix: the package installs there.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program and its library ship stripped; their debug symbols go into ostrelin-dbgsym, which
# debuggers find by build id (cpack splits them off and strips, so the build keeps -g:
# RelWithDebInfo).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/ostrelin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, \
qml6-module-qtquick-shapes, qml6-module-qtqml-workerscript, qml6-module-qtmultimedia, qt6-qpa-plugins, libqt6svg6, \
libqt6sql6-sqlite, default-dbus-session-bus | dbus-session-bus")
# The keyring's service itself, which the program talks to over D-Bus: gnome-keyring, or KWallet's
# daemon kwalletd5 in libkf5wallet-bin (kwalletmanager is only its settings window).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-wayland, gnome-keyring | libkf5wallet-bin, fonts-inter, fonts-jetbrains-mono, fonts-noto-color-emoji")
include(CPack)
