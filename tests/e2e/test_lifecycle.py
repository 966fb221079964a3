"""The program's life cycle in a real window: closing it, Quit or a restart while a start-up scan runs
ends the process at once and cleanly (the scan stops between files and writes nothing, the next run
does the work), a launch made right after the close becomes the running instance and shows its window,
and a library database that is slow to open never leaves the window hidden: the view recovers by itself
once the database is open."""
from __future__ import annotations

import itertools
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import threading
import time
from pathlib import Path

import pytest

import x11
from harness import (TIME_SCALE, App, CommandError, WebDriver, WebDriverError, binary_path, free_port,
                     library_config, make_audio, wait_gone)
from test_playlists_settings import _programs_of

# Enough files that the start-up scan takes several seconds on this machine.
LIBRARY_FILES = 20_000

# Set to "address" by whoever runs the AddressSanitizer build (docs/sanitizers.md). Every step of the
# restart's ending, the process's own exit after main included, is slower there, none by waiting on
# another: at a high load the shut-down's 1.5 s bound may end the old run (with its code, 0).
UNDER_ASAN = os.environ.get("ORVALE_E2E_SANITIZER") == "address"


def _x_windows_of(pid: int) -> list[int]:
    """The viewable top-level X windows whose _NET_WM_PID is `pid` (our own process only)."""
    return [w.id for w in x11.windows(pid)]


def _wait(predicate, timeout: float, message: str):
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {message}")
        time.sleep(0.1)


def _send_close(wid: int) -> None:
    """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
    x11.close_window(wid)


class _Run:
    """One run of the program as a user starts it (no test driver), its output collected, and kept in
    run-N.log beside the run's XDG folders (the case's folder) as well."""

    _numbers = itertools.count(1)

    def __init__(self, env: dict[str, str], prefix: tuple[str, ...] = ()) -> None:
        """`prefix`: a command that runs the program (as `taskset -c 3`), keeping its process id."""
        self.proc = subprocess.Popen([*prefix, binary_path()], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.output_path = Path(env["XDG_CONFIG_HOME"]).parent / f"run-{next(self._numbers)}.log"
        self.lines: list[str] = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self) -> None:
        with open(self.output_path, "wb") as kept:
            for raw in self.proc.stdout:
                kept.write(raw)
                kept.flush()
                self.lines.append(raw.decode(errors="replace"))

    def output(self) -> str:
        return "".join(self.lines)

    def has_line(self, text: str) -> bool:
        return any(text in line for line in list(self.lines))

    def window(self, timeout: float = 60) -> int:
        return _wait(lambda: (_x_windows_of(self.proc.pid) or [None])[0] or (self.proc.poll() is not None and -1),
                     timeout, "the program's window")

    def end(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.reader.join(timeout=5)


def _user_env(folders) -> dict[str, str]:
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    return env


def _make_library(root: Path, count: int) -> Path:
    """`count` real (ffmpeg-made) audio files: one short tone copied under as many names, 500 a folder."""
    music = root / "music"
    first = make_audio(music / "seed" / "tone.mp3", seconds=0.2, title="Tone", artist="Artist", album="Album")
    for i in range(count - 1):
        folder = music / f"d{i // 500:03d}"
        folder.mkdir(exist_ok=True)
        shutil.copyfile(first, folder / f"t{i:06d}.mp3")
    return music


def _track_count(folders) -> int:
    db = sqlite3.connect(folders.storage / "orvale.db", timeout=30)
    try:
        return db.execute("SELECT COUNT(*) FROM tracks").fetchone()[0]
    finally:
        db.close()


def _quit_from_the_menu(run: _Run, wid: int) -> None:
    """Chooses Quit in the menu bar by keys, as a user does: F10 opens the bar's first menu, Up goes round
    to its last item (Quit), Return chooses it."""
    geometry = x11.window_geometry("Orvale", run.proc.pid)
    xinput = x11.X()
    try:
        xinput.point_into(geometry)
        xinput.keys("F10")
        _wait(lambda: x11.popup_menus(run.proc.pid) or run.proc.poll() is not None, 30, "the menu open")
        xinput.keys("Up")
        xinput.keys("Return")
    finally:
        xinput.close()


# The ways a user ends a run: the window's close button (as a window manager asks) and the menu's Quit.
ENDINGS = {"close": lambda run, wid: _send_close(wid), "quit": _quit_from_the_menu}


@pytest.mark.parametrize("ending", ENDINGS)
def test_ending_the_program_during_a_start_up_scan_ends_at_once_and_a_launch_right_after_shows_a_window(
        folders, tmp_path, ending):
    music = _make_library(tmp_path, LIBRARY_FILES)
    # The bar is shown for the menu's Quit (it changes nothing else here).
    folders.write_config(library_config(music, "menu_bar_visible = true\n"))
    first = _Run(_user_env(folders))
    second = None
    try:
        wid = first.window()
        assert wid != -1, first.output()
        # The scan is under way: past its first progress step, far from its end.
        _wait(lambda: first.has_line(f"Processing tracks 200/{LIBRARY_FILES}") or first.proc.poll() is not None,
              60, "the scan's first progress line")
        assert not first.has_line("tracks successfully scanned"), "the scan ended before the close: make it larger"
        ENDINGS[ending](first, wid)
        closed_at = time.monotonic()
        # A second launch right after the close: it must not be handed to the dying process.
        second = _Run(_user_env(folders))
        code = first.proc.wait(timeout=60)
        took = time.monotonic() - closed_at
        first.reader.join(timeout=5)
        print(f"closed during the scan of {LIBRARY_FILES} files: ended {took:.2f} s after the close, code {code}")
        assert code == 0, first.output()
        # Far below the scan's own length (several seconds); the bound of the closing is 2 s.
        assert took < 4, f"the process lived {took:.2f} s after the close"
        assert not first.has_line("tracks successfully scanned"), "the scan ran on after the close"
        # (a sanitizer build reports there: docs/sanitizers.md)
        assert not first.has_line("ERROR: AddressSanitizer") and not first.has_line("runtime error:"), first.output()
        # It ended by itself, not by the shut-down's time bound.
        assert not first.has_line("Shut-down took longer"), first.output()

        # The launch made meanwhile became the running instance: it shows its window and does the
        # scan the closed run left undone.
        assert second.window() != -1, second.output()
        _wait(lambda: second.has_line("tracks successfully scanned") or second.proc.poll() is not None, 300,
              "the second run's scan")
        assert second.proc.poll() is None, second.output()
        assert second.has_line(f"{LIBRARY_FILES} tracks successfully scanned"), second.output()
        _wait(lambda: _track_count(folders) == LIBRARY_FILES, 60, "the second run's tracks in the database")
    finally:
        first.end()
        if second:
            second.end()


def _loopback_sockets(pid: int) -> list[tuple[int, str]]:
    """The process's own TCP sockets (those among its descriptors) as (local port, state in hex): "0A"
    listening, "01" connected."""
    inodes = set()
    for fd in os.scandir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(fd.path)
        except OSError:
            continue  # closed meanwhile
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    found = []
    for line in Path(f"/proc/{pid}/net/tcp").read_text().splitlines()[1:]:
        fields = line.split()
        if fields[9] in inodes:
            found.append((int(fields[1].split(":")[1], 16), fields[3]))
    return found


def test_ending_with_connections_open_to_the_loopback_servers_is_clean(folders):
    # The servers' connections, idle or halfway through a request head, are still open when the program
    # ends: a build that returns from main (the sanitizer builds) tears the servers down in the exit
    # handlers, which must release each server before the event loops it lives on.
    folders.write_config('language = "en"\naudio_stream_server = true\n')
    run = _Run(_user_env(folders))
    held = []
    try:
        wid = run.window()
        assert wid != -1, run.output()
        _wait(lambda: run.has_line("Audio stream server started"), 30, "the stream server")
        # the asset origin and the stream server
        def listening():
            found = {port for port, state in _loopback_sockets(run.proc.pid) if state == "0A"}
            return found if len(found) == 2 else None
        ports = _wait(listening, 30, "the two loopback servers listening")
        for port in ports:
            for i in range(8):
                connection = socket.create_connection(("127.0.0.1", port))
                if i % 2:
                    connection.sendall(b"GET /")
                held.append(connection)
        _wait(lambda: sum(1 for port, state in _loopback_sockets(run.proc.pid) if state == "01" and port in ports)
              >= len(held), 30, "the connections taken by the servers")
        _send_close(wid)
        code = run.proc.wait(timeout=60)
        run.reader.join(timeout=5)
        assert code == 0, run.output()
        assert not run.has_line("ERROR: AddressSanitizer") and not run.has_line("runtime error:"), run.output()
    finally:
        for connection in held:
            connection.close()
        run.end()


def test_the_stopped_scan_commits_nothing(folders, tmp_path):
    music = _make_library(tmp_path, LIBRARY_FILES)
    folders.write_config(library_config(music))
    run = _Run(_user_env(folders))
    try:
        wid = run.window()
        assert wid != -1, run.output()
        _wait(lambda: run.has_line(f"Processing tracks 200/{LIBRARY_FILES}") or run.proc.poll() is not None,
              60, "the scan's first progress line")
        _send_close(wid)
        assert run.proc.wait(timeout=60) == 0, run.output()
    finally:
        run.end()
    assert not any("tracks successfully scanned" in line for line in run.lines)
    # the process ends right after its shut-down: the database was closed by then (its log written back)
    assert not (folders.storage / "orvale.db-wal").exists()
    assert _track_count(folders) == 0


def test_a_restart_during_a_start_up_scan_ends_the_old_run_at_once_and_the_new_run_does_the_scan(
        folders, start_app, tmp_path):
    music = _make_library(tmp_path, LIBRARY_FILES)
    folders.write_config(library_config(music))
    app = start_app()
    app.open_page()  # under the driver the page loads when asked; its start-up starts the scan
    old = app.pid
    log = folders.storage / "orvale.log"
    _wait(lambda: log.exists() and f"Processing tracks 200/{LIBRARY_FILES}" in log.read_text(errors="replace"), 60,
          "the scan's first progress line")
    assert "tracks successfully scanned" not in log.read_text(errors="replace"), "the scan ended first: make it larger"
    new = []
    second = None
    try:
        asked_at = time.monotonic()
        try:
            app.invoke("plugin:process|restart")
        except (CommandError, WebDriverError, ConnectionError, OSError):
            pass  # the old run may end before its answer reached the driver
        ended = _wait(lambda: app.ended(), 60, "the old run's end")
        took = time.monotonic() - asked_at
        print(f"restarted during the scan of {LIBRARY_FILES} files: the old run ended {took:.2f} s after, {ended}")
        assert ended == "exit code 0", app._log_tail()
        assert took < (8 if UNDER_ASAN else 4), f"the old run lived {took:.2f} s after the restart"
        output = app.log_path.read_text(errors="replace")
        if UNDER_ASAN:
            print(f"the shut-down bound was {'' if 'Shut-down took longer' in output else 'not '}reached")
        else:
            assert "Shut-down took longer" not in output, output[-4000:]
        assert "ERROR: AddressSanitizer" not in output and "runtime error:" not in output, output[-4000:]

        # The old run stopped its scan with nothing written.
        assert _track_count(folders) == 0
        # The new run (started by the old one, so not the driver's) shows its window and does the whole
        # scan the old run stopped. Started under automation like the old one, it waits for a driver to load
        # its page: one is attached to it.
        new[:] = _wait(lambda: [pid for pid in _programs_of(folders) if pid != old], 60, "the new run")
        second = _attach_driver(folders, new[0])
        second.open_page()
        _wait(lambda: _x_windows_of(new[0]), 60, "the new run's window")
        _wait(lambda: f"{LIBRARY_FILES} tracks successfully scanned" in log.read_text(errors="replace"), 300,
              "the new run's scan")
        _wait(lambda: _track_count(folders) == LIBRARY_FILES, 60, "the new run's tracks in the database")
        assert _programs_of(folders) == new
    finally:
        if second:
            second.stop()
        for pid in new:
            os.kill(pid, signal.SIGTERM)
        wait_gone(new, timeout=30)


def _attach_driver(folders, pid: int) -> App:
    """A driver session on the already running program `pid`, through the inspector server address it
    was started with."""
    environ = dict(item.split(b"=", 1) for item in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0") if b"=" in item)
    target = environ[b"WEBKIT_INSPECTOR_SERVER"].decode()
    port = free_port()
    log_path = folders.root / "attached.log"
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver", f"--port={port}",
                                 f"--target={target}"], stdout=log, stderr=subprocess.STDOUT)
    app = App(folders, proc, WebDriver(port), log_path)
    _wait(lambda: _driver_up(app.driver), 10, "the attached driver")
    value = _wait(lambda: _new_session(app.driver), 60, "a session on the new run")
    app.driver.session = value["sessionId"]
    return app


def _driver_up(driver) -> bool:
    try:
        driver.request("GET", "/status", timeout=2)
        return True
    except (OSError, ConnectionError):
        return False


def _new_session(driver):
    try:
        return driver.request("POST", "/session", {"capabilities": {}}, timeout=30)
    except (WebDriverError, OSError, ConnectionError):
        return None


def _hold_database(folders):
    """Makes orvale.db with pages in its write-ahead log and keeps a reader on them, as a backup or a
    database tool would: the program's start-up checkpoint waits for that reader for its whole busy
    time (seconds) before the database is ready. Gives the connections to close."""
    folders.storage.mkdir(parents=True, exist_ok=True)
    path = folders.storage / "orvale.db"
    writer = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
    writer.execute("PRAGMA journal_mode = WAL")
    writer.execute("PRAGMA wal_autocheckpoint = 0")
    writer.execute("CREATE TABLE IF NOT EXISTS held (x)")
    writer.execute("INSERT INTO held VALUES (1)")
    reader = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
    reader.execute("BEGIN")
    reader.execute("SELECT * FROM held").fetchall()
    return writer, reader


def test_a_slow_database_open_still_shows_the_window_and_the_view_recovers_by_itself(folders, tmp_path):
    music = tmp_path / "music"
    make_audio(music / "a.mp3", title="Only Song", artist="Artist", album="Album")
    folders.write_config(library_config(music))
    writer, reader = _hold_database(folders)
    run = _Run(_user_env(folders))
    try:
        try:
            wid = run.window()
            assert wid != -1, run.output()
            # "Run possible migrations" follows the held checkpoint: the database was still opening.
            opened_before_window = run.has_line("Run possible migrations")
            # The start view's load was refused meanwhile; the error view showed the window.
            if opened_before_window:
                pytest.skip("the machine is too busy: the page's first load came after the database opened")
            _wait(lambda: run.has_line("state not managed"), 30, "the refused first load")
        finally:
            reader.execute("ROLLBACK")
            reader.close()
            writer.close()
        # Nobody touches the page: it loads its start view once the database is open, and its start-up
        # sequence runs (the start-up scan included).
        _wait(lambda: run.has_line("UI is ready!"), 60, "the page's start-up after the database opened")
        _wait(lambda: run.has_line("1 tracks successfully scanned"), 60, "the start-up scan")
        _send_close(wid)
        assert run.proc.wait(timeout=30) == 0, run.output()
    finally:
        run.end()


def test_a_database_held_at_start_up_is_waited_for_without_asking_again_and_the_library_shows_by_itself(
        folders, start_app, tmp_path):
    music = tmp_path / "music"
    make_audio(music / "a.mp3", title="Only Song", artist="Artist", album="Album")
    folders.write_config(library_config(music))
    writer, reader = _hold_database(folders)
    started = time.monotonic()
    # another program keeps the database busy for 12 s from the start
    released = threading.Timer(12, lambda: (reader.execute("ROLLBACK"), reader.close(), writer.close()))
    released.start()
    try:
        app = start_app()
        app.open_page()
        # every text the view shows until the library is there, nobody touching the page
        shown: list[str] = []

        def library_shown() -> bool:
            text = app.js("return document.body.textContent") or ""
            if not shown or shown[-1] != text:
                shown.append(text)
            return "Only Song" in text

        app.wait_for(library_shown, 60, interval=0.05, message="the library")
        app.wait_for(lambda: "1 tracks successfully scanned" in app.log_file(), 60, message="the start-up scan")
        assert x11.windows(app.pid)
        # the page waited: a few refusals at most, not one every tenth of a second
        time.sleep(max(0.0, started + 20 - time.monotonic()))
        refusals = app.log_file().count("state not managed")
        print(f"{refusals} refused calls in the first 20 s; the view showed {shown}")
        if refusals == 0:
            pytest.skip("the machine is too busy: the page's first load came after the database opened")
        assert refusals <= 10, app.log_file()[-4000:]
        # it said the library was loading, never what the back end refused
        assert not any("state not managed" in text or "Something wrong happened" in text for text in shown), shown
    finally:
        released.join()
