"""Whole journeys through the real program, each from a clean storage folder:

1. first start on an empty library, a folder of 2,000 tracks in every supported format (with playlist
   files and covers) added and scanned with its progress shown, then browsing the library, artists and
   compilations, and playing, seeking, skipping and shuffling;
2. a playlist made from the track context menu, reordered, exported, and everything found again after
   a restart;
3. a damaged settings file, a read-only storage folder and a library database that cannot be opened,
   each with its own outcome and nothing else lost;
4. files opened through the command line while the program runs.
Native popups and dialogs are answered through ORVALE_TEST_ANSWERS (automation only)."""
from __future__ import annotations

import contextlib
import itertools
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import urllib.parse
from pathlib import Path

import pytest

import journey_library
from harness import App, binary_path, make_audio, open_side_playlist_menu, run_launch, side_playlist_names
from harness import database_ready as _database_ready, element_center as _center, pointer_actions as _pointer
from x11 import answer_window, raise_window, stacking

ROWS = "[role=option][data-track-id]"
PLAYER = "window.__PELLORY_PLAYER"


@pytest.fixture(scope="module")
def library():
    return journey_library.build()


# ---- helpers ---------------------------------------------------------------------------------------

class Answers:
    """The automation answers file: what the next native popups and dialogs choose."""

    def __init__(self, path: Path):
        self.path = path
        self.set()

    def set(self, **answers):
        self.path.write_text(json.dumps(answers))


def _start(start_app, folders, args=None):
    answers = Answers(folders.root / "answers.json")
    return start_app(args=args, env={"ORVALE_TEST_ANSWERS": str(answers.path)}), answers


def _open(app, route="/library"):
    app.open_page("/" if route == "/" else "/#" + route)  # the bare page opens on the start view
    app.wait_for(lambda: _database_ready(app), message="the database")


def _go(app, route):
    app.js("window.location.hash = arguments[0];", "#" + route)


def _path(app):
    return urllib.parse.unquote(app.js("return window.location.hash.replace(/^#/, '').split('?')[0];"))


def _text(app):
    return app.js("return document.body.textContent")


def _status(app):
    return app.js("const b = document.querySelector('[aria-label=\"Library status\"]'); return b && b.textContent")


def _click_text(app, text, selector="button"):
    clicked = app.js("""const el = [...document.querySelectorAll(arguments[1])]
        .find(e => e.textContent.trim() === arguments[0] && !e.disabled);
        if (el) el.click();
        return !!el;""", text, selector)
    assert clicked, f"no enabled {selector} reading {text!r}"


def _click(app, selector, index=0, button=0, double=False):
    x, y = _center(app, selector, index)
    press = [{"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}]
    _pointer(app, [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y}] + press * (2 if double else 1))


def _ctrl_click(app, selector, index):
    x, y = _center(app, selector, index)
    app.driver.cmd("POST", "/actions", {"actions": [
        {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue009"}, {"type": "pause"},
                                                {"type": "pause"}, {"type": "keyUp", "value": "\ue009"}]},
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    app.driver.cmd("DELETE", "/actions")
    # and a Control press alone, so that no later pointer action is taken as one with Control held
    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue009"}, {"type": "keyUp", "value": "\ue009"}]}]})
    app.driver.cmd("DELETE", "/actions")


def _row_titles(app):
    return app.js("return [...document.querySelectorAll(arguments[0])].map(r => r.children[1].textContent);", ROWS)


def _row_index(app, title):
    return _row_titles(app).index(title)


def _player(app):
    return app.js(f"""const p = {PLAYER}; const s = p.getState();
        return {{ titles: s.queue.map(t => t.title), cursor: s.queueCursor, paused: s.isPaused,
                  shuffle: s.shuffle, time: p.getCurrentTime(), src: p.audio.src }};""")


def _playing(app, title):
    app.wait_for(lambda: (s := _player(app))["cursor"] is not None and s["titles"][s["cursor"]] == title
                 and not s["paused"] and s["time"] > 0.2, timeout=30, message=f"{title} playing")


def _header_button(app, label):
    _click(app, f'header[aria-label="Header"] button[aria-label="{label}"]')


def _drag_rows(app, from_index, to_index):
    (x0, y0), (x1, y1) = app.js("""const rows = document.querySelectorAll(arguments[0]);
        return [arguments[1], arguments[2]].map(i => {
          const r = rows[i].getBoundingClientRect();
          return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
        });""", ROWS, from_index, to_index)
    moves = [{"type": "pointerMove", "origin": "viewport", "x": x0, "y": y0}, {"type": "pointerDown", "button": 0}]
    for i in range(1, 11):
        moves.append({"type": "pointerMove", "origin": "viewport", "duration": 30,
                      "x": x0 + (x1 - x0) * i // 10, "y": y0 + (y1 - y0 + 4) * i // 10})
    moves += [{"type": "pause", "duration": 100}, {"type": "pointerUp", "button": 0}]
    _pointer(app, moves)


def _snapshot(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


_user_runs = itertools.count(1)


@contextlib.contextmanager
def _user_run(folders, command=None):
    """The program started as a user starts it (no test driver), with its output for communicate(), which
    keeps it in user-run-N.log in the case's folder as well; killed at the end if it still runs."""
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    proc = subprocess.Popen(command or [binary_path()], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    kept, communicate = folders.root / f"user-run-{next(_user_runs)}.log", proc.communicate

    def communicate_and_keep(*args, **kwargs):
        out, err = communicate(*args, **kwargs)
        with open(kept, "a") as f:
            f.write(out or "")
        return out, err

    proc.communicate = communicate_and_keep
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


# Not a database: its open fails at once.
NOT_A_DATABASE = b"this is not a database file, only text long enough to fill a header......" * 20


def _english(folders, extra=""):
    folders.write_config('language = "en"\n' + extra)


# ---- journey 1 -------------------------------------------------------------------------------------

def test_first_start_scan_of_2000_tracks_then_browse_and_play(folders, start_app, library):
    assert not folders.storage.exists()
    app, answers = _start(start_app, folders)
    _open(app, "/")
    # the first start writes the defaults and opens on an empty library
    app.wait_for(lambda: _path(app) == "/library", message="the library view")
    config = folders.storage / "config.toml"
    assert config.read_text().splitlines()[0] == 'language = "zh-CN"' and len(config.read_text().splitlines()) == 20
    assert (folders.storage / "orvale.db").exists()
    assert app.invoke("plugin:database|get_all_tracks") == []
    app.wait_for(lambda: app.js("return !!document.querySelector('main header, header')"), message="the frame")
    assert app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 0

    # the language is changed on the interface page (its labels are in Chinese until then)
    _go(app, "/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings page")
    app.js("""const s = [...document.querySelectorAll('select')].find(s => [...s.options].some(o => o.value === 'zh-TW'));
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'en');
        s.dispatchEvent(new Event('change', {bubbles: true}));""")
    app.wait_for(lambda: app.invoke("plugin:config|get_config")["language"] == "en", message="English")

    # add the folder through the (answered) folder picker, then scan, watching the progress
    _go(app, "/settings/library")
    app.wait_for(lambda: "There are no folders in your library." in _text(app), message="no folder yet")
    answers.set(open=[str(library.music)])
    _click_text(app, "Add folder")
    app.wait_for(lambda: app.invoke("plugin:config|get_config")["library_folders"] == [str(library.music)],
                 message="the folder stored")
    app.listen("LibraryScanProgress")
    app.js("""window.__statusTexts = [];
        const block = document.querySelector('[aria-label="Library status"]');
        new MutationObserver(() => window.__statusTexts.push(block.textContent))
          .observe(block, {subtree: true, childList: true, characterData: true});""")
    _click_text(app, "Scan")
    app.wait_for(lambda: "track(s) were added to the library." in _text(app), timeout=240, message="the scan's result")
    tracks = app.invoke("plugin:database|get_all_tracks")
    # every format but .weba (no tag reader takes WebM) is in the library
    assert len(tracks) == journey_library.TOTAL - len(library.by_ext("weba"))
    assert f"{len(tracks)} track(s) were added to the library." in _text(app)
    assert "2 playlist(s) were added to the library." in _text(app)
    progress = [e["payload"] for e in app.events("LibraryScanProgress")]
    assert progress and progress[-1]["total"] == journey_library.TOTAL
    assert max(p["current"] for p in progress) == journey_library.TOTAL
    shown = app.js("return window.__statusTexts")
    assert any(" / " in t or "scanning" in t for t in shown), shown[:5]
    by_path = {t["path"]: t for t in tracks}
    for ext in journey_library.FORMATS[:-1]:
        entry = library.by_ext(ext)[0]
        track = by_path[str(library.path(entry))]
        assert (track["title"], track["album"], track["artists"]) == (entry.title, entry.album, [entry.artist]), ext
    long_flac = by_path[str(library.music / "Slow Band/Long Player/02 Long 1.flac")]
    long_mp3 = by_path[str(library.music / "Slow Band/Long Player/01 Long 0.mp3")]
    assert long_flac["duration"] == 12 and (long_mp3["track_no"], long_mp3["track_of"]) == (1, 20)

    # imported playlists keep the order of their files and drop the missing entry
    playlists = {p["import_path"]: p for p in app.invoke("plugin:database|get_all_playlists")}
    for m3u, rels in library.playlists.items():
        imported = playlists[str(library.music / m3u)]
        assert imported["tracks"] == [by_path[str(library.music / r)]["id"] for r in rels], m3u

    # covers: a cover file beside the tracks, and a cover embedded in the file
    def first_mp3(album):
        return by_path[str(library.path(next(e for e in library.by_ext("mp3") if e.album == album)))]
    beside, embedded = first_mp3("Album 02-0"), first_mp3("Album 01-0")
    assert app.invoke("plugin:cover|get_cover", {"path": beside["path"]}) == \
        str(library.music / "Artist 02/Album 02-0/cover.jpg")
    assert app.invoke("plugin:cover|get_cover", {"path": embedded["path"]}).startswith("data:jpg;base64,")
    assert app.invoke("plugin:cover|get_cover", {"path": by_path[str(library.music / "Slow Band/Long Player/01 Long 0.mp3")]["path"]}) is None

    # browse: the library (a virtual list: the status counts them all), the artists, the compilations
    _go(app, "/library")
    app.wait_for(lambda: (_status(app) or "").startswith(f"{len(tracks):,} tracks")
                 or (_status(app) or "").startswith(f"{len(tracks)} tracks"), message="the library's count")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 10,
                 message="library rows")
    _go(app, "/artists")
    app.wait_for(lambda: _path(app).startswith("/artists/"), message="the first artist")
    # the side list is drawn after the route has changed
    artists = app.wait_for(lambda: (names := app.js(
        "return [...document.querySelectorAll('nav a[href*=\"/artists/\"]')].map(a => a.textContent)"))
        and all(n in names for n in ("Artist 00", "Artist 18", "Slow Band")) and names, message="the artists listed")
    assert "Various Artists" not in artists  # compilation albums have their own list
    assert sum(t["is_compilation"] for t in tracks) == journey_library.COMPILATION_TRACKS
    _go(app, "/artists/presets/compilations")
    app.wait_for(lambda: app.js("return [...document.querySelectorAll('[data-track-group] h3')].map(h => h.textContent)")
                 == ["Hits"], message="the compilation album")

    # play, seek, skip and shuffle on the longer album
    _go(app, "/artists/Slow Band")
    app.wait_for(lambda: len(_row_titles(app)) == journey_library.LONG_TRACKS, message="the long album")
    _click(app, ROWS, _row_index(app, "Long 1"), double=True)
    _playing(app, "Long 1")
    app.js(f"{PLAYER}.setCurrentTime(6)")
    app.wait_for(lambda: _player(app)["time"] >= 6, message="the seek")
    at = _player(app)["cursor"]
    _header_button(app, "Next")
    app.wait_for(lambda: _player(app)["cursor"] == at + 1, message="the next track")
    _playing(app, _player(app)["titles"][at + 1])
    queue = _player(app)["titles"]
    _header_button(app, "Shuffle")
    app.wait_for(lambda: _player(app)["shuffle"], message="shuffle on")
    shuffled = _player(app)
    assert shuffled["titles"][shuffled["cursor"]] == queue[at + 1] and sorted(shuffled["titles"]) == sorted(queue)
    _header_button(app, "Next")
    app.wait_for(lambda: _player(app)["cursor"] == shuffled["cursor"] + 1, message="next in the shuffled queue")
    _header_button(app, "Shuffle")
    app.wait_for(lambda: not _player(app)["shuffle"], message="shuffle off")
    assert _player(app)["titles"] == queue
    assert app.invoke("plugin:config|get_config")["audio_shuffle"] is False


# ---- journey 2 -------------------------------------------------------------------------------------

def test_a_playlist_from_the_context_menu_survives_a_restart(folders, start_app, tmp_path):
    music = tmp_path / "music"
    names = ["Alpha", "Bravo", "Charlie", "Delta"]
    for i, title in enumerate(names):
        make_audio(music / f"{i}.mp3", 1.0, title=title, artist="Band", album="Album")
    _english(folders, f"library_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")
    app, answers = _start(start_app, folders)
    _open(app, "/library")
    app.wait_for(lambda: len(_row_titles(app)) == 4, timeout=30, message="the scanned tracks")
    shown = _row_titles(app)
    assert sorted(shown) == names

    # three tracks selected, "Create new playlist..." from the row's context menu
    _click(app, ROWS, 0)
    _ctrl_click(app, ROWS, 1)
    _ctrl_click(app, ROWS, 3)
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0] + '[aria-selected=true]').length", ROWS)
                 == 3, message="three rows selected")
    answers.set(menu="Create new playlist...")
    _click(app, ROWS, 3, button=2)
    app.wait_for(lambda: [p["name"] for p in app.invoke("plugin:database|get_all_playlists")] == ["New playlist"],
                 message="the new playlist")
    ids = {t["title"]: t["id"] for t in app.invoke("plugin:database|get_all_tracks")}
    playlist = app.invoke("plugin:database|get_all_playlists")[0]
    assert playlist["tracks"] == [ids[shown[0]], ids[shown[1]], ids[shown[3]]]

    # the fourth track joins it through "Add to playlist", then the playlist is reordered by dragging
    _click(app, ROWS, 2)
    answers.set(menu="New playlist")
    _click(app, ROWS, 2, button=2)
    app.wait_for(lambda: len(app.invoke("plugin:database|get_playlist", {"id": playlist["id"]})["tracks"]) == 4,
                 message="the added track")
    listed = [shown[0], shown[1], shown[3], shown[2]]
    assert app.invoke("plugin:database|get_playlist", {"id": playlist["id"]})["tracks"] == [ids[n] for n in listed]

    # a first restart: under WebKitWebDriver a pointer drag does not start in a page whose view has had
    # a context menu popped up (and answered), so the drag is made in a fresh run
    app.stop()
    app, answers = _start(start_app, folders)
    _open(app, f"/playlists/{playlist['id']}")
    app.wait_for(lambda: _row_titles(app) == listed, timeout=30, message="the playlist's rows")
    order = [listed[1], listed[2], listed[0], listed[3]]
    _drag_rows(app, 0, 2)
    app.wait_for(lambda: app.invoke("plugin:database|get_playlist", {"id": playlist["id"]})["tracks"]
                 == [ids[n] for n in order], message="the reordered playlist")
    app.wait_for(lambda: _row_titles(app) == order, message="the reordered rows")

    # exported through the side list's menu and the (answered) save dialog
    target = tmp_path / "out" / "mix.m3u"
    target.parent.mkdir()
    answers.set(menu="Export", save=str(target))
    open_side_playlist_menu(app, "New playlist")
    app.wait_for(lambda: target.exists() and target.read_text().strip(), message="the exported file")
    # one line per track, relative to the file's folder
    assert target.read_text() == "".join(f"../music/{names.index(n)}.mp3\n" for n in order)
    assert not list(target.parent.glob("*.tmp*"))

    # a few settings changed on the way, then a restart
    _go(app, "/library")
    app.wait_for(lambda: len(_row_titles(app)) == 4, message="the library again")
    def sorted_by_title():
        # pressed again when a press landed while the view was still being replaced
        if app.invoke("plugin:config|get_config")["library_sort_by"] == "Title":
            return True
        app.js("""[...document.querySelectorAll('[role=group] button')]
            .find(b => b.textContent.trim() === 'Title').click();""")
        return False
    app.wait_for(sorted_by_title, interval=2, message="sorted by title")
    before = {"config": app.invoke("plugin:config|get_config"),
              "tracks": app.invoke("plugin:database|get_all_tracks"),
              "playlists": app.invoke("plugin:database|get_all_playlists")}
    exported_text = target.read_text()
    app.stop()

    app, _ = _start(start_app, folders)
    _open(app, f"/playlists/{playlist['id']}")
    app.wait_for(lambda: _row_titles(app) == order, timeout=30, message="the playlist after the restart")
    assert side_playlist_names(app) == ["New playlist"]
    assert app.invoke("plugin:config|get_config") == before["config"]
    assert app.invoke("plugin:database|get_all_playlists") == before["playlists"]
    assert sorted(app.invoke("plugin:database|get_all_tracks"), key=lambda t: t["id"]) == \
        sorted(before["tracks"], key=lambda t: t["id"])
    assert target.read_text() == exported_text


# ---- journey 3 -------------------------------------------------------------------------------------

def _seed_storage(folders, start_app, tmp_path):
    """A storage folder from an earlier run: settings, a scanned library of two tracks and a playlist."""
    music = tmp_path / "music"
    for i in range(2):
        make_audio(music / f"{i}.mp3", 1.0, title=f"Kept {i}", artist="Band", album="Album")
    _english(folders, f'theme = "dark"\nlibrary_folders = [{json.dumps(str(music))}]\n')
    app, _ = _start(start_app, folders)
    _open(app)
    app.invoke("plugin:database|scan_library", {"importPaths": [str(music)], "refresh": False})
    ids = [t["id"] for t in app.invoke("plugin:database|get_all_tracks")]
    app.invoke("plugin:database|create_playlist", {"name": "Kept list", "ids": ids})
    tracks = app.invoke("plugin:database|get_all_tracks")
    playlists = app.invoke("plugin:database|get_all_playlists")
    app.stop()
    return tracks, playlists


def test_a_damaged_settings_file_is_set_aside_and_the_library_stays(folders, start_app, tmp_path):
    tracks, playlists = _seed_storage(folders, start_app, tmp_path)
    damaged = 'language = "en"\ntheme = "dark\nlibrary_sort_order = "Desc"\n'
    (folders.storage / "config.toml").write_text(damaged)
    app, _ = _start(start_app, folders)
    _open(app)
    assert "[init] Initialization successful" in app.log_text()
    # the defaults replace it, the unreadable text is kept beside it
    assert app.invoke("plugin:config|get_config")["language"] == "zh-CN"
    assert (folders.storage / "config.toml").read_text().splitlines()[0] == 'language = "zh-CN"'
    assert (folders.storage / "config.toml.bad").read_text() == damaged
    # and the library is untouched
    assert app.invoke("plugin:database|get_all_tracks") == tracks
    assert app.invoke("plugin:database|get_all_playlists") == playlists


def _as_other_user():
    """Runs a command without root's power to write anywhere (root ignores file modes)."""
    if os.geteuid() != 0:
        return []
    nobody = pwd.getpwnam("nobody")
    return ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups", "--"]


def test_a_read_only_storage_folder_ends_start_up_and_changes_nothing(folders, start_app, tmp_path):
    tracks, _ = _seed_storage(folders, start_app, tmp_path)
    # a world-readable copy of the folders, so that an unprivileged user can read but not write them
    home = Path(tempfile.mkdtemp(prefix="orvale-ro-"))
    try:
        shutil.copytree(folders.config, home / "config")
        # a hand-edited settings file, so start-up must rewrite it (one already in its written form is
        # left alone, and the start would go on to the database)
        with open(home / "config" / "orvale" / "config.toml", "a") as f:
            f.write("# edited by hand\n")
        for p in [home, *home.rglob("*")]:
            p.chmod(0o755 if p.is_dir() else 0o644)
        storage = home / "config" / "orvale"
        if os.geteuid() == 0:
            # the files are the user's own and writable; only the folder is not
            nobody = pwd.getpwnam("nobody")
            for p in storage.iterdir():
                os.chown(p, nobody.pw_uid, nobody.pw_gid)
        else:
            storage.chmod(0o555)
        before = _snapshot(storage)
        env = dict(os.environ, XDG_CONFIG_HOME=str(home / "config"), XDG_RUNTIME_DIR=str(home / "run"),
                   HOME=str(home))
        env.pop("ORVALE_AUTOMATION", None)
        run = run_launch(_as_other_user() + [binary_path()], folders.root, env=env, timeout=60)
        assert run.returncode == 1, run.stdout + run.stderr
        assert run.stdout.startswith("[init] Error during initialization: "), run.stdout
        assert "[init] Initialization successful" not in run.stdout
        assert _snapshot(storage) == before
    finally:
        for p in [home, *home.rglob("*")]:
            if p.is_dir():
                p.chmod(0o755)
        shutil.rmtree(home, ignore_errors=True)
    assert len(tracks) == 2


# Escape closes the dialog; Return takes the focused default button, which is "Exit" (Enter never deletes
# the library); Left then Return moves to "Reset settings" and takes it.
@pytest.mark.parametrize("answer, keys", [("Exit", "Escape"), ("Exit", "Return"),
                                          ("Reset settings", ("Left", "Return"))])
def test_a_database_that_cannot_open_asks_and_exits_with_1(folders, start_app, tmp_path, answer, keys):
    _seed_storage(folders, start_app, tmp_path)
    db = folders.storage / "orvale.db"
    for companion in folders.storage.glob("orvale.db-*"):
        companion.unlink()
    db.write_bytes(NOT_A_DATABASE)
    before = _snapshot(folders.storage)
    with _user_run(folders) as proc:
        answer_window(proc, "Orvale", keys)
        out, _ = proc.communicate(timeout=30)
    assert proc.returncode == 1, out
    assert "Something went terribly wrong: " in out
    before.pop("orvale.log", None)
    if answer == "Exit":
        after = _snapshot(folders.storage)
        log = after.pop("orvale.log", b"")
        assert after == before
        assert b"Something went terribly wrong" in log
    else:
        # the folder is moved aside whole, under its name and the UTC date and time, not deleted
        assert not folders.storage.exists()
        [aside] = [p for p in folders.storage.parent.iterdir() if p.name.startswith("orvale-")]
        assert re.fullmatch(r"orvale-\d{4}-\d\d-\d\dT\d{6}Z", aside.name), aside.name
        kept = _snapshot(aside)
        log = kept.pop("orvale.log", b"")
        assert kept == before
        assert f"Reset settings: moving {folders.storage} to {aside}" in out
        assert f"Reset settings: moving {folders.storage} to {aside}".encode() in log
        app, _ = _start(start_app, folders)
        _open(app)
        assert app.invoke("plugin:database|get_all_tracks") == []
        assert app.invoke("plugin:config|get_config")["language"] == "zh-CN"


def test_reset_settings_of_a_storage_folder_that_is_a_mount_point_moves_what_it_holds(folders, start_app):
    # The folder bound onto itself in a mount namespace of the program's own: renaming it gives EBUSY.
    if shutil.which("unshare") is None or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode:
        pytest.skip("no mount namespaces here")
    _english(folders, 'theme = "dark"\n')
    (folders.storage / "orvale.db").write_bytes(NOT_A_DATABASE)
    (folders.storage / "covers").mkdir()
    (folders.storage / "covers" / "a.jpg").write_bytes(b"jpeg")
    before = _snapshot(folders.storage)
    script = 'mount --make-rprivate / && mount --bind "$1" "$1" && exec "$2"'
    with _user_run(folders, ["unshare", "-m", "sh", "-c", script, "sh", str(folders.storage), binary_path()]) as proc:
        answer_window(proc, "Orvale", ("Left", "Return"))
        out, _ = proc.communicate(timeout=30)
    assert proc.returncode == 1, out
    assert "Device or resource busy" in out, out
    # the folder stays, holding only the dated folder with everything it held; nothing was deleted
    [inner] = list(folders.storage.iterdir())
    assert re.fullmatch(r"orvale-\d{4}-\d\d-\d\dT\d{6}Z", inner.name), inner.name
    kept = _snapshot(inner)
    assert b"moving what it holds to" in kept.pop("orvale.log")
    # (the start wrote the settings file out whole before the database failed)
    assert kept.pop("config.toml").startswith(b'language = "en"\ntheme = "dark"\n')
    before.pop("config.toml")
    assert kept == before
    # and the next start begins afresh
    app, _ = _start(start_app, folders)
    _open(app)
    assert app.invoke("plugin:database|get_all_tracks") == []
    assert app.invoke("plugin:config|get_config")["language"] == "zh-CN"


def test_the_fatal_dialog_stays_above_the_main_window_the_page_shows_later(folders):
    # A database that fails at once: the dialog is up long before the page has loaded and shows its window.
    folders.storage.mkdir(parents=True)
    (folders.storage / "orvale.db").write_bytes(NOT_A_DATABASE)
    with _user_run(folders) as proc:
        def kinds():
            if proc.poll() is not None:
                raise AssertionError(f"the program ended with {proc.returncode} before the dialog was answered")
            return [kind for _, kind in stacking(proc.pid)]

        App.wait_for(lambda: "dialog" in kinds(), timeout=60, message="the fatal dialog")
        App.wait_for(lambda: "normal" in kinds(), timeout=60, message="the main window the page shows")
        # No window manager here: the X server's stacking order is what is on screen.
        App.wait_for(lambda: kinds() == ["dialog", "normal"], timeout=10, message="the dialog above the main window")
        # and it comes back on top when the main window is raised over it, as a window manager would for a click
        [main] = [w for w, kind in stacking(proc.pid) if kind == "normal"]
        assert raise_window(main)
        App.wait_for(lambda: kinds() == ["dialog", "normal"], timeout=10, message="the dialog above the main window again")
        answer_window(proc, "Orvale", "Escape")
        out, _ = proc.communicate(timeout=30)
    assert proc.returncode == 1, out
    assert "Something went terribly wrong: " in out


# ---- journey 4 -------------------------------------------------------------------------------------

def test_files_opened_through_the_command_line_while_running_play_at_once(folders, start_app, tmp_path):
    music = tmp_path / "music"
    make_audio(music / "in library.mp3", 20.0, title="In library", artist="Band", album="Album")
    _english(folders, f"library_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")
    first = make_audio(tmp_path / "opened" / "first.ogg", 20.0, title="First opened")
    make_audio(tmp_path / "opened" / "second.flac", 20.0, title="Second opened")
    (tmp_path / "opened" / "notes.txt").write_text("not audio")

    # a file named at start-up is the initial queue and plays
    app, _ = _start(start_app, folders, args=[str(first)])
    _open(app, "/library")
    assert [t["title"] for t in app.js("return window.__PELLORY_INITIAL_QUEUE")] == ["First opened"]
    _playing(app, "First opened")
    app.wait_for(lambda: len(_row_titles(app)) == 1, timeout=30, message="the library's track")

    # a second launch from another folder: relative names, a non-audio file and a missing one
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    second = run_launch([binary_path(), "second.flac", "notes.txt", "--minimized", "gone.mp3",
                         str(music / "in library.mp3")], folders.root, cwd=tmp_path / "opened", env=env, timeout=30)
    assert second.returncode == 0, second.stdout + second.stderr
    _playing(app, "Second opened")
    assert _player(app)["titles"] == ["Second opened", "In library"]
    # opened files are played, not added to the library
    assert [t["title"] for t in app.invoke("plugin:database|get_all_tracks")] == ["In library"]
    log = app.log_text()
    assert "[file_associations] Handling opened files from command line arguments:" in log
    assert "[file_associations] Sending queue to UI:" in log
    _header_button(app, "Next")
    _playing(app, "In library")
