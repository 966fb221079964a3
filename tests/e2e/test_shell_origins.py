"""The loopback origins (asset protocol, stream server) and a second launch, as the shell wires them."""
import http.client
import os
import re
import resource
import socket
import time
import urllib.error
import urllib.parse
import urllib.request

import pytest
from harness import binary_path, make_audio, run_launch


def test_the_asset_origin_serves_a_local_audio_file_by_path(app, tmp_path):
    song = make_audio(tmp_path / "a song.mp3", 0.3)
    app.open_page()
    url = app.js("return window.__ORVALE__.convertFileSrc(arguments[0]);", str(song))
    assert re.fullmatch(r"http://127\.0\.0\.1:\d+/[0-9a-f]{32}/.+", url)
    with urllib.request.urlopen(url, timeout=10) as r:
        assert r.read() == song.read_bytes()
    # without the token the origin answers nothing
    no_token = re.sub(r"/[0-9a-f]{32}/", "/", url)
    try:
        urllib.request.urlopen(no_token, timeout=10)
        raise AssertionError("served without the token")
    except urllib.error.HTTPError as e:
        assert e.code == 404


def _path_of_length(root, length: int, suffix: str):
    """A path of exactly `length` bytes below `root`: folders of "é" (two bytes, six once
    percent-encoded) as long as a name may be, then the file's name padded to the length."""
    path = str(root)
    while length - len(path.encode()) > 1 + 250:
        size = min(254, length - len(path.encode()) - 1 - 20)
        path += "/" + "é" * (size // 2)
    os.makedirs(path, exist_ok=True)
    name = length - len(path.encode()) - 1 - len(suffix)
    path += "/" + "é" * (name // 2) + "x" * (name % 2) + suffix
    assert len(path.encode()) == length
    return path


def test_a_file_at_the_longest_legal_path_plays_from_the_asset_origin(app, tmp_path):
    """Linux takes paths of up to 4,095 bytes; in non-ASCII text the asset URL is three times that."""
    song = make_audio(tmp_path / "a.mp3", 0.5)
    app.open_page()
    for length in (2917, 4095):
        path = _path_of_length(tmp_path / str(length), length, ".mp3")
        os.link(song, path)
        url = app.js("return window.__ORVALE__.convertFileSrc(arguments[0]);", path)
        assert len(url) > 8192  # past the HTTP library's default limit on a request head
        with urllib.request.urlopen(url, timeout=10) as r:
            assert r.read() == song.read_bytes()
        # the web view's own request, headers and all, as the player makes it
        duration = app.js_async(
            """const audio = new Audio();
            audio.onloadedmetadata = () => done(audio.duration);
            audio.onerror = () => done('error ' + (audio.error && audio.error.code));
            audio.src = arguments[0];""",
            url,
        )
        assert isinstance(duration, (int, float)) and 0.4 < duration < 0.7, duration


def test_the_stream_server_url_is_injected_only_when_the_setting_is_on(folders, start_app):
    folders.write_config("audio_stream_server = true\n")
    app = start_app()
    app.open_page()
    url = app.js("return window.__PELLORY_STREAM_SERVER_URL;")
    assert re.fullmatch(r"http://127\.0\.0\.1:\d+/[0-9a-f]{32}", url)
    port = url.split(":")[2].split("/")[0]
    app.wait_for(lambda: f"[stream_server] Audio stream server started on port {port}" in app.log_text(),
                 message="the stream server's start line")
    app.reload()
    assert app.js("return window.__PELLORY_STREAM_SERVER_URL;") == url


def test_a_second_launch_hands_its_files_over_and_leaves_the_log_alone(app, folders, tmp_path):
    song = make_audio(tmp_path / "opened.flac", 0.3, title="Opened")
    app.open_page()
    app.listen("PlaybackStart")
    log = folders.storage / "orvale.log"
    before = log.read_text()
    assert "Main window built" in before
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    second = run_launch([binary_path(), str(song)], folders.root, env=env, timeout=30)
    assert second.returncode == 0, second.stdout + second.stderr
    # the running instance's file is still its own (the rotation rule itself is covered by shell_test)
    assert log.read_text().startswith(before)
    started = app.wait_for(lambda: app.events("PlaybackStart"), message="PlaybackStart")
    assert [t["title"] for t in started[0]["payload"]] == ["Opened"]


def _program_pid(app) -> int:
    for pid in app.app_pids():
        if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "orvale":
            return pid
    raise AssertionError("the program's process was not found")


def _open_files_limits(pid: int) -> tuple[str, str]:
    for line in open(f"/proc/{pid}/limits"):
        if line.startswith("Max open files"):
            soft, hard = line.split()[3:5]
            return soft, hard
    raise AssertionError("no open-files line")


def test_the_asset_origin_answers_again_through_an_idle_crowd(start_app, tmp_path):
    """Started with a desktop session's 1,024 open files, the program raises its own limit; 3,000 idle
    connections held by another program keep the asset origin from answering for less than 30 s,
    and the program's open files stay below the 1,024 it started with."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 4000:
        pytest.skip("open-files hard limit too low for the crowd")
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    try:
        app = start_app()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the crowd needs its 3,000 here
    song = make_audio(tmp_path / "a.mp3", 0.3)
    app.open_page()
    url = app.js("return window.__ORVALE__.convertFileSrc(arguments[0]);", str(song))
    pid = _program_pid(app)
    program_soft, program_hard = _open_files_limits(pid)
    assert program_soft == program_hard
    port = int(urllib.parse.urlsplit(url).port)

    def open_files() -> int:
        return len(os.listdir(f"/proc/{pid}/fd"))

    crowd = []
    try:
        for _ in range(3000):
            crowd.append(socket.create_connection(("127.0.0.1", port), timeout=10))
        peak = open_files()
        deadline = time.monotonic() + 30
        while True:
            try:
                with urllib.request.urlopen(url, timeout=5) as r:
                    assert r.read() == song.read_bytes()
                break
            except (urllib.error.URLError, http.client.HTTPException, OSError):
                assert time.monotonic() < deadline, "no answer within 30 s of the crowd"
                time.sleep(0.2)
            finally:
                peak = max(peak, open_files())
        assert peak < 1024
    finally:
        for s in crowd:
            s.close()
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
