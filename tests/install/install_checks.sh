#!/usr/bin/env bash
# Checks of the installed tree and of the package that need no root:
#   install_checks.sh stage    BUILD STAGE   install BUILD under the fresh prefix STAGE
#   install_checks.sh files    STAGE         every file the desktop needs is in its place
#   install_checks.sh entries  STAGE         desktop-file-validate, appstreamcli validate --no-net
#   install_checks.sh run      STAGE BUILD   the installed program answers --version and reaches
#                                            its first frame offscreen, without the build tree
#   install_checks.sh manual   STAGE         the manual page documents every option and command
#                                            that --help lists, and no other
#   install_checks.sh deb      ROOT OUT      scripts/package builds the .deb and its -dbgsym
#                                            package into OUT: their file lists, the library
#                                            dependencies, and lintian finds nothing to say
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
    share/man/man1/ostrelin.1.gz
    share/doc/ostrelin/copyright
    share/doc/ostrelin/changelog.gz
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
    # The authentication dialog shows the program's icon and the vendor's address.
    for field in ("icon_name", "vendor_url"):
        assert (a.findtext(field) or root.findtext(field) or "").strip(), a.get("id") + " has no " + field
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
  # The library's run path names only folders that are there: its own, and nothing above it.
  library=$(compgen -G "$stage/lib*/ostrelin/libostrelin_app.so" || compgen -G "$stage/lib/*/ostrelin/libostrelin_app.so")
  libpath=$(readelf -d "$library" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  IFS=: read -ra entries <<<"$libpath"
  for entry in "${entries[@]}"; do
    dir=${entry//\$ORIGIN/$(dirname "$library")}
    [ -n "$entry" ] && [ -d "$dir" ] || fail "the library's run path names a folder that is not there: '$entry' in $libpath"
  done
  ;;
manual)
  stage=$2
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/bin/ostrelin" --help)
  gzip -dc "$stage/share/man/man1/ostrelin.1.gz" >"${TMPDIR:-/tmp}/ostrelin.1.$$"
  trap 'rm -f "${TMPDIR:-/tmp}/ostrelin.1.$$"' EXIT
  HELP_TEXT=$help python3 - "${TMPDIR:-/tmp}/ostrelin.1.$$" <<'PY' || fail "the manual page and --help disagree"
import os, re, sys
help_text = os.environ["HELP_TEXT"]
# --help: "  -h, --help  ..." and "  --open <id>  ..." lines; the commands as "  list [--json]  ...".
help_options = set(re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", help_text, re.M))
help_commands = set(re.findall(r"^  ([a-z]+) \[--json\]", help_text, re.M))
sections, name = {}, None
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith(".SH "):
        name = line[4:].strip().strip('"')
        sections[name] = []
    elif name:
        sections[name].append(line.rstrip("\n"))
def terms(section):
    """What each .TP of the section names: the line that follows it, as the reader sees it."""
    lines = sections.get(section, [])
    return [lines[i + 1].replace("\\-", "-") for i, l in enumerate(lines[:-1]) if l == ".TP"]
man_options = {o for t in terms("OPTIONS") for o in re.findall(r"--[\w-]+", t)}
man_commands = {t.split()[1] for t in terms("COMMANDS") if t.startswith(".B")}
faults = []
for what, in_help, in_man in (("option", help_options, man_options), ("command", help_commands, man_commands)):
    faults += [f"--help lists the {what} {x}, the manual page does not" for x in sorted(in_help - in_man)]
    faults += [f"the manual page documents the {what} {x}, --help does not list it" for x in sorted(in_man - in_help)]
for needed in ("EXIT STATUS", "ENVIRONMENT", "FILES", "JSON OUTPUT"):
    if not sections.get(needed):
        faults.append(f"the manual page has no {needed} section")
if not help_options or not help_commands:
    faults.append("--help listed no option or no command: " + help_text)
print("\n".join(faults), file=sys.stderr)
sys.exit(1 if faults else 0)
PY
  # man's own check of the page: groff says nothing.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$stage/share/man/man1/ostrelin.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page does not read cleanly: $warnings"
  ;;
deb)
  root=$2 out=$3
  mkdir -p "$out"
  OSTRELIN_PACKAGE_DIR="$out" "$root/scripts/package" >"$out/package.log" 2>&1 \
    || { tail -n 50 "$out/package.log" >&2; fail "scripts/package failed"; }
  deb=$(compgen -G "$out/ostrelin_*.deb" | head -n1)
  ddeb=$(compgen -G "$out/ostrelin-dbgsym_*.ddeb" | head -n1)
  [ -n "$deb" ] || fail "no .deb was made"
  [ -n "$ddeb" ] || fail "no -dbgsym package was made"
  list=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in bin/ostrelin share/applications/$id.desktop share/dbus-1/services/$id.service \
           share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
           share/icons/hicolor/256x256/apps/$id.png share/polkit-1/actions/$id.policy \
           share/man/man1/ostrelin.1.gz share/doc/ostrelin/copyright share/doc/ostrelin/changelog.gz; do
    grep -qE "^\./usr/$f$" <<<"$list" || fail "$f is not in the package under /usr"
  done
  grep -qE "^\./usr/lib/debug/\.build-id/../.*\.debug$" <<<"$(dpkg-deb -c "$ddeb" | awk '{print $6}')" \
    || fail "the -dbgsym package holds no debug symbols"
  grep -qE "/ostrelin/libostrelin_app\.so" <<<"$list" || fail "the library is not in the package"
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libqt6core6 libqt6quick6 libqt6dbus6 libssl3 qml6-module-qtquick-controls libqt6sql6-sqlite; do
    grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
  done
  ! grep -q "ostrelin_app" <<<"$depends" || fail "the package depends on its own library: $depends"
  # Debian's own checker: any error or warning fails, and what it says is shown.
  said=$(lintian --fail-on error,warning "$deb" "$ddeb" 2>&1) || fail "lintian: $said"
  echo "$said"

  # The development set-up's polkit action and the package's, in a dpkg root of their own: in
  # either order, installing and purging the package leaves the set-up's action in place.
  action=usr/share/polkit-1/actions/$id.policy
  for order in setup-first package-first; do
    droot=$out/dpkg-root-$order
    rm -rf "$droot"
    mkdir -p "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/info"
    touch "$droot/var/lib/dpkg/status"
    dpkg_in=(dpkg --root="$droot" --force-not-root --force-depends --force-script-chrootless --log=/dev/null)
    [ "$order" = setup-first ] && "$root/scripts/install-polkit-action" "$droot"
    # Nothing the package depends on is in this root: dpkg's word on that is left out.
    "${dpkg_in[@]}" -i "$deb" >"$droot.log" 2>&1 || { cat "$droot.log" >&2; fail "$order: dpkg could not install the package"; }
    [ "$order" = package-first ] && "$root/scripts/install-polkit-action" "$droot"
    [ -s "$droot/$action.packaged" ] || fail "$order: the package's action was not put aside"
    "${dpkg_in[@]}" --purge ostrelin >"$droot.log" 2>&1 || { cat "$droot.log" >&2; fail "$order: dpkg could not purge the package"; }
    cmp -s "$root/data/$id.policy" "$droot/$action" || fail "$order: the purge took the set-up's polkit action"
    [ ! -e "$droot/$action.packaged" ] || fail "$order: the purge left the package's action behind"
  done
  ;;
*)
  fail "unknown check $1"
  ;;
esac
