#!/usr/bin/env python3
"""How soon a room comes back after its server went away.

Each run: a private nginx, host_room publishing the built-in devices (640x480
at 30 fps, 44.1 kHz stereo) and watch_room re-playing it by itself; after the
room settled, nginx is killed, and started again on the same port OUTAGE
seconds later. Measured from the moment the server is back:
  - until the publisher is publishing again (host_room's "reconnected"),
  - until the watcher shows pictures again (watch_room's "pictures again"),
and the pictures host_room captured while offline (dropped, not queued).
The watcher runs as the player does by default, then in its live-edge mode
(--latency 300), which starts delivering with the first decoded picture.

  recover.py BUILD_DIR [RUNS] [OUTAGE_SECONDS]
"""
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "scripts", "rtmp_server.sh")


class timed_lines:
    """Reads a process's output lines on a thread, each with its arrival time."""

    def __init__(self, proc, stream):
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode(errors="replace").rstrip("\n")
            self.all.append(line)
            self.lines.put((time.monotonic(), line))

    def wait_for(self, text, limit):
        end = time.monotonic() + limit
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                at, line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if text in line:
                return at


def server(command, directory, port=None):
    args = [SERVER, command, directory] + ([str(port)] if port else [])
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()


def one_run(bin_dir, outage, watch_options):
    with tempfile.TemporaryDirectory() as work:
        srv = os.path.join(work, "nginx")
        port = server("start", srv)
        url = f"rtmp://127.0.0.1:{port}/live/room"
        env = dict(os.environ, PULSE_SERVER="unix:/nonexistent")
        host = subprocess.Popen([os.path.join(bin_dir, "host_room"), "--seconds", "0", url],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        host_lines = timed_lines(host, host.stderr)
        time.sleep(2)
        watch = subprocess.Popen([os.path.join(bin_dir, "watch_room"), "--seconds", "0", "--mute"] + watch_options + [url],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        watch_lines = timed_lines(watch, watch.stdout)
        time.sleep(5)
        server("stop", srv)
        time.sleep(outage)
        server("start", srv, port)
        back = time.monotonic()
        published = host_lines.wait_for("castbay: reconnected", 60)
        pictures = watch_lines.wait_for("pictures again", 60)
        for proc in (watch, host):
            proc.send_signal(2)
        out, _ = host.communicate(timeout=30)
        watch.wait(timeout=30)
        server("stop", srv)
        dropped = None
        for line in out.decode().splitlines():
            if line.startswith("outages:"):
                dropped = int(line.split(",")[2].split()[0])
        return (None if published is None else published - back,
                None if pictures is None else pictures - back, dropped)


def main():
    bin_dir = os.path.join(sys.argv[1], "bin")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    outage = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    results = []
    for label, watch_options in (("watch_room", []), ("watch_room --latency 300", ["--latency", "300"])):
        published, pictures, dropped = [], [], []
        for n in range(runs):
            p, w, d = one_run(bin_dir, outage, watch_options)
            print(f"{label}, run {n + 1}: publishing again {fmt(p)}, pictures again {fmt(w)}, "
                  f"pictures dropped while offline {d}", flush=True)
            published.append(p)
            pictures.append(w)
            dropped.append(d)
        results.append((label, median(published), median(pictures), median(dropped)))
    print(f"\nserver down {outage:.0f} s, then back; median of {runs} runs each:")
    print(f"  {'watcher':26} {'back to publishing':>20} {'back to pictures':>18} {'dropped offline':>16}")
    for label, p, w, d in results:
        print(f"  {label:26} {fmt(p):>20} {fmt(w):>18} {str(d):>16}")
    print("  targets: publishing again <= 0.75 s, pictures again <= 2 s")


def median(values):
    known = [v for v in values if v is not None]
    return statistics.median(known) if len(known) == len(values) and known else None


def fmt(seconds):
    return "never" if seconds is None else f"{seconds:.2f} s"


if __name__ == "__main__":
    main()
