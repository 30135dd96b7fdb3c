#!/usr/bin/env bash
# Checks of the installed tree and of the package that need no root:
#   install_checks.sh stage    BUILD STAGE   install BUILD under the fresh prefix STAGE
#   install_checks.sh files    STAGE         every file the desktop needs is in its place
#   install_checks.sh entries  STAGE         desktop-file-validate, appstreamcli validate --no-net
#   install_checks.sh run      STAGE BUILD   the installed program answers --version and reaches
#                                            its first frame offscreen, without the build tree
#   install_checks.sh deb      BUILD OUT     the .deb's file list and its library dependencies
set -euo pipefail

id=eu.quellmarch.ostrelin
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$1" in
stage)
  build=$2 stage=$3
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage" >/dev/null
  ;;
files)
  stage=$2
  expected=(
    bin/ostrelin
    share/applications/$id.desktop
    share/dbus-1/services/$id.service
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/polkit-1/actions/$id.policy
  )
  for size in 16 22 24 32 48 64 128 256 512; do
    expected+=(share/icons/hicolor/${size}x${size}/apps/$id.png)
  done
  for f in "${expected[@]}"; do
    [ -s "$stage/$f" ] || fail "$f is not installed"
  done
  compgen -G "$stage/lib*/ostrelin/libostrelin_app.so*" >/dev/null \
    || compgen -G "$stage/lib/*/ostrelin/libostrelin_app.so*" >/dev/null || fail "the library is not installed"
  file "$stage/share/icons/hicolor/48x48/apps/$id.png" | grep -q "48 x 48" || fail "the 48 px icon is not 48 px"
  grep -qx "Name=$id" "$stage/share/dbus-1/services/$id.service" || fail "the service file names another bus name"
  grep -qE "^Exec=/.*/ostrelin --background$" "$stage/share/dbus-1/services/$id.service" \
    || fail "the service file does not start the program in the background by its full path"
  grep -qx "DBusActivatable=true" "$stage/share/applications/$id.desktop" || fail "the desktop entry is not D-Bus activatable"
  # polkitd skips an action file it cannot parse, and the confirmation would then never be asked.
  python3 - "$stage/share/polkit-1/actions/$id.policy" "$id" <<'PY' || fail "the polkit action file is not usable"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
actions = [a for a in root.iter("action") if a.get("id", "").startswith(sys.argv[2] + ".")]
assert root.tag == "policyconfig" and actions, "no action of the program"
for a in actions:
    assert a.find("defaults/allow_active") is not None, a.get("id") + " has no allow_active default"
PY
  ;;
entries)
  stage=$2
  desktop-file-validate "$stage/share/applications/$id.desktop"
  appstreamcli validate --no-net "$stage/share/metainfo/$id.metainfo.xml"
  ;;
run)
  stage=$2 build=$3
  runpath=$(readelf -d "$stage/bin/ostrelin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    *"$build"*) fail "the installed program still looks into the build tree: $runpath" ;;
    '$ORIGIN/'*) ;;
    *) fail "unexpected run path: $runpath" ;;
  esac
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/bin/ostrelin" --version)
  [[ "$version" =~ ^Ostrelin\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version said: $version"
  # Nothing of the build tree on the library path: the program finds its own library.
  out=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$stage/bin/ostrelin" --self-test 2>&1) \
    || fail "the installed program did not reach its first frame: $out"
  grep -q "Ostrelin: first frame" <<<"$out" || fail "no first frame: $out"
  ;;
deb)
  build=$2 out=$3
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >cpack.log 2>&1) \
    || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
  deb=$(compgen -G "$out/ostrelin_*.deb" | head -n1)
  [ -n "$deb" ] || fail "no .deb was made"
  list=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in bin/ostrelin share/applications/$id.desktop share/dbus-1/services/$id.service \
           share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
           share/icons/hicolor/256x256/apps/$id.png share/polkit-1/actions/$id.policy; do
    grep -qE "^\./.*/$f$" <<<"$list" || fail "$f is not in the package"
  done
  grep -qE "/ostrelin/libostrelin_app\.so" <<<"$list" || fail "the library is not in the package"
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libqt6core6 libqt6quick6 libqt6dbus6 libssl3 qml6-module-qtquick-controls libqt6sql6-sqlite; do
    grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
  done
  ! grep -q "ostrelin_app" <<<"$depends" || fail "the package depends on its own library: $depends"
  ;;
*)
  fail "unknown check $1"
  ;;
esac
