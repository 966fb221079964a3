"""Later launches of the real program never become a second instance on the same storage folder.
Launches that connect to the running instance and stall do not hold up a real one; a running instance
that is only slow (stopped for a while) is waited for and gets the launch's files; one that makes no
progress (stays stopped) makes the later launch say so on standard error and end with a non-zero code,
and that launch's files are not opened behind its back once the instance runs again; without
XDG_RUNTIME_DIR the lock lives in the user's own cache folder."""
import os
import signal
import socket
import stat
import threading
import time
from pathlib import Path

from harness import binary_path, make_audio, run_launch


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
    app.open_page()
    app.listen("PlaybackStart")
    _instance_socket(app, folders.runtime)
    pid = _program_pid(app)
    os.kill(pid, signal.SIGSTOP)
    try:
        second = run_launch([binary_path(), str(song)], folders.root, env=_env(folders), timeout=60)
    finally:
        os.kill(pid, signal.SIGCONT)
    assert second.returncode != 0, second.stdout + second.stderr
    assert "Could not hand over to the running instance, not starting a second one: " in second.stderr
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
