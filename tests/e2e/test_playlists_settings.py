"""Playlists, the track edit form, the settings pages and the about page in the real program: playlists
are created, renamed, duplicated, reordered, exported and deleted; a track's tags are edited; library
folders are added, scanned, refreshed and the library reset; every setting of the three settings pages
changes and survives a restart (the Wayland switch restarts the program itself); the about page shows the
versions."""
import json
import os
import signal
from pathlib import Path

from harness import (binary_path, database_ready, library_config, make_audio, open_side_playlist_menu, press_keys,
                     side_playlist_names)
from x11 import windows_of_type

ROWS = "[role=option][data-track-id]"


def _library(tmp_path, folders, tracks, extra=""):
    """tracks: (file name, title); the start-up scan imports them."""
    music = tmp_path / "music"
    for name, title in tracks:
        make_audio(music / name, 1.0, title=title, artist="Band", album="Album")
    folders.write_config(library_config(music, extra))
    return music


class Answers:
    """The automation answers file: what the next native popups and dialogs choose."""

    def __init__(self, path):
        self.path = path
        self.set()

    def set(self, **answers):
        self.path.write_text(json.dumps(answers))


def _start(start_app, tmp_path):
    answers = Answers(tmp_path / "answers.json")
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(answers.path)})
    return app, answers


def _open(app, route):
    app.open_page("/#" + route)
    app.wait_for(lambda: database_ready(app), message="the database")


def _go(app, route):
    """Moves inside the page, so that the history has a step back."""
    app.js("window.location.hash = arguments[0];", "#" + route)


def _path(app):
    return app.js("return window.location.hash.replace(/^#/, '').split('?')[0];")


def _click_text(app, text, selector="button"):
    clicked = app.js("""const el = [...document.querySelectorAll(arguments[1])]
        .find(e => e.textContent.trim() === arguments[0]);
        if (el) el.click();
        return !!el;""", text, selector)
    assert clicked, f"no {selector} reading {text!r}"


def _set_value(app, selector, value, event="change"):
    """Sets a form control's value as the user would, so that the page's handlers see it."""
    app.js("""const el = document.querySelector(arguments[0]);
        const proto = Object.getPrototypeOf(el);
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
        el.dispatchEvent(new Event(arguments[2], {bubbles: true}));""", selector, value, event)


def _by_label(app, label):
    """A selector for the control a label points at."""
    control_id = app.js("""const label = [...document.querySelectorAll('label')]
        .find(l => l.textContent.trim() === arguments[0]);
        return label ? label.htmlFor : null;""", label)
    assert control_id, f"no label {label!r}"
    return f"[id='{control_id}']"


def _config(app):
    return app.invoke("plugin:config|get_config")


def _drag(app, from_index, to_index):
    """A pointer drag from one row to another, in small steps (the list starts a drag after a few pixels)."""
    points = app.js("""const rows = document.querySelectorAll(arguments[0]);
        return [arguments[1], arguments[2]].map(i => {
          const r = rows[i].getBoundingClientRect();
          return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
        });""", ROWS, from_index, to_index)
    (x0, y0), (x1, y1) = points
    moves = [{"type": "pointerMove", "origin": "viewport", "x": x0, "y": y0, "duration": 0},
             {"type": "pointerDown", "button": 0}]
    steps = 10
    for i in range(1, steps + 1):
        moves.append({"type": "pointerMove", "origin": "viewport", "duration": 30,
                      "x": x0 + (x1 - x0) * i // steps, "y": y0 + (y1 - y0 + 4) * i // steps})
    moves += [{"type": "pause", "duration": 100}, {"type": "pointerUp", "button": 0}]
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
    app.driver.cmd("DELETE", "/actions")


TRACKS = [("1.mp3", "One"), ("2.mp3", "Two"), ("3.mp3", "Three")]


def test_playlists_are_created_renamed_reordered_duplicated_exported_and_deleted(folders, start_app, tmp_path):
    _library(tmp_path, folders, TRACKS)
    app, answers = _start(start_app, tmp_path)
    _open(app, "/playlists")
    app.wait_for(lambda: app.js("return document.body.textContent.includes(\"You haven't created any playlist yet\")"),
                 message="the no-playlist notice")

    _click_text(app, "create one now")
    app.wait_for(lambda: _path(app).startswith("/playlists/"), message="the new playlist opened")
    playlist_id = _path(app).split("/")[-1]
    app.wait_for(lambda: side_playlist_names(app) == ["New playlist"], message="the new playlist listed")

    answers.set(menu="Rename")
    open_side_playlist_menu(app, "New playlist")
    app.wait_for(lambda: app.js("return document.activeElement && document.activeElement.matches('nav input')"),
                 message="the rename field")
    press_keys(app, *"Road trip", "\ue007")
    app.wait_for(lambda: side_playlist_names(app) == ["Road trip"], message="the renamed playlist")

    ids = {t["title"]: t["id"] for t in app.invoke("plugin:database|get_all_tracks")}
    app.invoke("plugin:database|set_playlist_tracks", {"id": playlist_id, "tracks": [ids["One"], ids["Two"], ids["Three"]]})
    _go(app, "/library")
    _go(app, f"/playlists/{playlist_id}")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 3,
                 message="three rows in the playlist")

    _drag(app, 0, 2)
    app.wait_for(lambda: app.invoke("plugin:database|get_playlist", {"id": playlist_id})["tracks"]
                 == [ids["Two"], ids["Three"], ids["One"]], message="the reordered playlist")

    answers.set(menu="Duplicate")
    open_side_playlist_menu(app, "Road trip")
    app.wait_for(lambda: side_playlist_names(app) == ["Copy of Road trip", "Road trip"], message="the copy listed")

    target = tmp_path / "export" / "road.m3u"
    target.parent.mkdir()
    answers.set(menu="Export", save=str(target))
    open_side_playlist_menu(app, "Road trip")
    app.wait_for(lambda: target.exists() and target.read_text().strip() != "", message="the exported file")
    music = tmp_path / "music"
    # one track path per line, in playlist order (written relative to the file's folder when it can be)
    written = [(target.parent / line).resolve() for line in target.read_text().splitlines() if line.strip()]
    assert written == [(music / n).resolve() for n in ("2.mp3", "3.mp3", "1.mp3")]

    answers.set(menu="Delete")
    open_side_playlist_menu(app, "Road trip")
    app.wait_for(lambda: side_playlist_names(app) == ["Copy of Road trip"], message="the playlist deleted")
    app.wait_for(lambda: _path(app) != f"/playlists/{playlist_id}", message="the deleted playlist closed")


def test_a_playlist_exported_under_a_name_without_extension_is_written_as_m3u_and_imported(
        folders, start_app, tmp_path):
    music = _library(tmp_path, folders, TRACKS)
    app, answers = _start(start_app, tmp_path)
    _open(app, "/playlists")
    app.wait_for(lambda: len(app.invoke("plugin:database|get_all_tracks")) == 3, message="the scanned tracks")
    ids = {t["title"]: t["id"] for t in app.invoke("plugin:database|get_all_tracks")}
    order = [ids["Three"], ids["One"]]
    app.invoke("plugin:database|create_playlist", {"name": "Summer", "ids": order})
    _go(app, "/library")
    _go(app, "/playlists")
    app.wait_for(lambda: side_playlist_names(app) == ["Summer"], message="the playlist listed")

    # the name typed in the save dialog has no extension; the file is a playlist all the same
    answers.set(menu="Export", save=str(music / "summer mix"))
    open_side_playlist_menu(app, "Summer")
    written = music / "summer mix.m3u"
    app.wait_for(lambda: written.exists() and written.read_text() != "", message="the exported file")
    assert not (music / "summer mix").exists()
    assert written.read_text().splitlines() == ["3.mp3", "1.mp3"]

    # and the next scan of the folder imports it, with the same tracks
    app.invoke("plugin:database|scan_library", {"importPaths": [str(music)], "refresh": False})
    imported = [p for p in app.invoke("plugin:database|get_all_playlists") if p["name"] == "summer mix"]
    assert [p["tracks"] for p in imported] == [order]


# XTest key names of the characters of a path that are not their own key name
PATH_KEYS = {"/": ("slash",), "-": ("minus",), "_": ("Shift_L", "underscore"), " ": ("space",), ".": ("period",)}


def _type(xinput, text):
    for ch in text:
        xinput.keys(*PATH_KEYS.get(ch, ("Shift_L", ch.lower()) if ch.isupper() else (ch,)))


def test_the_real_save_dialog_ends_every_name_in_m3u_and_asks_before_that_replaces_a_file(
        folders, start_app, tmp_path, xinput):
    music = _library(tmp_path, folders, TRACKS[:1])
    app, answers = _start(start_app, tmp_path)
    _open(app, "/playlists")
    app.wait_for(lambda: len(app.invoke("plugin:database|get_all_tracks")) == 1, message="the scanned track")
    track = app.invoke("plugin:database|get_all_tracks")[0]["id"]
    app.invoke("plugin:database|create_playlist", {"name": "Summer", "ids": [track]})
    _go(app, "/library")
    _go(app, "/playlists")
    app.wait_for(lambda: side_playlist_names(app) == ["Summer"], message="the playlist listed")
    existing = music / "summer mix.m3u"
    existing.write_text("kept until replacing it is confirmed\n")

    def return_until(done, message):
        """Presses Return in the top dialog once a second until `done()`: a Return may first take the name
        field's completion, and keys reach a dialog only while it is shown."""
        def step():
            if done():
                return True
            dialogs = windows_of_type(app.pid, "DIALOG")
            if dialogs:
                xinput.focus(dialogs[0].id)
                xinput.keys("Return")
            return done()
        app.wait_for(step, interval=1, message=message)

    def export_typing(name):
        """Exports through the save dialog itself, the path typed with real keys."""
        answers.set(menu="Export")
        open_side_playlist_menu(app, "Summer")
        chooser = app.wait_for(lambda: windows_of_type(app.pid, "DIALOG"), message="the save dialog")[0]
        xinput.focus(chooser.id)
        _type(xinput, str(music / name))

    # new names, without extension or with dots inside them: saved with ".m3u" at once
    for name in ("winter", "Best of Vol. 2", "Mix 2024.06.01", "Dr. Dre essentials"):
        saved = music / f"{name}.m3u"
        export_typing(name)
        return_until(saved.exists, f"{saved.name} written")
        app.wait_for(lambda: not windows_of_type(app.pid, "DIALOG"), message="the dialog closed")
        assert saved.read_text() == "1.mp3\n"
        assert not (music / name).exists()

    # a name completed, and a file of the completed name exists: the dialog comes back with that name,
    # and saving it asks first ("mix.M3U" is saved as "mix.m3u", the extension the scan reads)
    (music / "mix.m3u").write_text("kept until replacing it is confirmed\n")
    for typed, replaced in (("summer mix", existing), ("mix.M3U", music / "mix.m3u")):
        export_typing(typed)
        return_until(lambda: len(windows_of_type(app.pid, "DIALOG")) == 2, "the question before replacing")
        assert replaced.read_text() == "kept until replacing it is confirmed\n"
        assert not (music / typed).exists()
        xinput.keys("Return")  # Replace
        app.wait_for(lambda: replaced.read_text() == "1.mp3\n", message="the file replaced once confirmed")
        app.wait_for(lambda: not windows_of_type(app.pid, "DIALOG"), message="the dialogs closed")
        assert not (music / typed).exists()

    # and the next scan imports every file written, under the name typed ("summer mix.m3u" may have
    # been imported already, by the start-up scan)
    app.invoke("plugin:database|scan_library", {"importPaths": [str(music)], "refresh": False})
    imported = {p["name"]: p["tracks"] for p in app.invoke("plugin:database|get_all_playlists")}
    for name in ("winter", "Best of Vol. 2", "Mix 2024.06.01", "Dr. Dre essentials", "mix"):
        assert imported.get(name) == [track], name


def test_a_tracks_tags_are_edited_and_saved(folders, start_app, tmp_path):
    _library(tmp_path, folders, [("1.mp3", "Old title")])
    app, _ = _start(start_app, tmp_path)
    _open(app, "/library")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 1,
                 timeout=30, message="the scanned track")
    track = app.invoke("plugin:database|get_all_tracks")[0]
    _go(app, f"/tracks/{track['id']}")
    app.wait_for(lambda: app.js("return !!document.querySelector('input[name=title]')"), message="the form")

    _set_value(app, "input[name=title]", "New title", "input")
    _set_value(app, "input[name=artist]", "A, B", "input")
    _set_value(app, "input[name=year]", "2001", "input")
    _set_value(app, "input[name=track]", "4", "input")
    _click_text(app, "Save")
    app.wait_for(lambda: _path(app) == "/library", message="back to the library")
    saved = app.invoke("plugin:database|get_tracks", {"ids": [track["id"]]})[0]
    assert saved == {**track, "title": "New title", "artists": ["A", " B"], "year": 2001, "track_no": 4}

    # a year the record cannot hold keeps the form open
    _go(app, f"/tracks/{track['id']}")
    app.wait_for(lambda: app.js("return !!document.querySelector('input[name=year]')"), message="the form again")
    _set_value(app, "input[name=year]", "70000", "input")
    _click_text(app, "Save")
    app.wait_for(lambda: app.js("return document.querySelector('input[name=year]:invalid') !== null"),
                 message="the year pointed out")
    assert _path(app) == f"/tracks/{track['id']}"
    assert app.invoke("plugin:database|get_tracks", {"ids": [track["id"]]})[0]["year"] == 2001


def test_library_folders_are_added_scanned_refreshed_and_reset(folders, start_app, tmp_path):
    music = tmp_path / "music"
    for name, title in TRACKS:
        make_audio(music / name, 1.0, title=title)
    folders.write_config("language = \"en\"\n")
    app, answers = _start(start_app, tmp_path)
    _open(app, "/settings/library")
    app.wait_for(lambda: app.js("return document.body.textContent.includes('There are no folders in your library.')"),
                 message="no folder")

    answers.set(open=[str(music)])
    _click_text(app, "Add folder")
    app.wait_for(lambda: _config(app)["library_folders"] == [str(music)], message="the folder stored")
    app.wait_for(lambda: app.js("return document.body.textContent.includes(arguments[0])", str(music)),
                 message="the folder listed")

    _click_text(app, "Scan")
    app.wait_for(lambda: len(app.invoke("plugin:database|get_all_tracks")) == 3, message="the scanned tracks")

    ids = [t["id"] for t in app.invoke("plugin:database|get_all_tracks")]
    app.invoke("plugin:database|update_track", {"track": {**app.invoke("plugin:database|get_tracks", {"ids": ids[:1]})[0], "title": "Edited"}})
    answers.set(message=True)
    app.wait_for(lambda: not app.js("""return [...document.querySelectorAll('button')]
        .find(b => b.textContent === 'Refresh').disabled"""), message="the scan ended")
    _click_text(app, "Refresh")
    app.wait_for(lambda: "Edited" not in [t["title"] for t in app.invoke("plugin:database|get_all_tracks")],
                 message="the edit refreshed from the file")

    app.wait_for(lambda: not app.js("""return [...document.querySelectorAll('button')]
        .find(b => b.textContent === 'Reset library').disabled"""), message="the refresh ended")
    _click_text(app, "Reset library")
    app.wait_for(lambda: app.invoke("plugin:database|get_all_tracks") == [], message="the library emptied")
    app.wait_for(lambda: _config(app)["library_folders"] == [], message="the folders emptied")


def test_every_setting_changes_and_survives_a_restart(folders, start_app, tmp_path):
    folders.write_config("language = \"en\"\n")
    app, _ = _start(start_app, tmp_path)
    _open(app, "/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the page")

    def check(label, key, expected):
        app.wait_for(lambda: _config(app)[key] == expected, message=f"{label} stored")

    _set_value(app, _by_label(app, "Theme"), "dark")
    check("Theme", "theme", "dark")
    _set_value(app, _by_label(app, "Accent color"), "#112233", "input")
    check("Accent color", "ui_accent_color", "#112233")
    _set_value(app, _by_label(app, "Tracks density"), "compact")
    check("Tracks density", "track_view_density", "compact")
    _set_value(app, _by_label(app, "Default view"), "Playlists")
    check("Default view", "default_view", "Playlists")
    app.js("document.querySelector(arguments[0]).click();", _by_label(app, "Display Notifications"))
    check("Display Notifications", "notifications", True)
    app.js("document.querySelector(arguments[0]).click();", _by_label(app, "Sleep mode blocker"))
    # the setting is written first, whether or not the system grants the request
    check("Sleep mode blocker", "sleepblocker", True)

    _go(app, "/settings/audio")
    app.wait_for(lambda: app.js("return !!document.querySelector('input[type=number]')"), message="the audio page")
    _set_value(app, _by_label(app, "Playback rate"), "1.5", "input")
    check("Playback rate", "audio_playback_rate", 1.5)
    app.js("document.querySelector(arguments[0]).click();", _by_label(app, "Follow playing track"))
    check("Follow playing track", "audio_follow_playing_track", True)

    _go(app, "/settings/library")
    app.wait_for(lambda: app.js("return document.body.textContent.includes('Danger zone')"), message="the library page")
    app.js("document.querySelector(arguments[0]).click();", _by_label(app, "Automatically refresh library on startup"))
    check("autorefresh", "library_autorefresh", True)

    # the language last: the labels change with it
    _go(app, "/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the page again")
    _set_value(app, _by_label(app, "Language"), "fr")
    check("Language", "language", "fr")

    before = _config(app)
    app.stop()

    app, _ = _start(start_app, tmp_path)
    _open(app, "/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the page after the restart")
    assert _config(app) == before
    # the controls show the stored values (found by what they offer: the labels are French now)
    shown = app.js("""const select = v => [...document.querySelectorAll('select')]
          .find(s => [...s.options].some(o => o.value === v));
        return [select('__system').value, select('zh-TW').value, select('compact').value,
                select('Playlists').value, document.querySelector('input[type=color]').value];""")
    assert shown == ["dark", "fr", "compact", "Playlists", "#112233"]
    assert app.js("return document.documentElement.style.getPropertyValue('--main-color')") == "#112233"
    # notifications, sleep blocker, Wayland: the boxes show what is stored
    assert _checkboxes(app) == [True, True, False]

    _go(app, "/settings/audio")
    app.wait_for(lambda: app.js("return !!document.querySelector('input[type=number]')"), message="the audio page")
    assert app.js("return document.querySelector('input[type=number]').value") == "1.5"
    assert _checkboxes(app) == [True]
    _go(app, "/settings/library")
    app.wait_for(lambda: len(_checkboxes(app)) == 1, message="the library page")
    assert _checkboxes(app) == [True]


def _checkboxes(app):
    return app.js("return [...document.querySelectorAll('input[type=checkbox]')].map(c => c.checked);")


def _programs_of(folders):
    """The running copies of the program that use this test's folders (also one started by a restart)."""
    binary = os.path.realpath(binary_path())
    marker = f"XDG_CONFIG_HOME={folders.config}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.path.realpath(entry / "exe") != binary:
                continue
            if marker not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z":
            found.append(int(entry.name))
    return found


def test_the_wayland_switch_is_stored_and_restarts_the_program(folders, start_app, tmp_path):
    folders.write_config("language = \"en\"\n")
    app, _ = _start(start_app, tmp_path)
    _open(app, "/settings/ui")
    app.wait_for(lambda: len(_checkboxes(app)) == 3, message="the interface page with the Wayland row")
    first = app.app_pids()
    assert first and _checkboxes(app)[2] is False

    restarted = []
    try:
        app.js("document.querySelector(arguments[0]).click();",
               _by_label(app, "[Beta] Wayland compatibility enhancements"))
        # the program stores the switch, then starts again and ends this run
        app.wait_for(lambda: "wayland_compat = true" in (folders.storage / "config.toml").read_text(),
                     message="the switch stored")

        def replaced():
            restarted[:] = [pid for pid in _programs_of(folders) if pid not in first]
            return restarted and not any(pid in _programs_of(folders) for pid in first)
        app.wait_for(replaced, timeout=30, message="a new run in place of the old one")
    finally:
        for pid in restarted:
            os.kill(pid, signal.SIGKILL)
        app.stop()

    app, _ = _start(start_app, tmp_path)
    _open(app, "/settings/ui")
    app.wait_for(lambda: len(_checkboxes(app)) == 3, message="the page after the restart")
    assert _config(app)["wayland_compat"] is True
    assert _checkboxes(app) == [False, False, True]


def test_the_about_page_shows_the_versions(folders, start_app, tmp_path):
    folders.write_config("language = \"en\"\n")
    app, _ = _start(start_app, tmp_path)
    _open(app, "/settings/about")
    app.wait_for(lambda: app.js("return document.body.textContent.includes('Orvale 1.0.0 - ')"),
                 message="the application version")
    shell = app.invoke("plugin:app|shell_version")
    assert app.js("return document.body.textContent.includes(arguments[0])", f"WebKitGTK {shell}")
