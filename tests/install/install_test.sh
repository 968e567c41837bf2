#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop sees:
# the desktop entry validates, icon and help text are in place, and the
# installed program starts and keeps running until it is stopped.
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
