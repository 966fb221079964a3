#!/usr/bin/env python3
"""Closing the window during a large start-up scan: how long the process lives after the close.

Makes a library of FILES audio files (one short ffmpeg-made mp3, copies of it and hard links to each
copy: the scan keeps hard links as separate files, each with its own path and id), starts the real program on it with fresh XDG
folders (no test driver), waits for its window and for the scan to be under way (its 200th file; the time from the start is printed), asks the window to close
as a window manager does, and times from the close to the process's exit (its code is printed). A launch
made right after must then show a window of its own; the time from its start to its window is printed too.

usage (needs a display and a session bus; the e2e wrapper's commands give both):
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    python3 bench/lifecycle/close_during_scan.py [--files 100000] [--runs 1] [--names 10] [BINARY]
BINARY defaults to $ORVALE_BINARY, else build/src/main/orvale. For a sanitizer build set its options in the
environment as docs/sanitizers.md says (they pass through to the program).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import x11  # noqa: E402  (the end-to-end suite's X helpers: windows of one pid, WM_DELETE_WINDOW)


def make_library(root: Path, files: int, names: int) -> Path:
    music = root / "music"
    seed = music / "seed" / "tone.mp3"
    seed.parent.mkdir(parents=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2",
                    "-metadata", "title=Tone", "-metadata", "artist=Artist", "-metadata", "album=Album", str(seed)],
                   check=True)
    source = seed
    for i in range(files - 1):
        folder = music / f"d{i // 500:04d}"
        if i % 500 == 0:
            folder.mkdir()
        # `names` names a file (its copy and hard links to it); a file system allows so many links to one
        # file (ext4: 65,000)
        if i and i % names == 0:
            source = folder / f"copy{i:06d}.mp3"
            shutil.copyfile(seed, source)
        else:
            os.link(source, folder / f"t{i:06d}.mp3")
    return music


class Run:
    def __init__(self, binary: str, env: dict) -> None:
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines: list[str] = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self) -> None:
        for raw in self.proc.stdout:
            self.lines.append(raw.decode(errors="replace"))

    def has(self, text: str) -> bool:
        return any(text in line for line in list(self.lines))

    def window(self, timeout: float = 120) -> int | None:
        return wait(lambda: next((w.id for w in x11.windows(self.proc.pid)), None) or self.proc.poll() is not None,
                    timeout, "a window")

    def end(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.reader.join(timeout=5)


def wait(predicate, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.01)


def one_run(binary: str, files: int, music: Path) -> dict:
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
                   XDG_CACHE_HOME=f"{tmp}/cache", XDG_RUNTIME_DIR=f"{tmp}/run",
                   GST_PLUGIN_FEATURE_RANK="fakeaudiosink:max")
        env.pop("ORVALE_AUTOMATION", None)
        os.makedirs(f"{tmp}/run", mode=0o700)
        storage = Path(tmp) / "config" / "orvale"
        storage.mkdir(parents=True)
        (storage / "config.toml").write_text(
            f"language = \"en\"\nlibrary_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")
        first = Run(binary, env)
        second = None
        try:
            wid = first.window()
            if wid is True:
                raise RuntimeError("the first run ended before its window:\n" + "".join(first.lines[-20:]))
            try:
                wait(lambda: first.has(f"Processing tracks 200/{files}") or first.proc.poll() is not None, 300,
                     "the scan under way")
            except TimeoutError:
                raise RuntimeError("no scan under way:\n" + "".join(first.lines[-30:])) from None
            under_way = time.monotonic() - first.started
            if first.has("tracks successfully scanned"):
                raise RuntimeError("the scan ended before the close")
            x11.close_window(wid)
            closed = time.monotonic()
            code = first.proc.wait(timeout=120)
            took = time.monotonic() - closed
            second = Run(binary, env)
            second_window = second.window()
            return {
                "start_to_scan_under_way_s": round(under_way, 2),
                "close_to_exit_s": round(took, 3),
                "exit_code": code,
                "bound_reached": first.has("Shut-down took longer"),
                "scan_finished": first.has("tracks successfully scanned"),
                "next_launch_window_s": None if second_window is True else round(time.monotonic() - second.started, 2),
            }
        finally:
            first.end()
            if second:
                second.end()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?",
                        default=os.environ.get("ORVALE_BINARY", str(ROOT / "build" / "src" / "main" / "orvale")))
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--names", type=int, default=10, help="names a file: its copy and hard links to it")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        made = time.monotonic()
        music = make_library(Path(tmp), args.files, args.names)
        print(f"library of {args.files} files made in {time.monotonic() - made:.1f} s", flush=True)
        for i in range(args.runs):
            result = one_run(args.binary, args.files, music)
            result["load_average"] = round(os.getloadavg()[0], 1)
            print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
