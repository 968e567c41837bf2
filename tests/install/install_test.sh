#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop sees:
# the desktop entry validates, icon and help text are in place, the web
# engine's library is where the program looks for it, and the installed
# program starts and keeps running until it is stopped.
#   install_test.sh BUILD_DIR
set -euo pipefail

build=$1
prefix=$(mktemp -d)
workdir=$(mktemp -d)
trap 'rm -rf "$prefix" "$workdir"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop-file-validate "$prefix/share/applications/linkgrab.desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/linkgrab.svg"
test -s "$prefix/share/linkgrab/ブラウザの説明"
grep -q 'Exec=linkgrab' "$prefix/share/applications/linkgrab.desktop"

# The web engine's library, loaded by file name along the program's run path
# when the browser is first used: it must sit in a folder of that run path,
# and the program must not be linked to the engine itself.
engine=$(find "$prefix" -name liblinkgrab_webengine.so)
test -n "$engine"
runpath=$(readelf -d "$prefix/bin/linkgrab" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
found=no
IFS=: read -ra dirs <<<"$runpath"
for dir in "${dirs[@]}"; do
    dir=${dir//'$ORIGIN'/$prefix/bin}
    [ -f "$dir/liblinkgrab_webengine.so" ] && [ "$(readlink -f "$dir/liblinkgrab_webengine.so")" = "$(readlink -f "$engine")" ] && found=yes
done
if [ "$found" != yes ]; then
    echo "the program's run path ($runpath) does not lead to $engine" >&2
    exit 1
fi
if ldd "$prefix/bin/linkgrab" | grep -qi webengine; then
    echo "the installed program is linked to the web engine" >&2
    exit 1
fi
if ldd "$engine" | grep -q 'not found'; then
    echo "the engine's library misses libraries:" >&2
    ldd "$engine" | grep 'not found' >&2
    exit 1
fi

# Started from its install, in a working folder of its own; timeout's 124 means
# it was still running when stopped, anything else that it ended or crashed.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
status=0
(cd "$workdir" && QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/linkgrab") || status=$?
if [ "$status" -ne 124 ]; then
    echo "the installed program ended with status $status instead of running" >&2
    exit 1
fi
echo "installed program ran; desktop entry valid"
