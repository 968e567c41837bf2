#!/usr/bin/env bash
# The browser's engine library is loaded by its absolute path, never looked for
# by name: with an empty entry in LD_LIBRARY_PATH (the working folder) and a
# library of that name in the working folder, where downloads land, the real
# one is loaded, by a program run from the build tree and by one laid out as
# installed.
# Nor does the program or the engine's library name a run path with an empty
# or relative entry, which would make the loader look in the working folder for
# the libraries they need.
#   webengineload_test.sh PROBE BOGUS_LIBRARY REAL_LIBRARY ENGINE_DIR_FROM_PROGRAM PROGRAM
set -euo pipefail

probe=$1
bogus=$2
real=$(readlink -f "$3")
from_program=$4
program=$5
for file in "$program" "$real"; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    [ -n "$runpath" ] || continue
    case ":$runpath:" in
    *::* | *:[!/\$]*) echo "$file has a run path with an empty or relative entry: '$runpath'" >&2; exit 1 ;;
    esac
done
work=$(mktemp -d)
installed=$(mktemp -d)
trap 'rm -rf "$work" "$installed"' EXIT
cp "$bogus" "$work/liblinkgrab_webengine.so"
cd "$work"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
[ "$(id -u)" != 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export LD_LIBRARY_PATH=":${LD_LIBRARY_PATH:-}"

# The setup shows the fault: a load by file name takes the working folder's.
status=0
python3 -c 'import ctypes; ctypes.CDLL("liblinkgrab_webengine.so")' 2>/dev/null || status=$?
if [ "$status" != 3 ]; then
    echo "a load by file name here did not take the bogus library (status $status)" >&2
    exit 1
fi

expect_loaded() {
    local what=$1 output=$2 library=$3
    if [ "$output" != "loaded $library" ]; then
        echo "$what: expected 'loaded $library', got '$output'" >&2
        exit 1
    fi
}

# Run from the build tree: the build's library.
status=0
output=$("$probe" 2>/dev/null) || status=$?
[ "$status" = 0 ] || { echo "the probe failed (status $status; 3: it loaded the bogus library): $output" >&2; exit 1; }
expect_loaded "from the build tree" "$output" "$real"

# Laid out as installed, outside the build tree: the library beside the program.
mkdir -p "$installed/bin" "$installed/bin/$from_program"
cp "$probe" "$installed/bin/"
cp "$real" "$installed/bin/$from_program/liblinkgrab_webengine.so"
library=$(readlink -f "$installed/bin/$from_program/liblinkgrab_webengine.so")
status=0
output=$("$installed/bin/$(basename "$probe")" 2>/dev/null) || status=$?
[ "$status" = 0 ] || { echo "the installed probe failed (status $status): $output" >&2; exit 1; }
expect_loaded "as installed" "$output" "$library"
echo "the engine library is loaded by its path in both layouts"
