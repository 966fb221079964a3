"""Later launches of the real program never become a second instance on the same storage folder.
Launches that connect to the running instance and stall do not hold up a real one; a running instance
that is only slow (stopped for a while) is waited for and gets the launch's files; one that makes no
progress (stays stopped, or its main thread hangs while another thread works) makes the later launch say
so on standard error and in a message window, and end with a non-zero code once that is closed, and that
launch's files are not opened behind its back once the instance runs again; without XDG_RUNTIME_DIR the
lock lives in the user's own cache folder."""
import json
import os
import select
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import ROOT, TIME_SCALE, binary_path, make_audio, run_launch, run_launch_told_in_a_window


def _env(folders, **extra):
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    env.update(extra)
    return env


def _instance_socket(app, base: Path) -> Path:
    return app.wait_for(lambda: next(iter(base.glob("*/instance.sock")), None), message="the instance socket")


def _program_pid(app) -> int:
    pids = [p for p in app.app_pids() if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(binary_path())]
    assert len(pids) == 1, pids
    return pids[0]


def test_stalled_launches_do_not_hold_up_a_real_one(app, folders, tmp_path):
    song = make_audio(tmp_path / "real.ogg", 6.0, title="Real")
    app.open_page()
    app.listen("PlaybackStart")
    path = _instance_socket(app, folders.runtime)
    stalled = []
    try:
        # nothing sent, half a header, a header whose body never comes
        for payload in (b"", b"ORV", b"ORVL\x00\x00\x01\x00"):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(str(path))
            s.sendall(payload)
            stalled.append(s)
        second = run_launch([binary_path(), str(song)], folders.root, env=_env(folders), timeout=60)
        assert second.returncode == 0, second.stdout + second.stderr
        started = app.wait_for(lambda: app.events("PlaybackStart"), message="PlaybackStart")
        assert [t["title"] for t in started[0]["payload"]] == ["Real"]
    finally:
        for s in stalled:
            s.close()


def test_a_launch_waits_for_a_running_instance_that_is_only_slow(app, folders, tmp_path):
    song = make_audio(tmp_path / "slow.ogg", 6.0, title="Slow")
    app.open_page()
    app.listen("PlaybackStart")
    _instance_socket(app, folders.runtime)
    pid = _program_pid(app)
    os.kill(pid, signal.SIGSTOP)
    done = {}
    launch = threading.Thread(target=lambda: done.update(
        second=run_launch([binary_path(), str(song)], folders.root, env=_env(folders), timeout=120)))
    try:
        launch.start()
        # stopped for longer than a fixed bound of five seconds would allow, and for half the time without
        # progress after which the launch gives up (15 s), which leaves a busy machine time to run it on
        time.sleep(7.5)
    finally:
        os.kill(pid, signal.SIGCONT)
        launch.join()
    second = done["second"]
    assert second.returncode == 0, second.stdout + second.stderr
    started = app.wait_for(lambda: app.events("PlaybackStart"), message="PlaybackStart")
    assert [t["title"] for t in started[0]["payload"]] == ["Slow"]
    assert "Dropped a handover" not in app.log_file()


def test_a_launch_the_running_instance_does_not_answer_ends_non_zero(app, folders, tmp_path):
    song = make_audio(tmp_path / "late.ogg", 6.0, title="Late")
    # names that would not show as they are: 250 characters, a newline, a right-to-left override; and one
    # of glyphs far wider than a letter (U+FDFD), which only the window's own bound keeps on the screen
    odd_names = [str(tmp_path / ("n" * 246 + ".mp3")), str(tmp_path / "two\nlines.mp3"),
                 str(tmp_path / "music\u202eevil3pm.exe"), str(tmp_path / ("\ufdfd" * 60 + ".mp3"))]
    app.open_page()
    app.listen("PlaybackStart")
    _instance_socket(app, folders.runtime)
    pid = _program_pid(app)
    os.kill(pid, signal.SIGSTOP)
    try:
        second, window = run_launch_told_in_a_window([binary_path(), str(song), *odd_names], folders.root, 60,
                                                     env=_env(folders))
    finally:
        os.kill(pid, signal.SIGCONT)
    assert second.returncode != 0, second.stdout + second.stderr
    assert window.name == "Orvale is not responding"
    # the message window stays on the test display's screen of 1280x800 (scripts/e2e.sh)
    x, y, width, height = window.geometry
    assert x >= 0 and y >= 0 and x + width <= 1280 and y + height <= 800, window.geometry
    assert ("Could not hand over to the running instance, not starting a second one: the running instance made no "
            "progress for 15 s and did not confirm the handover") in second.stderr
    # standard error names the files not opened as the window does: each on one line, escaped, at most 70 wide
    not_opened = [line.removeprefix("Not opened: ") for line in second.stderr.splitlines()
                  if line.startswith("Not opened: ")]
    assert len(not_opened) == 5, second.stderr
    assert not_opened[1].startswith("\u2026/nnnn") and not_opened[1].endswith("nnn.mp3"), not_opened
    assert not_opened[2].endswith("/two\\nlines.mp3") and not_opened[3].endswith("/music\\u{202E}evil3pm.exe")
    assert all(len(name) <= 70 for name in not_opened), not_opened
    # it did not go on as an instance of its own
    assert "Opening connection to database" not in second.stdout
    assert "Main window built" not in second.stdout
    # running again, the instance reads the message, finds that its launch gave up, and opens nothing
    app.wait_for(lambda: "Dropped a handover whose launch gave up waiting" in app.log_file(),
                 message="the dropped handover")
    assert app.events("PlaybackStart") == []


def test_without_a_runtime_folder_the_lock_is_in_the_users_cache_folder(folders, start_app, tmp_path):
    song = make_audio(tmp_path / "cached.ogg", 6.0, title="Cached")
    app = start_app(env={"XDG_RUNTIME_DIR": ""})
    app.open_page()
    app.listen("PlaybackStart")
    path = _instance_socket(app, folders.cache)
    mode = path.parent.stat().st_mode
    assert stat.S_IMODE(mode) == 0o700 and path.parent.stat().st_uid == os.geteuid()
    assert not list(folders.runtime.iterdir())
    second = run_launch([binary_path(), str(song)], folders.root, env=_env(folders, XDG_RUNTIME_DIR=""), timeout=60)
    assert second.returncode == 0, second.stdout + second.stderr
    started = app.wait_for(lambda: app.events("PlaybackStart"), message="PlaybackStart")
    assert [t["title"] for t in started[0]["payload"]] == ["Cached"]


# Holds the running instance's lock and socket as the program does, takes one launch's message on a worker
# thread and then works on the CPU there for ever, while its main thread, which would run the event loop
# that takes the work, stays blocked: the process as a whole is busy, its event loop is not.
_HUNG_INSTANCE = r"""
import fcntl, os, socket, sys, threading
folder = sys.argv[1]
os.makedirs(folder, mode=0o700, exist_ok=True)
lock = open(os.path.join(folder, "instance.lock"), "a")
fcntl.flock(lock, fcntl.LOCK_EX)
path = os.path.join(folder, "instance.sock")
if os.path.lexists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(4)

def work():
    connection, _ = server.accept()
    message = b""
    while len(message) < 8 or len(message) < 8 + int.from_bytes(message[4:8], "big"):
        chunk = connection.recv(65536)
        if not chunk:
            break
        message += chunk
    print("taken", len(message), flush=True)
    while True:
        pass

threading.Thread(target=work, daemon=True).start()
print("listening", flush=True)
threading.Event().wait()
"""


def _line(proc: subprocess.Popen) -> str:
    """The next line the process writes, waiting for it a minute at most (empty when none came)."""
    ready, _, _ = select.select([proc.stdout], [], [], 60 * TIME_SCALE)
    return proc.stdout.readline() if ready else ""


def test_a_launch_gives_up_on_a_running_instance_whose_main_thread_hangs_while_it_works(folders, tmp_path):
    song = make_audio(tmp_path / "hung.ogg", 6.0, title="Hung")
    identifier = json.loads((ROOT / "app" / "context.json").read_text())["identifier"]
    hung = subprocess.Popen([sys.executable, "-c", _HUNG_INSTANCE, str(folders.runtime / identifier)],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert _line(hung) == "listening\n"
        second, window = run_launch_told_in_a_window([binary_path(), str(song)], folders.root, 90, env=_env(folders))
        assert _line(hung).startswith("taken ")
        assert hung.poll() is None  # it works on all along
    finally:
        hung.kill()
        hung.wait()
    assert second.returncode != 0, second.stdout + second.stderr
    assert window.name == "Orvale is not responding"
    assert ("Could not hand over to the running instance, not starting a second one: the running instance made no "
            "progress for 15 s and did not confirm the handover") in second.stderr
    # it did not go on as an instance of its own
    assert "Main window built" not in second.stdout
