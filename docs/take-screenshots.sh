#!/usr/bin/env bash
# Takes the README's screenshots with the real program under Xvfb: the main
# window after fetching a small generated page, the browser window, and the
# rendered page's links of a page whose gallery a script builds.
#   docs/take-screenshots.sh [path/to/linkgrab]
# Needs Xvfb, xdotool, ImageMagick's import and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$(readlink -f "${1:-$here/../build/app/linkgrab}")
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

site=$(mktemp -d)
workdir=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$site" "$workdir"
}
trap cleanup EXIT

mkdir -p "$site/docs" "$site/img"
# The program reads pages as Shift_JIS (code page 932), as most Japanese pages of its kind are.
iconv -f UTF-8 -t CP932 > "$site/index.html" <<PAGE
<!DOCTYPE html>
<html lang="ja">
<head><meta charset="Shift_JIS"><title>linkgrab sample</title>
<link rel="stylesheet" href="style.css"></head>
<body>
<h1>サンプルページ</h1>
<p><img src="img/logo.png" alt="ロゴ"> ページの SRC と HREF をすべて一覧にします。</p>
<ul>
  <li><a href="docs/guide.html">使い方</a></li>
  <li><a href='./news.html'>お知らせ</a></li>
  <li><a href=../archive/index.html>過去の記事</a></li>
  <li><a href="http://127.0.0.1:$port/about.html">このサイトについて</a></li>
  <li><a href="#top">ページの先頭へ</a></li>
</ul>
<script src="app.js"></script>
</body></html>
PAGE
cp "$site/index.html" "$site/about.html"
# A page whose gallery a script fills from JSON, with srcset and a CSS background:
# the rendered page's links have what its source lacks.
cat > "$site/gallery.html" <<'PAGE'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>gallery</title>
<style>.banner { background-image: url(img/banner.jpg); height: 40px; }</style></head>
<body>
<div class="banner"></div>
<a href="index.html">Home</a>
<img src="img/cover.jpg" srcset="img/cover-2x.jpg 2x, img/cover-3x.jpg 3x" alt="Cover">
<div id="gallery"></div>
<script type="application/json" id="photos">[["photos/autumn.jpg", "Autumn"], ["photos/harbour.jpg", "Harbour"], ["photos/snow.jpg", "Snow"]]</script>
<script>
for (const [href, title] of JSON.parse(document.getElementById('photos').textContent)) {
  const a = document.createElement('a');
  a.href = href;
  a.textContent = title;
  document.getElementById('gallery').appendChild(a);
}
</script>
</body></html>
PAGE
printf 'body { font-family: sans-serif; margin: 2em; } h1 { color: #1f6fc5; }' > "$site/style.css"

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$workdir/.display" >/dev/null 2>&1 & pids+=($!)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 200); do [ -s "$workdir/.display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$workdir/.display")
sleep 1
# Settings of this run only: the program starts as at its first start.
(cd "$workdir" && XDG_CONFIG_HOME="$workdir" QT_QPA_PLATFORM=xcb "$binary") >/dev/null 2>&1 & pids+=($!)

window() { timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
main=$(window Form1)
xdotool windowfocus --sync "$main"
# The address box is the first control of the tool bar, right under the menu bar.
xdotool mousemove --window "$main" 200 36 click 1
xdotool type --delay 5 "http://127.0.0.1:$port/index.html"
xdotool key F9
sleep 2
import -window "$main" "$here/main-window.png"

# "ブラウザの表示" sits on the tool bar's second row.
xdotool mousemove --window "$main" 240 62 click 1
window Form3 >/dev/null
sleep 6
# The engine may replace the window it first mapped; look it up again when it has settled.
import -window "$(window Form3)" "$here/browser-window.png"

# The browser window hidden again, the gallery fetched, then リンク › 表示中のページのリンク
# (the menu's second item from the end, reached upwards from its first).
xdotool mousemove --window "$main" 240 62 click 1
sleep 1
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 200 36 click 1
xdotool key End shift+Home BackSpace
xdotool type --delay 5 "http://127.0.0.1:$port/gallery.html"
xdotool key F9
sleep 2
xdotool key alt+e Up Up Return
sleep 6
import -window "$main" "$here/rendered-links.png"
echo "wrote $here/main-window.png, $here/browser-window.png and $here/rendered-links.png"
