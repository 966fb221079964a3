"""Audio files opened through the desktop, in the real program: the files named at start become the
initial queue and play once the page is up; a later launch from another folder hands its relative path
over, exits 0, and the running page gets one PlaybackStart with that file and plays it; the window shows
even when the page is not up yet; files opened while a library scan is held reach the page at once, in the
order of their launches; a launch of more than a megabyte of file names starts, and hands over."""
import os
import shutil
import time

import pytest

from harness import (CommandError, binary_path, database_ready, gated_open_env, make_audio, run_launch,
                     viewable_windows)

PLAYER = "window.__PELLORY_PLAYER"


def _player(app):
    return app.js(f"""const p = {PLAYER};
        if (!p) return null;
        const s = p.getState();
        return {{ titles: s.queue.map(t => t.title), paths: s.queue.map(t => t.path), cursor: s.queueCursor,
                  paused: s.isPaused, time: p.getCurrentTime(), src: p.audio.src }};""")


def _playing(app, titles):
    def check():
        s = _player(app)
        return s and s["titles"] == titles and s["cursor"] == 0 and not s["paused"] and s["time"] > 0.2 and s
    return app.wait_for(check, timeout=30, message=f"{titles} playing")


def _library_tracks(app):
    try:
        return app.invoke("plugin:database|get_all_tracks")
    except CommandError as e:
        if "state not managed" in e.args[0]:
            return None
        raise


def test_files_named_at_start_are_the_initial_queue_and_play(folders, start_app, tmp_path):
    a = make_audio(tmp_path / "a.flac", 6.0, title="Song A", artist="Band")
    b = make_audio(tmp_path / "b.mp3", 6.0, title="Song B", artist="Band")
    app = start_app(args=[str(a), "--minimized", str(b)])
    app.open_page()
    queue = app.js("return window.__PELLORY_INITIAL_QUEUE;")
    assert [t["title"] for t in queue] == ["Song A", "Song B"]
    assert [t["path"] for t in queue] == [str(a.resolve()), str(b.resolve())]
    assert app.js("return Object.keys(window.__PELLORY_INITIAL_QUEUE[0]);") == ["id", "path", "title", "album", "album_artist", "artists", "genres", "year",
                              "duration", "track_no", "track_of", "disk_no", "disk_of", "is_compilation"]

    state = _playing(app, ["Song A", "Song B"])
    assert state["src"].startswith(app.js("return window.__ORVALE__.assetBase") + "/")
    # the opened files are played as they are, never added to the library
    assert app.wait_for(lambda: _library_tracks(app) is not None and [_library_tracks(app)],
                        message="the database") == [[]]
    assert "[file_associations] Handling opened files at startup: " in app.log_text()


def test_a_file_named_at_start_that_once_ended_the_program_is_named_in_the_log_file(folders, start_app, tmp_path):
    bad = make_audio(tmp_path / "bad.mp3", title="Bad")
    good = make_audio(tmp_path / "good.flac", title="Good")
    # remembered as a file whose read ended an earlier run (device, inode, size, modification time, path)
    path = str(bad.resolve())
    st = os.stat(path)
    folders.storage.mkdir(parents=True, exist_ok=True)
    (folders.storage / "failed-reads").write_bytes(
        f"orvale failed reads 1\n{st.st_dev} {st.st_ino} {st.st_size} {st.st_mtime_ns // 10**9} "
        f"{st.st_mtime_ns % 10**9} {len(path.encode())} {path}\n".encode())
    app = start_app(args=[str(bad), str(good)])
    app.open_page()
    assert [t["title"] for t in app.js("return window.__PELLORY_INITIAL_QUEUE;")] == ["Good"]
    # the files were read before the log's outputs existed; the warning naming the file reached them
    skipped = f'Failed to get ID3 tags: "the program ended while reading this file before; it is read again once ' \
              f'its size or modification time changes". File "{path}"'
    assert skipped in app.log_file()
    assert skipped in app.log_text()


def test_a_later_launch_from_another_folder_hands_its_relative_path_over(app, folders, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    c = make_audio(elsewhere / "c.ogg", 6.0, title="Song C", artist="Band")
    app.open_page()
    app.wait_for(lambda: _player(app) is not None, message="the player")
    app.listen("PlaybackStart")

    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    # the running program's working folder is not `elsewhere`: only the later launch's folder finds c.ogg
    assert os.getcwd() != str(elsewhere)
    second = run_launch([binary_path(), "c.ogg"], folders.root, cwd=elsewhere, env=env, timeout=30)
    assert second.returncode == 0, second.stdout + second.stderr
    # it handed over before its own settings store, database and sleep blocker were set up
    assert "Opening connection to database" not in second.stdout
    assert "Main window built" not in second.stdout

    started = app.wait_for(lambda: app.events("PlaybackStart"), message="PlaybackStart")
    time.sleep(0.5)  # a second delivery would have arrived by now
    started = app.events("PlaybackStart")
    assert len(started) == 1
    assert [(t["title"], t["path"]) for t in started[0]["payload"]] == [("Song C", str(c.resolve()))]
    _playing(app, ["Song C"])


def test_a_later_launch_before_the_page_is_up_shows_the_window(app, folders, tmp_path):
    song = make_audio(tmp_path / "d.mp3", 1.0, title="Song D")
    assert viewable_windows("Orvale", app.pid) == 0
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    second = run_launch([binary_path(), str(song)], folders.root, env=env, timeout=30)
    assert second.returncode == 0, second.stdout + second.stderr
    app.wait_for(lambda: "[file_associations] Sending queue to UI: " in app.log_text(), message="the handover")
    # the launch leaves the user a window, even one whose page is not up (it may never come up)
    app.wait_for(lambda: viewable_windows("Orvale", app.pid) == 1, message="the window shown by the handover")
    app.open_page()
    app.wait_for(lambda: app.page_ready_count() == 1, message="the page's start")
    assert viewable_windows("Orvale", app.pid) == 1


def _later_launch_env(folders):
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    return env


def test_files_opened_while_a_scan_is_held_reach_the_page_in_the_order_of_their_launches(folders, start_app, tmp_path):
    # The scan's files are on a "disk" that answers no open until the gate goes: every reading thread of the
    # scan waits there, however long the test takes.
    music = tmp_path / "music"
    first = make_audio(music / "0.mp3", 0.2, title="Scanned")
    for i in range(1, 64):
        shutil.copyfile(first, music / f"{i}.mp3")
    gate = tmp_path / "gate"
    gate.touch()
    opened = [make_audio(tmp_path / f"opened-{n}.mp3", 6.0, title=f"Opened {n}") for n in (1, 2)]
    app = start_app(env=gated_open_env(music, gate))
    try:
        app.open_page()
        app.wait_for(lambda: database_ready(app), message="the database")
        app.listen("LibraryScanProgress")
        app.listen("PlaybackStart")
        app.js("""window.__scan = null;
            window.__ORVALE__.invoke('plugin:database|scan_library', {importPaths: [arguments[0]], refresh: false})
              .then(r => { window.__scan = r; }, e => { window.__scan = String(e); });""", str(music))
        app.wait_for(lambda: app.events("LibraryScanProgress"), message="the scan's start")

        # Each launch is taken at once, and its file played, while the scan still waits to read its files.
        for n, song in enumerate(opened, 1):
            launch = run_launch([binary_path(), str(song)], folders.root, env=_later_launch_env(folders), timeout=60)
            assert launch.returncode == 0, launch.stdout + launch.stderr
            started = app.wait_for(lambda: len(app.events("PlaybackStart")) >= n and app.events("PlaybackStart"),
                                   message=f"launch {n}'s file on the page")
        assert [[t["title"] for t in e["payload"]] for e in started] == [["Opened 1"], ["Opened 2"]]
        _playing(app, ["Opened 2"])
        assert app.js("return window.__scan;") is None
        assert [e["payload"]["current"] for e in app.events("LibraryScanProgress")] == [0]
    finally:
        gate.unlink()
    scan = app.wait_for(lambda: app.js("return window.__scan;"), message="the scan's end")
    assert scan["track_count"] == 64, scan


def test_a_launch_of_more_than_a_megabyte_of_names_starts_and_a_later_one_hands_them_over(
        folders, start_app, tmp_path):
    # 320 names of nearly 4,000 bytes (1.25 MB): past the old bound of a handover, within a command line.
    deep = tmp_path
    while len(str(deep)) < 3700:
        deep = deep / ("d" * 200)
    deep.mkdir(parents=True)
    song = make_audio(tmp_path / "song.mp3", 0.2, title="Long")
    names = []
    for i in range(320):
        name = deep / f"{i:03d}-{'n' * 150}.mp3"
        os.link(song, name)
        names.append(str(name))
    carried = sum(len(n) + 1 + 8 for n in names)
    assert carried > 1 << 20
    if carried + (256 << 10) > os.sysconf("SC_ARG_MAX"):
        pytest.skip(f"this machine's command lines carry {os.sysconf('SC_ARG_MAX')} bytes")

    app = start_app(args=names)
    app.open_page()
    queue = app.js("return window.__PELLORY_INITIAL_QUEUE;")
    assert [t["path"] for t in queue] == names

    app.wait_for(lambda: _player(app) is not None, message="the player")
    app.listen("PlaybackStart")
    second = run_launch([binary_path(), *reversed(names)], folders.root, env=_later_launch_env(folders), timeout=60)
    assert second.returncode == 0, second.stdout[-2000:] + second.stderr[-2000:]
    started = app.wait_for(lambda: app.events("PlaybackStart"), message="the later launch's files")
    assert [t["path"] for t in started[0]["payload"]] == names[::-1]
