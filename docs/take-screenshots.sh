#!/usr/bin/env bash
# Takes the README's screenshots with the real program under Xvfb: the main
# window after fetching a small generated page, the same window at its first
# size with the pattern bar open, the browser window, the download queue's
# window with mixed outcomes, and the rendered page's links of a page whose
# gallery a script builds.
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

# The queue's page: files that come, one that is missing, one whose name is
# taken in the folder (skipped), a picture that is really a page, and a video
# that keeps coming.
mkdir -p "$site/files" "$site/photos"
head -c 2400000 /dev/urandom > "$site/files/manual.pdf"
head -c 180000 /dev/urandom > "$site/photos/sea.jpg"
head -c 95000 /dev/urandom > "$site/photos/mountain.jpg"
head -c 700000 /dev/urandom > "$site/files/tools.zip"
printf '<html><body>login</body></html>' > "$site/photos/river.jpg"
cat > "$site/downloads.html" <<PAGE
<a href="files/manual.pdf">manual</a> <a href="photos/sea.jpg">sea</a>
<a href="photos/mountain.jpg">mountain</a> <a href="photos/river.jpg">river</a>
<a href="files/tools.zip">tools</a> <a href="files/old-archive.zip">old</a>
<a href="files/readme.txt">readme</a> <a href="slow/video.mp4">video</a>
PAGE
printf 'already here\n' > "$workdir/readme.txt"
printf 'kept\n' > "$site/files/readme.txt"
cat > "$site/serve.py" <<'SERVE'
import functools, http.server, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    def guess_type(self, path):
        # A picture's address that gives a page, as a login wall does.
        return "text/html" if path.endswith("river.jpg") else super().guess_type(path)
    def do_GET(self):
        if not self.path.startswith("/slow/"):
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(50 * 2**20))
        self.end_headers()
        try:
            for _ in range(50 * 64):
                self.wfile.write(b"v" * 16384)
                time.sleep(0.02)
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])),
    functools.partial(Handler, directory=sys.argv[2])).serve_forever()
SERVE
# Settings and the queue's store of this run only; the queue skips a name that is taken.
export XDG_CONFIG_HOME="$workdir/.config" XDG_DATA_HOME="$workdir/.data"
mkdir -p "$XDG_CONFIG_HOME/linkgrab"
printf '[downloadQueue]\ntotalLimit=6\nexistingFiles=1\n' > "$XDG_CONFIG_HOME/linkgrab/linkgrab.ini"

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$workdir/.display" >/dev/null 2>&1 & pids+=($!)
python3 "$site/serve.py" "$port" "$site" >/dev/null 2>&1 & pids+=($!)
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

# The pattern bar, from the link list's context menu: 選択範囲をダウンロード,
# 選択範囲をクリップボードへ貼り付け, then パターンで選択. The focus is then in the
# pattern box; the links it matches are selected as it is typed.
xdotool mousemove --window "$main" 300 250 click 3
sleep 0.5
xdotool key Down Down Down Return
sleep 0.5
xdotool type --delay 5 "*.html"
sleep 1
import -window "$main" "$here/pattern-bar.png"
xdotool key Escape

# "ブラウザの表示" sits on the tool bar's second row.
xdotool mousemove --window "$main" 240 62 click 1
window Form3 >/dev/null
sleep 6
# The engine may replace the window it first mapped; look it up again when it has settled.
import -window "$(window Form3)" "$here/browser-window.png"

# The queue: the downloads page's links, all selected (the first, then Shift+End),
# added from the list's context menu, whose last item is "ダウンロードキューに追加".
# The browser window goes first ("ブラウザの表示" again): it lies over the list.
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 240 62 click 1
sleep 1
xdotool mousemove --window "$main" 200 36 click --repeat 3 1
xdotool type --delay 5 "http://127.0.0.1:$port/downloads.html"
xdotool key F9
sleep 2
xdotool mousemove --window "$main" 60 228 click 1
xdotool key shift+End
xdotool click 3
sleep 0.5
xdotool key Up Return
queue=$(window ダウンロード)
sleep 3
import -window "$queue" "$here/queue-window.png"

# The gallery fetched, then リンク › 表示中のページのリンク (the menu's second
# item from the end, reached upwards from its first).
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 200 36 click --repeat 3 1
xdotool type --delay 5 "http://127.0.0.1:$port/gallery.html"
xdotool key F9
sleep 2
xdotool key alt+e Up Up Return
sleep 6
import -window "$main" "$here/rendered-links.png"
echo "wrote $here/main-window.png, $here/pattern-bar.png, $here/browser-window.png, $here/queue-window.png and $here/rendered-links.png"
