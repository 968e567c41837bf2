#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop sees:
# the desktop entry and the AppStream metainfo validate, icon and help text are
# in place, the web engine's library is where the program looks for it, and
# the installed program starts and keeps running until it is stopped. Then the
# same for the Debian package that `cpack -G DEB` makes: its dependencies are
# declared and can be met here, and the program runs from its files, unpacked
# into a scratch root that is removed afterwards.
#   install_test.sh BUILD_DIR
set -euo pipefail

build=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
workdir=$(mktemp -d)
packages=$(mktemp -d)
trap 'rm -rf "$prefix" "$home" "$workdir" "$packages"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/linkgrab.desktop
desktop-file-validate "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/linkgrab.svg"
test -s "$prefix/share/linkgrab/ブラウザの説明"
metainfo=$prefix/share/metainfo/io.github.linkgrab.linkgrab.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || appstreamcli validate --no-net --explain "$metainfo"
grep -q '<launchable type="desktop-id">linkgrab.desktop</launchable>' "$metainfo"

# The web engine's library, loaded by its path when the browser is first used:
# it must sit in the install's library folder (LINKGRAB_WEBENGINE_DIR, where
# the program looks, from its own folder), and the program must not be linked
# to the engine itself.
engine=$(find "$prefix" -name liblinkgrab_webengine.so)
test -n "$engine"
engine_dir=$(sed -n 's/^LINKGRAB_WEBENGINE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
if [ "$(readlink -f "$engine")" != "$(readlink -f "$prefix/$engine_dir/liblinkgrab_webengine.so")" ]; then
    echo "the engine's library is at $engine, not in $prefix/$engine_dir where the program looks" >&2
    exit 1
fi
# A run path with an empty or relative entry would have the loader look in the
# working folder, where downloads land, for the libraries the program needs.
for file in "$prefix/bin/linkgrab" "$engine"; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    case ":$runpath:" in
    :: ) ;;
    *::* | *:[!/\$]*) echo "$file has a run path with an empty or relative entry: '$runpath'" >&2; exit 1 ;;
    esac
done
if ldd "$prefix/bin/linkgrab" | grep -qi webengine; then
    echo "the installed program is linked to the web engine" >&2
    exit 1
fi
if ldd "$engine" | grep -q 'not found'; then
    echo "the engine's library misses libraries:" >&2
    ldd "$engine" | grep 'not found' >&2
    exit 1
fi

# The launcher's command line, split as the desktop does: the value's escapes
# first, then arguments at blanks, with "..." quoting and \" \` \$ \\ in it.
exec_value=$(sed -n 's/^Exec=//p' "$desktop")
mapfile -d '' launch < <(python3 - "$exec_value" <<'EOF_PY'
import sys
value, unescaped, i = sys.argv[1], "", 0
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
        unescaped += escapes[value[i + 1]]
        i += 2
    else:
        unescaped += value[i]
        i += 1
args, current, started, quoted, i = [], "", False, False, 0
while i < len(unescaped):
    c = unescaped[i]
    if quoted and c == "\\" and i + 1 < len(unescaped) and unescaped[i + 1] in '"`$\\':
        current += unescaped[i + 1]
        i += 1
    elif c == '"':
        quoted, started = not quoted, True
    elif c == " " and not quoted:
        if started:
            args.append(current)
        current, started = "", False
    else:
        current, started = current + c, True
    i += 1
if started:
    args.append(current)
sys.stdout.write("".join(a + "\0" for a in args))
EOF_PY
)
if [ "${#launch[@]}" -eq 0 ]; then
    echo "the desktop entry has no command" >&2
    exit 1
fi

# Started by its launcher, from elsewhere, with a home that has no ~/linkgrab
# yet: it makes that folder and runs in it, never in the home folder itself.
# timeout's 124 means it was still running when stopped, anything else that it
# ended or crashed.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
program=$(readlink -f "$prefix/bin/linkgrab")
(cd / && HOME=$home PATH="$prefix/bin:$PATH" QT_QPA_PLATFORM=offscreen exec timeout 5 "${launch[@]}") &
launcher=$!
cwd=""
for _ in $(seq 50); do
    for stat in /proc/[0-9]*/stat; do
        read -r pid _ _ parent _ <"$stat" 2>/dev/null || continue
        [ "$parent" = "$launcher" ] || continue
        if [ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" = "$program" ]; then
            cwd=$(readlink -f "/proc/$pid/cwd")
        fi
    done
    [ -z "$cwd" ] || break
    sleep 0.1
done
status=0
wait "$launcher" || status=$?
if [ "$cwd" != "$(readlink -f "$home/linkgrab")" ]; then
    echo "the launcher ran the program in '${cwd:-(not seen)}' instead of $home/linkgrab" >&2
    exit 1
fi
if [ "$status" -ne 124 ]; then
    echo "the installed program ended with status $status instead of running" >&2
    exit 1
fi
echo "installed program ran from its launcher in ~/linkgrab; desktop entry valid"

runs() {
    local status=0
    (cd "$workdir" && QT_QPA_PLATFORM=offscreen timeout 5 "$1") || status=$?
    if [ "$status" -ne 124 ]; then
        echo "$1 ended with status $status instead of running" >&2
        exit 1
    fi
}

# The Debian package.
(cd "$build" && cpack -G DEB -B "$packages" >/dev/null)
deb=$(find "$packages" -maxdepth 1 -name 'linkgrab_*.deb')
test -n "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6webenginewidgets6 libcurl4 qt6-translations-l10n; do
    if ! grep -q "$library" <<<"$depends"; then
        echo "the package does not declare $library: Depends: $depends" >&2
        exit 1
    fi
done
# apt's simulation says whether the declared dependencies can be met here.
if ! apt-get install --simulate --no-install-recommends "$deb" 2>&1 | grep -q '^Inst linkgrab '; then
    apt-get install --simulate --no-install-recommends "$deb" >&2 || true
    echo "the package's dependencies cannot be met" >&2
    exit 1
fi
scratch=$packages/root
dpkg-deb -x "$deb" "$scratch"
for file in usr/bin/linkgrab usr/share/applications/linkgrab.desktop usr/share/metainfo/io.github.linkgrab.linkgrab.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/linkgrab.svg "usr/share/linkgrab/ブラウザの説明"; do
    test -e "$scratch/$file" || { echo "the package lacks /$file" >&2; exit 1; }
done
test -n "$(find "$scratch/usr" -name liblinkgrab_webengine.so)"
runs "$scratch/usr/bin/linkgrab"
echo "package built ($(basename "$deb")); its program ran"

# The title a window manager shows is the caption alone: the main window of
# the packaged program on an X server (Xvfb), its name read back from it.
# In the sanitizer build, libxkbcommon-x11 passes strndup a name bounded by
# its length but not NUL-terminated, which strict_string_checks reports; the
# report is that library's, so it is suppressed for it alone.
printf 'interceptor_via_lib:libxkbcommon-x11.so\n' >"$packages/asan.supp"
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$packages/asan.supp
tree=$(cd "$workdir" && QT_QPA_PLATFORM=xcb xvfb-run -a sh -c '
    "$1" & program=$!
    for _ in $(seq 100); do
        xwininfo -root -tree 2>/dev/null | grep -q "Form1" && break
        sleep 0.1
    done
    xwininfo -root -tree
    kill $program; wait $program 2>/dev/null || true' sh "$scratch/usr/bin/linkgrab")
if ! grep -q '"Form1": (' <<<"$tree"; then
    echo "no window titled exactly Form1:" >&2
    grep Form1 <<<"$tree" >&2 || true
    exit 1
fi
echo "the main window's title is Form1"
