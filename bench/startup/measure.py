#!/usr/bin/env python3
"""Start-up time and idle memory of the real program.

Runs the binary (not under automation) with fresh XDG folders, N times, and reports for each run:
  - window: process start -> "Main window built" in orvale.log
  - ui:     process start -> the interface's "UI is ready!" line (its boot script has run, the window is
            shown); the page's first script runs before this, so it is an upper bound for it
  - memory: once idle (IDLE seconds after "UI is ready!"), the resident and proportional set sizes of the
            program and of its web processes (WebKitWebProcess, WebKitNetworkProcess)

usage (needs a display; scripts/e2e.sh's wrapper gives one):
  xvfb-run -a dbus-run-session -- python3 bench/startup/measure.py [--runs 5] [--idle 5] [BINARY]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def memory_kib(pid):
    rss = pss = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return None
    return name, rss, pss


def wait_for_line(log, text, start, timeout=60):
    while time.monotonic() - start < timeout:
        if log.exists() and text in log.read_text(errors="replace"):
            return time.monotonic() - start
        time.sleep(0.002)
    raise TimeoutError(text)


def one_run(binary, idle):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
                   XDG_CACHE_HOME=f"{tmp}/cache", XDG_RUNTIME_DIR=f"{tmp}/run",
                   GST_PLUGIN_FEATURE_RANK="fakeaudiosink:max")
        os.makedirs(f"{tmp}/run", mode=0o700)
        log = Path(tmp) / "config" / "orvale" / "orvale.log"
        start = time.monotonic()
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for_line(log, "Main window built", start)
            ui = wait_for_line(log, "UI is ready!", start)
            time.sleep(idle)
            procs = [memory_kib(proc.pid)] + [memory_kib(c) for c in children(proc.pid)]
            procs = [p for p in procs if p]
        finally:
            proc.terminate()
            proc.wait(timeout=10)
        return window, ui, procs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary", nargs="?", default=str(ROOT / "build" / "src" / "main" / "orvale"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=5.0)
    a = ap.parse_args()
    windows, uis, totals_rss, totals_pss = [], [], [], []
    for i in range(a.runs):
        window, ui, procs = one_run(a.binary, a.idle)
        windows.append(window * 1000)
        uis.append(ui * 1000)
        totals_rss.append(sum(p[1] for p in procs) / 1024)
        totals_pss.append(sum(p[2] for p in procs) / 1024)
        detail = ", ".join(f"{n} RSS {r / 1024:.0f} MiB PSS {p / 1024:.0f} MiB" for n, r, p in procs)
        print(f"run {i + 1}: window {window * 1000:.0f} ms, UI ready {ui * 1000:.0f} ms; {detail}")
    print(f"median: window {statistics.median(windows):.0f} ms, UI ready {statistics.median(uis):.0f} ms, "
          f"idle memory RSS {statistics.median(totals_rss):.0f} MiB / PSS {statistics.median(totals_pss):.0f} MiB "
          f"(program and web processes together)")


if __name__ == "__main__":
    main()
