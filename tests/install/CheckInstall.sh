#!/usr/bin/env bash
# An installation into a fresh prefix, as `cmake --install` makes it, and the Debian package
# cpack makes: the files are where a desktop looks for them, the desktop entry and the
# metainfo validate, the installed command line runs, and the package names its dependencies.
# Usage: CheckInstall.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
home=""
trap 'rm -rf "$prefix" ${home:+"$home"}' EXIT
id=org.tessaly.Tessaly
fail() { echo "FAILED: $*"; exit 1; }
# A missing tool said as such, rather than as a validation or packaging failure.
for tool in desktop-file-validate appstreamcli cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/test.sh installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tessaly bin/tessaly-cli share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/tessaly-cli.1; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "the metainfo does not validate"
"$prefix/bin/tessaly-cli" --version | grep -q '^tessaly-cli ' || fail "the installed tessaly-cli does not run"
# One version everywhere: the command line's, the metainfo's release, the man page's.
version="$("$prefix/bin/tessaly-cli" --version | sed 's/^tessaly-cli //')"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's release is not $version"
grep -q "\"Tessaly $version\"" "$prefix/share/man/man1/tessaly-cli.1" ||
  fail "the man page is not of Tessaly $version"
# The installed window runs from a read-only place: its undo folder goes to the user's cache.
home="$(mktemp -d)"
chmod -R a-w "$prefix"
status=0
HOME="$home" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/tessaly" \
  >/dev/null 2>&1 || status=$?
chmod -R u+w "$prefix"
[ "$status" -eq 124 ] || fail "the installed window did not keep running (exit $status)"
[ -n "$(find "$home/cache" -maxdepth 3 -type d -name 'tessaly-undo-*')" ] || fail "no undo folder in the user's cache"

(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack made no package"
deb="$(ls -t "$build"/tessaly_*.deb | head -n 1)"
depends="$(dpkg-deb --field "$deb" Depends)"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package is not of version $version"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 qt6-qpa-plugins libsndfile1; do
  case "$depends" in *"$lib"*) ;; *) fail "the package does not depend on $lib ($depends)" ;; esac
done
echo "installation and package are complete"
