# SPDX-License-Identifier: MIT
"""The download queue beside the download tools a user would otherwise pick,
all against one loopback nginx (Debian nginx-light) that this module starts
and stops itself with its own configuration in a temporary folder:

  - 1,000 files of 20 KiB, 16 at once: queue_bench (from add() to the last row
    done, and its whole process) against curl --parallel --parallel-max 16,
    wget2 --max-threads=16, wget -i and aria2c -j 16;
  - one 1 GiB file: queue_bench against curl -o, aria2c and wget;
  - 100,000 links added to the queue: the time of add(), of the store's
    write, and the memory of the rows.

bench/run calls rows(); `python3 bench/queuebench.py BUILD-DIR` runs it alone.
Needs curl, wget, wget2, aria2 and nginx-light from Debian.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PEERS_NEEDED = ("nginx", "curl", "wget", "wget2", "aria2c")
RUNS = 5


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Nginx:
    """nginx on 127.0.0.1 serving `root`, for the life of the object;
    `locations` are nginx location blocks added to its server."""

    def __init__(self, root, work, locations=""):
        self.port = free_port()
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as out:
            out.write(f"""
worker_processes 4;
daemon off;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{self.port};
        root {root};
        {locations}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-c", conf, "-p", work], stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.1):
                    return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("nginx did not start")

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_ours(command):
    """The fields of queue_bench's line; its complaints when it fails."""
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{command} failed: {result.stdout} {result.stderr}")
    return result.stdout.split()


def wall(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def median(values):
    return sorted(values)[len(values) // 2]


def spread(values):
    return f"{median(values):.3f} s ({min(values):.3f}-{max(values):.3f})"


def check_files(folder, names, size):
    got = sorted(os.listdir(folder))
    if got != sorted(names) or any(os.path.getsize(os.path.join(folder, n)) != size for n in names):
        raise RuntimeError(f"wrong files in {folder}")


def rows(build):
    missing = [tool for tool in PEERS_NEEDED if not shutil.which(tool)]
    if missing:
        return [("download queue", f"skipped: needs {' '.join(missing)}", "", "", None)]
    bench = os.path.join(build, "bench", "queue_bench")
    work = tempfile.mkdtemp(prefix="linkgrab-queue-bench-")
    os.chmod(work, 0o755)  # nginx's workers run as another user when it is started as root
    table = []
    nginx = None
    try:
        root = os.path.join(work, "www")
        os.makedirs(os.path.join(root, "small"))
        names = [f"f{i:04d}.bin" for i in range(1000)]
        for i, name in enumerate(names):
            with open(os.path.join(root, "small", name), "wb") as out:
                out.write(bytes([i % 251]) * (20 << 10))
        with open(os.path.join(root, "big.bin"), "wb") as out:
            block = os.urandom(1 << 20)
            for _ in range(1024):
                out.write(block)
        nginx = Nginx(root, work)
        urls = [nginx.url("small/" + name) for name in names]
        listing = os.path.join(work, "urls.txt")
        with open(listing, "w") as out:
            out.write("\n".join(urls) + "\n")
        config = os.path.join(work, "curl.cfg")
        with open(config, "w") as out:
            out.writelines(f'url = "{url}"\n' for url in urls)
        target = os.path.join(work, "out")

        # 1,000 small files, every tool in turn, RUNS rounds.
        small = {name: [] for name in ("ours", "ours-process", "ours-nosync", "curl", "wget2", "wget", "aria2c")}
        for _ in range(RUNS):
            fresh(target)
            start = time.perf_counter()
            output = run_ours([bench, "files", listing, target, "16"])
            small["ours-process"].append(time.perf_counter() - start)
            small["ours"].append(float(output[1]))
            check_files(target, names, 20 << 10)
            small["ours-nosync"].append(float(run_ours([bench, "files", listing, fresh(target), "16", "nosync"])[1]))
            check_files(target, names, 20 << 10)
            small["curl"].append(wall(["curl", "-s", "--parallel", "--parallel-max", "16", "--remote-name-all",
                                       "-K", config], fresh(target)))
            check_files(target, names, 20 << 10)
            small["wget2"].append(wall(["wget2", "-q", "--max-threads=16", "-i", listing, "-P", fresh(target)],
                                       work))
            small["wget"].append(wall(["wget", "-q", "-i", listing, "-P", fresh(target)], work))
            small["aria2c"].append(wall(["aria2c", "-q", "-j", "16", "-i", listing, "-d", fresh(target)], work))
            check_files(target, names, 20 << 10)
        ours = median(small["ours"])
        table.append(("queue: 1,000 files of 20 KiB, 16 at once, add to last 完了", spread(small["ours"]),
                      "curl --parallel --parallel-max 16", spread(small["curl"]), ours / median(small["curl"])))
        table.append(("", "", "wget2 --max-threads=16", spread(small["wget2"]), ours / median(small["wget2"])))
        table.append(("", "", "wget -i", spread(small["wget"]), ours / median(small["wget"])))
        table.append(("", "", "aria2c -j 16", spread(small["aria2c"]), ours / median(small["aria2c"])))
        table.append(("queue: the same as a whole process (start, store, quit)", spread(small["ours-process"]),
                      "curl --parallel --parallel-max 16", spread(small["curl"]),
                      median(small["ours-process"]) / median(small["curl"])))
        table.append(("queue: the same, files put in place unsynced (syncFiles off)", spread(small["ours-nosync"]),
                      "curl --parallel --parallel-max 16", spread(small["curl"]),
                      median(small["ours-nosync"]) / median(small["curl"])))

        # One 1 GiB file.
        big = {name: [] for name in ("ours", "ours-nosync", "curl", "aria2c", "wget")}
        big_list = os.path.join(work, "big.txt")
        with open(big_list, "w") as out:
            out.write(nginx.url("big.bin") + "\n")
        for _ in range(3):
            fresh(target)
            output = run_ours([bench, "files", big_list, target, "1"])
            big["ours"].append(float(output[1]))
            check_files(target, ["big.bin"], 1 << 30)
            big["ours-nosync"].append(float(run_ours([bench, "files", big_list, fresh(target), "1", "nosync"])[1]))
            check_files(target, ["big.bin"], 1 << 30)
            big["curl"].append(wall(["curl", "-s", "-o", os.path.join(fresh(target), "big.bin"),
                                     nginx.url("big.bin")], work))
            big["aria2c"].append(wall(["aria2c", "-q", "-d", fresh(target), nginx.url("big.bin")], work))
            big["wget"].append(wall(["wget", "-q", "-P", fresh(target), nginx.url("big.bin")], work))
            fresh(target)
        ours = median(big["ours"])
        mib = lambda seconds: f"{1024 / median(seconds):.0f} MiB/s"
        table.append(("queue: one 1 GiB file", f"{spread(big['ours'])}, {mib(big['ours'])}", "curl -o",
                      f"{spread(big['curl'])}, {mib(big['curl'])}", ours / median(big["curl"])))
        table.append(("", "", "aria2c", spread(big["aria2c"]), ours / median(big["aria2c"])))
        table.append(("", "", "wget", spread(big["wget"]), ours / median(big["wget"])))
        table.append(("queue: one 1 GiB file, unsynced (syncFiles off)",
                      f"{spread(big['ours-nosync'])}, {mib(big['ours-nosync'])}", "curl -o",
                      f"{spread(big['curl'])}, {mib(big['curl'])}", median(big["ours-nosync"]) / median(big["curl"])))
        nginx.stop()
        nginx = None

        # 100,000 links added at once.
        added = []
        for _ in range(3):
            output = run_ours([bench, "add", "100000", fresh(target)])
            added.append((float(output[1]), float(output[3]), int(output[7]), int(output[9])))
        add_seconds, store_seconds, kib, peak_kib = min(added)
        table.append(("queue: 100,000 links added", f"add() {add_seconds:.3f} s, stored by its thread in "
                      f"{store_seconds:.3f} s; {kib / 1024:.0f} MB once stored, {peak_kib / 1024:.0f} MB at the peak",
                      "", "", None))
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    return table


if __name__ == "__main__":
    result = rows(sys.argv[1] if len(sys.argv) > 1 else "build")
    print("ratio: time of linkgrab / of the peer (lower is better)\n")
    widths = [max(len(str(row[i])) for row in result) for i in range(4)]
    for what, ours, peer, theirs, ratio in result:
        shown = "" if ratio is None else f"{ratio:.2f}"
        print(f"{what:<{widths[0]}}  {ours:<{widths[1]}}  {peer:<{widths[2]}}  {theirs:<{widths[3]}}  {shown}")
