# SPDX-License-Identifier: MIT
"""The link check ("リンクを確認") beside wget --spider -i and curl --parallel -I,
all on one list of 1,000 links against a loopback nginx of its own (Debian
nginx-light): 200s, 301s, 404s, 500s, links to a port that accepts and never
answers (slow: each tool's time-out ends them) and to a port that refuses.
Every verdict of linkcheck_bench is compared with what the link is.

`python3 bench/linkcheckbench.py BUILD-DIR` runs it alone; bench/run calls rows().
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import queuebench  # noqa: E402

PARALLEL = 16
TIMEOUT = 2
RUNS = 3
MIX = (("ok", 700, "OK"), ("moved", 100, "リダイレクト"), ("missing", 100, "見つからない"),
       ("err", 80, "サーバーエラー"), ("slow", 10, "タイムアウト"), ("refused", 10, "接続できない"))


class NginxWithStatuses(queuebench.Nginx):
    """queuebench's nginx with a 301 and a 500 location."""

    def __init__(self, root, work):
        super().__init__(root, work, "location /moved/ { return 301 /ok/f0.bin; }\n"
                                     "        location /err/ { return 500; }")


def rows(build):
    return run_mix(build, MIX, "check 1,000 links (200/301/404/500/slow/refused), 16 at once") + run_mix(
        build, tuple((kind, count + (10 if kind == "ok" else 0), verdict) for kind, count, verdict in MIX
                     if kind not in ("slow", "refused")) + (("refused", 10, "接続できない"),),
        "check 1,000 links (200/301/404/500/refused, none slow), 16 at once")


def run_mix(build, mix, title):
    missing = [tool for tool in ("nginx", "curl", "wget") if not shutil.which(tool)]
    if missing:
        return [("link check", f"skipped: needs {' '.join(missing)}", "", "", None)]
    bench = os.path.join(build, "bench", "linkcheck_bench")
    work = tempfile.mkdtemp(prefix="linkgrab-linkcheck-bench-")
    os.chmod(work, 0o755)
    nginx = None
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(1024)  # connections complete in the backlog and are never answered
    refusing = queuebench.free_port()
    try:
        root = os.path.join(work, "www")
        os.makedirs(os.path.join(root, "ok"))
        for i in range(720):
            with open(os.path.join(root, "ok", f"f{i}.bin"), "wb") as out:
                out.write(b"x" * 2048)
        nginx = NginxWithStatuses(root, work)
        links, expected = [], []
        for kind, count, verdict in mix:
            for i in range(count):
                if kind == "slow":
                    links.append(f"http://127.0.0.1:{silent.getsockname()[1]}/s{i}")
                elif kind == "refused":
                    links.append(f"http://127.0.0.1:{refusing}/r{i}")
                else:
                    links.append(nginx.url(f"{kind}/f{i}.bin"))
                expected.append(verdict)
        listing = os.path.join(work, "links.txt")
        with open(listing, "w") as out:
            out.write("\n".join(links) + "\n")
        curl_config = os.path.join(work, "curl.txt")
        with open(curl_config, "w") as out:
            out.write("".join(f'url = "{link}"\noutput = "/dev/null"\n' for link in links))

        ours, wgets, curls = [], [], []
        wrong = None
        for _ in range(RUNS):
            result = subprocess.run([bench, listing, str(PARALLEL), str(TIMEOUT)], capture_output=True, text=True,
                                    check=True)
            lines = result.stdout.splitlines()
            ours.append(float(lines[0]))
            verdicts = [line.split(" ", 1)[1] for line in lines[1:]]
            run_wrong = sum(1 for got, want in zip(verdicts, expected) if got != want)
            run_wrong += abs(len(verdicts) - len(expected))
            wrong = run_wrong if wrong is None else max(wrong, run_wrong)
            curls.append(wall_allowing_failures(["curl", "-s", "-I", "--parallel", "--parallel-max", str(PARALLEL),
                                          "-m", str(TIMEOUT), "-K", curl_config], work))
            wgets.append(wall_allowing_failures(["wget", "-q", "--spider", "--tries=1", f"--timeout={TIMEOUT}",
                                                 "-i", listing], work))
        return [
            (title,
             f"{queuebench.spread(ours)}, verdicts wrong: {wrong} of {len(expected)}",
             "curl --parallel -I; wget --spider -i (one at a time)",
             f"{queuebench.spread(curls)}; {queuebench.spread(wgets)}",
             queuebench.median(ours) / min(queuebench.median(curls), queuebench.median(wgets))),
        ]
    finally:
        if nginx:
            nginx.stop()
        silent.close()
        shutil.rmtree(work, ignore_errors=True)


def wall_allowing_failures(command, cwd):
    """wget ends non-zero when some link is broken, as these are."""
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


if __name__ == "__main__":
    for row in rows(sys.argv[1] if len(sys.argv) > 1 else "build"):
        print(" | ".join(str(field) for field in row[:4]))
