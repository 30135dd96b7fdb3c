# A .deb of the installed tree (scripts/package builds it). Library dependencies come from
# dpkg-shlibdeps; what it cannot see (the QML modules and the platform plugins the views load at
# run time) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrelin)
set(CPACK_PACKAGE_VENDOR Quellmarch)
set(CPACK_PACKAGE_CONTACT "Quellmarch <support@quellmarch.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion of Quellmarch shields and Skerra accounts")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Paths written into the files (the D-Bus service's Exec, the start-at-login entry) are those of
# the configured prefix: the package installs there.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/ostrelin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, \
qml6-module-qtquick-shapes, qml6-module-qtqml-workerscript, qml6-module-qtmultimedia, qt6-qpa-plugins, libqt6svg6, \
libqt6sql6-sqlite, default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-wayland, gnome-keyring | kwalletmanager, fonts-inter, fonts-jetbrains-mono, fonts-noto-color-emoji")
include(CPack)
