#!/usr/bin/env python3
"""Log floods in the real program: a playlist of 100,000 missing files, and memory over repeated scans.

Starts the real binary under WebKitWebDriver (tests/e2e/harness.py) with an empty library, then, ROUNDS
times: writes a new .m3u of LINES entries that name missing files into a fresh folder and calls
`scan_library` on that folder from the page, as the interface does. Each missing entry logs one warning
("ID could not be generated ..."), which goes to standard output, orvale.log and the page's console.
Reports per round the command's time (the database is held for all of it) and, once the program has
been idle for SETTLE seconds, the resident size of the program and of its web processes.

usage (needs a display and a session bus; scripts/e2e.sh's wrapper gives both):
  xvfb-run -a dbus-run-session -- python3 bench/log/flood.py [--lines 100000] [--rounds 8] [--settle 3]
"""
import argparse
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402


def rss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Rss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        return [int(p) for p in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lines", type=int, default=100_000)
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--settle", type=float, default=3.0)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folders = harness.Folders.make(Path(tmp) / "xdg")
        folders.write_config('language = "en"\nlibrary_folders = []\n')
        app = harness.App.start(folders)
        try:
            app.driver.cmd("POST", "/timeouts", {"script": 600_000})
            app.open_page("/")
            harness.App.wait_for(lambda: app.js("return !!(window.__ORVALE__ && window.__ORVALE__.invoke);"),
                                 timeout=60, message="the page")
            harness.App.wait_for(lambda: harness.database_ready(app), timeout=60, message="database")
            (pid,) = [p for p in app.app_pids()]
            time.sleep(a.settle)
            print(f"idle: program {rss_kib(pid) // 1024} MiB, web processes "
                  f"{sum(rss_kib(c) for c in children(pid)) // 1024} MiB", flush=True)
            for r in range(a.rounds):
                folder = Path(tmp) / f"lists{r}"
                folder.mkdir()
                (folder / "missing.m3u").write_text(
                    "".join(f"gone/{r}-{i:06}.mp3\n" for i in range(a.lines)))
                start = time.monotonic()
                result = app.invoke("plugin:database|scan_library", {"importPaths": [str(folder)], "refresh": False})
                took = time.monotonic() - start
                assert result["playlist_count"] == 1, result
                time.sleep(a.settle)
                print(f"round {r + 1}: scan_library {took:.2f} s; program {rss_kib(pid) // 1024} MiB, "
                      f"web processes {sum(rss_kib(c) for c in children(pid)) // 1024} MiB", flush=True)
            log = (folders.storage / "orvale.log").stat().st_size
            print(f"orvale.log {log} bytes; app stdout {app.log_path.stat().st_size} bytes")
        finally:
            app.stop()


if __name__ == "__main__":
    main()
