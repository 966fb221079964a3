"""The track lists in the real program: the library view lists, sorts and filters a scanned library;
keyboard selection and Enter play; the artists and compilations views group albums and scroll to a
focused album; the native context menu is built for the selection, and its items act when chosen (the
shell answers the popup and the confirmation through ORVALE_TEST_ANSWERS, automation only)."""
import json
import shutil
import subprocess
import sys
import time
import urllib.parse

import pytest

from harness import database_ready, library_config, make_audio, press_keys, record_menus

ROWS = "[role=option][data-track-id]"


def _library(tmp_path, folders, tracks):
    """tracks: (file name, title, artist, album); the start-up scan imports them."""
    music = tmp_path / "music"
    for name, title, artist, album in tracks:
        make_audio(music / name, 2.0, title=title, artist=artist, album=album)
    folders.write_config(library_config(music))


def _open(app, route, count):
    app.open_page("/#" + route)
    app.wait_for(lambda: database_ready(app), message="the database")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == count,
                 timeout=30, message=f"{count} rows on {route}")


def _titles(app):
    return app.js("""return [...document.querySelectorAll(arguments[0])]
        .map(r => r.children[1].textContent);""", ROWS)


def _center(app, selector, index=0):
    return app.js("""const el = document.querySelectorAll(arguments[0])[arguments[1]];
        el.scrollIntoView({block: 'center'});
        const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", selector, index)


def _click(app, selector, index=0, button=0, clicks=1):
    x, y = _center(app, selector, index)
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
            *[{"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}] * clicks]}]})
    app.driver.cmd("DELETE", "/actions")


def _wait_album_at_top(app, album):
    """Waits until the list has scrolled so that `album`'s block starts at its top."""
    app.wait_for(lambda: app.js("""const block = [...document.querySelectorAll('[data-track-group]')]
        .find(b => b.getAttribute('data-track-group') === encodeURIComponent(arguments[0]));
        const frame = block && block.closest('[role=listbox]');
        return !!frame && frame.scrollTop > 0
          && Math.abs(block.getBoundingClientRect().top - frame.getBoundingClientRect().top) < 2;""", album),
                 message="the focused album at the top")


def _sort_by(app, title):
    app.js("""[...document.querySelectorAll('[role=group] button')]
        .find(b => b.textContent.trim() === arguments[0]).click();""", title)


LIBRARY = [
    ("1.mp3", "Cello", "Zoé", "Blue"),
    ("2.mp3", "alpha", "Ábba", "Red"),
    ("3.mp3", "Bravo", "Beatles", "Green"),
]


def test_the_library_lists_sorts_and_filters(folders, start_app, tmp_path):
    _library(tmp_path, folders, LIBRARY)
    app = start_app()
    _open(app, "/library", 3)
    # Artist ascending, accents folded: abba, beatles, zoe
    assert _titles(app) == ["alpha", "Bravo", "Cello"]

    _sort_by(app, "Album")
    app.wait_for(lambda: _titles(app) == ["Cello", "Bravo", "alpha"], message="sorted by album")
    _sort_by(app, "Album")
    app.wait_for(lambda: _titles(app) == ["alpha", "Bravo", "Cello"], message="album descending")
    app.wait_for(lambda: app.invoke("plugin:config|get_config")["library_sort_order"] == "Dsc",
                 message="the stored sort")
    assert app.invoke("plugin:config|get_config")["library_sort_by"] == "Album"

    field = 'input[aria-label="Search library"]'
    _click(app, field)
    press_keys(app, *"ZOE")
    app.wait_for(lambda: _titles(app) == ["Cello"], message="filtered by the search")


def test_after_a_reload_only_the_start_up_scan_takes_the_drawn_list_away(folders, start_app, tmp_path):
    """A reload with the start-up scan on draws the list, and the scan then shows its notice in place of it
    until it ends, as the library view does during any scan: a check that reads the rows as soon as they
    are drawn can find none an instant later. Nothing else empties the drawn list (the refresh after the
    scan, the route's pending view, a list mounted again)."""
    music = tmp_path / "music"
    seeds = [make_audio(music / f"seed{i}.mp3", 1.0, title=f"Song {i}", artist=f"Band {i % 4}", album=f"Album {i}")
             for i in range(10)]
    for i in range(190):
        shutil.copy(seeds[i % len(seeds)], music / f"copy{i}.mp3")
    folders.write_config(library_config(music))
    app = start_app()
    app.open_page("/#/library")
    app.wait_for(lambda: database_ready(app), message="the database")
    status = "const b = document.querySelector('[aria-label=\"Library status\"]'); return b && b.textContent"
    app.wait_for(lambda: (app.js(status) or "").startswith("200 tracks"), timeout=60, message="the library's counts")
    for _ in range(3):
        scans = app.log_file().count("[DatabaseBridge] importTracks")
        app.reload()
        app.wait_for(lambda: app.js("return document.readyState !== 'loading'"), message="the page again")
        # every change of the main region from now on: its row count and the start of its text
        app.js("""window.__mainStates = [];
            const note = () => {
              const main = document.querySelector('main');
              const state = {rows: document.querySelectorAll(arguments[0]).length,
                             text: main ? main.textContent.slice(0, 40) : null};
              const last = window.__mainStates[window.__mainStates.length - 1];
              if (!last || last.rows !== state.rows || last.text !== state.text) window.__mainStates.push(state);
            };
            note();
            new MutationObserver(note).observe(document, {subtree: true, childList: true, characterData: true});""",
               ROWS)
        app.wait_for(lambda: app.log_file().count("[DatabaseBridge] importTracks") > scans, timeout=60,
                     message="the start-up scan's end")
        app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 0,
                     message="the rows back after the scan")
        states = app.js("return window.__mainStates")
        drawn = next((i for i, s in enumerate(states) if s["rows"] > 0), len(states))
        assert [s for s in states[drawn:] if s["rows"] == 0
                and not s["text"].startswith("Your library is being scannedhold on...")] == [], states
        assert states[-1]["rows"] > 0, states


def test_keyboard_selection_and_enter_play(folders, start_app, tmp_path):
    _library(tmp_path, folders, LIBRARY)
    app = start_app()
    _open(app, "/library", 3)
    _click(app, ROWS, 0)
    press_keys(app, "\ue015")  # ArrowDown
    app.wait_for(lambda: app.js("""return [...document.querySelectorAll(arguments[0])]
        .map(r => r.getAttribute('aria-selected'));""", ROWS) == ["false", "true", "false"],
                 message="the second row selected")
    press_keys(app, "\ue007")  # Enter
    app.wait_for(lambda: app.js("""const s = window.__PELLORY_PLAYER.getState();
        return s.queueCursor === null ? null : s.queue[s.queueCursor].title;""") == "Bravo",
                 message="the selected track playing")
    assert app.js("return window.__PELLORY_PLAYER.getQueueOrigin()") == {"type": "library"}


def test_the_artists_view_groups_albums_and_scrolls_to_a_focused_album(folders, start_app, tmp_path):
    albums = [f"Album {i:02}" for i in range(12)]
    _library(tmp_path, folders, [(f"{i}.mp3", f"Song {i}", "Solo", album) for i, album in enumerate(albums)])
    app = start_app()
    _open(app, "/artists", 12)
    assert urllib.parse.unquote(app.url()).endswith("/artists/Solo")
    labels = app.js("return [...document.querySelectorAll('[data-track-group] h3')].map(h => h.textContent)")
    assert sorted(labels) == albums
    assert app.js("return document.querySelector('nav[aria-label=Artists] a[data-status=active]').textContent") == "Solo"

    # an album in the middle: the list can scroll it to the top
    target = sorted(labels)[5]
    app.open_page("/#/artists/Solo?focused_album=" + urllib.parse.quote(json.dumps(target)))
    _wait_album_at_top(app, target)


def test_the_context_menu_is_built_for_the_selection_and_shown(folders, start_app, tmp_path):
    """The native menu pops up for the right-clicked row; choosing its items is covered by the page's
    own tests (the menu is drawn by GTK, out of the web driver's reach)."""
    _library(tmp_path, folders, LIBRARY)
    app = start_app()
    _open(app, "/library", 3)
    record_menus(app)
    _click(app, ROWS, 0)
    _click(app, ROWS, 1, button=2)
    app.wait_for(lambda: app.js("return window.__menus.length") == 1, message="the menu")
    texts = app.js("return window.__menus[0].items.map(i => i.text || i.kind)")
    assert texts[:4] == ["1 track selected", "separator", "Add to queue", "Play next"]
    assert "Search for \"Beatles\"" in texts and "Copy \"Bravo\"" in texts
    assert texts[-2:] == ["Show in file manager", "Remove from library"]
    # the right-click selected the row alone
    assert app.js("""return [...document.querySelectorAll(arguments[0])]
        .map(r => r.getAttribute('aria-selected'));""", ROWS) == ["false", "true", "false"]
    # a failed pop-up would show a danger toast
    app.wait_for(lambda: app.js("return document.querySelectorAll('[data-toast-type=danger]').length") == 0,
                 message="no failure toast")


def _tagged_audio(path, **metadata):
    """A 2 s tone with any ffmpeg metadata (album_artist, compilation...)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    cmd = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2"]
    for key, value in metadata.items():
        cmd += ["-metadata", f"{key}={value}"]
    subprocess.run(cmd + [str(path)], check=True)


def _selected(app):
    return app.js("""return [...document.querySelectorAll(arguments[0])]
        .map(r => r.getAttribute('aria-selected'));""", ROWS)


def test_the_compilations_view_groups_albums_and_plays_every_shown_track(folders, start_app, tmp_path):
    music = tmp_path / "music"
    # album names with reserved characters of a URI: the focused album is still found
    albums = [f"Hits {i:02}" for i in range(12)]
    albums[6] = 'Hits 06 / "Live" & more?'
    for i, album in enumerate(albums):
        _tagged_audio(music / f"{i}.flac", title=f"Song {i}", artist=f"Singer {i}", album=album,
                      album_artist="Various Artists", compilation="1")
    folders.write_config(library_config(music))
    app = start_app()
    # no album artist but compilations: /artists opens the compilations view
    _open(app, "/artists", 12)
    assert urllib.parse.unquote(app.url()).endswith("/artists/presets/compilations")
    assert app.js("return document.querySelectorAll('nav[aria-label=Artists] a').length") == 0
    assert app.js("""return [...document.querySelectorAll('[data-pellory-list] a[data-status=active]')]
        .map(a => a.textContent);""") == ["Compilations"]
    # each row's title carries its artists
    assert "Song 3\u2014 Singer 3" in _titles(app)

    # a double click in the third album queues every shown track of every album, from that one
    third = app.js("""const rows = document.querySelectorAll('[data-track-group]')[2].querySelectorAll(arguments[0]);
        return rows[0].getAttribute('data-track-id');""", ROWS)
    index = app.js("""return [...document.querySelectorAll(arguments[0])]
        .findIndex(r => r.getAttribute('data-track-id') === arguments[1]);""", ROWS, third)
    _click(app, ROWS, index, clicks=2)
    shown_ids = app.js("return [...document.querySelectorAll(arguments[0])].map(r => r.getAttribute('data-track-id'))", ROWS)
    app.wait_for(lambda: app.js("""const s = window.__PELLORY_PLAYER.getState();
        return s.queueCursor === null ? null : s.queue[s.queueCursor].id;""") == third, message="the third album playing")
    state = app.js("""const s = window.__PELLORY_PLAYER.getState();
        return {ids: s.queue.map(t => t.id), cursor: s.queueCursor, origin: s.queueOrigin};""")
    assert state["origin"] == {"type": "compilations"}
    assert state["ids"] == shown_ids and state["cursor"] == 2

    target = albums[6]
    app.open_page("/#/artists/presets/compilations?focused_album=" + urllib.parse.quote(json.dumps(target)))
    _wait_album_at_top(app, target)


def _answers(folders, **values):
    path = folders.root / "answers.json"
    path.write_text(json.dumps(values))
    return path


def _clipboard_text():
    """The text on the display's clipboard, read by a separate GTK client."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk;"
              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=20).stdout


def _menu_choice(app, folders, row, choice, **more):
    """Right-clicks the row, and the shell chooses `choice` from the menu that pops up."""
    _answers(folders, menu=choice, **more)
    before = app.js("return window.__menus.length")
    _click(app, ROWS, row, button=2)
    app.wait_for(lambda: app.js("return window.__menus.length") == before + 1, message=f"the menu for {choice}")


def _queue_titles(app):
    return app.js("return window.__PELLORY_PLAYER.getState().queue.map(t => t.title)")


def _toasts(app):
    return app.js("return document.body.textContent")


def test_the_context_menu_items_act_when_chosen(folders, start_app, tmp_path):
    _library(tmp_path, folders, LIBRARY)
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(_answers(folders))})
    _open(app, "/library", 3)  # alpha, Bravo, Cello
    record_menus(app)

    # Add to queue on an empty queue: the track becomes current, loaded but not playing
    _menu_choice(app, folders, 1, "Add to queue")
    app.wait_for(lambda: _queue_titles(app) == ["Bravo"], message="added to the queue")
    assert app.js("return window.__PELLORY_PLAYER.getState().queueCursor") == 0
    # Play next: right after the current track
    _menu_choice(app, folders, 0, "Play next")
    app.wait_for(lambda: _queue_titles(app) == ["Bravo", "alpha"], message="queued next")
    # a selection of two, in the order it was made: Cello, then alpha (Ctrl+click)
    _click(app, ROWS, 2)
    app.driver.cmd("POST", "/actions", {"actions": [
        {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue009"}, {"type": "pause"},
                                                      {"type": "pause"}, {"type": "keyUp", "value": "\ue009"}]},
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": _center(app, ROWS, 0)[0], "y": _center(app, ROWS, 0)[1]},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    app.driver.cmd("DELETE", "/actions")
    app.wait_for(lambda: _selected(app) == ["true", "false", "true"], message="two rows selected")
    _menu_choice(app, folders, 0, "Add to queue")
    app.wait_for(lambda: _queue_titles(app) == ["Bravo", "alpha", "Cello", "alpha"], message="two added in selection order")
    assert app.js("return window.__menus[window.__menus.length - 1].items[0].text") == "2 tracks selected"

    # Search for: the search text becomes the value, the view stays
    _menu_choice(app, folders, 1, 'Search for "Beatles"')
    app.wait_for(lambda: _titles(app) == ["Bravo"], message="filtered by the chosen value")
    assert app.js("return document.querySelector('input[aria-label=\"Search library\"]').value") == "Beatles"
    assert urllib.parse.unquote(app.url()).split("#")[1].startswith("/library")
    app.js("document.querySelector('button[aria-label=\"Clear search\"]').click()")
    app.wait_for(lambda: len(_titles(app)) == 3, message="the search cleared")

    # Copy: the value on the clipboard
    _menu_choice(app, folders, 2, 'Copy "Blue"')
    app.wait_for(lambda: _clipboard_text() == "Blue", message="the copied album")

    # Create new playlist...: a playlist "New playlist" with the selection; the menu then offers it
    _menu_choice(app, folders, 2, "Create new playlist...")
    app.wait_for(lambda: [p["name"] for p in app.invoke("plugin:database|get_all_playlists")] == ["New playlist"],
                 message="the new playlist")
    playlist = app.invoke("plugin:database|get_all_playlists")[0]
    cello = app.js("return document.querySelectorAll(arguments[0])[2].getAttribute('data-track-id')", ROWS)
    assert playlist["tracks"] == [cello]
    app.wait_for(lambda: "The playlist \"New playlist\" was created" in _toasts(app), message="the creation toast")
    # the refresh after the creation gives the list the new playlist; until then its item is not offered
    def offered():
        _menu_choice(app, folders, 0, "New playlist")
        submenu = next(i for i in app.js("return window.__menus[window.__menus.length - 1].items")
                       if i["kind"] == "submenu")
        return any(i.get("text") == "New playlist" for i in submenu["items"])
    app.wait_for(offered, message="the playlist offered by the menu")
    alpha = app.js("return document.querySelectorAll(arguments[0])[0].getAttribute('data-track-id')", ROWS)
    app.wait_for(lambda: app.invoke("plugin:database|get_playlist", {"id": playlist["id"]})["tracks"] == [cello, alpha],
                 message="the track added to the playlist")
    app.wait_for(lambda: '1 track(s) were added to "New playlist"' in _toasts(app), message="the addition toast")

    # Remove from library: Cancel removes nothing, Remove removes the row
    _menu_choice(app, folders, 0, "Remove from library", message=False)
    time.sleep(1)
    assert len(app.invoke("plugin:database|get_all_tracks")) == 3 and len(_titles(app)) == 3
    _menu_choice(app, folders, 0, "Remove from library", message=True)
    app.wait_for(lambda: len(app.invoke("plugin:database|get_all_tracks")) == 2, message="the track removed")
    app.wait_for(lambda: _titles(app) == ["Bravo", "Cello"], message="the list without it")

    # Edit track: the clicked row's edit page
    bravo = app.js("return document.querySelectorAll(arguments[0])[0].getAttribute('data-track-id')", ROWS)
    _menu_choice(app, folders, 0, "Edit track")
    app.wait_for(lambda: urllib.parse.unquote(app.url()).endswith(f"/tracks/{bravo}"), message="the edit page")
    assert app.js("return document.querySelectorAll('[data-toast-type=danger]').length") == 0


def test_jump_to_the_playing_track_selects_it_and_scrolls_it_into_view(folders, start_app, tmp_path):
    count = 40
    # tracks of a minute (copies of one tone with their own tags): the last one is still the current
    # track when Ctrl+T is pressed, however slow the machine
    music = tmp_path / "music"
    base = make_audio(tmp_path / "base.mp3", 60.0)
    music.mkdir()
    for i in range(count):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(base), "-c", "copy", "-metadata",
                        f"title=Tune {i:02}", "-metadata", "artist=Band", "-metadata", "album=Album",
                        str(music / f"{i:02}.mp3")], check=True)
    folders.write_config(library_config(music))
    app = start_app()
    app.open_page("/#/library")
    app.wait_for(lambda: database_ready(app), message="the database")
    # the list is virtualized: only the rows in view and 20 on each side are in the page
    app.wait_for(lambda: app.js("const l = document.querySelector('ul[role=listbox]'); return l && l.style.height")
                 == f"{count * 30}px", timeout=30, message="the whole library listed")
    app.js("const f = document.querySelector('ul[role=listbox]').parentElement; f.scrollTop = f.scrollHeight")
    # the list renders the rows around the new position once it has taken the scroll
    app.wait_for(lambda: app.js("""return [...document.querySelectorAll(arguments[0])]
        .some(r => r.style.top === arguments[1]);""", ROWS, f"{(count - 1) * 30}px"), message="the last row rendered")
    last = app.js("""const rows = [...document.querySelectorAll(arguments[0])];
        rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
        return rows[rows.length - 1].getAttribute('data-track-id');""", ROWS)
    index = app.js("""return [...document.querySelectorAll(arguments[0])]
        .findIndex(r => r.getAttribute('data-track-id') === arguments[1]);""", ROWS, last)
    _click(app, ROWS, index, clicks=2)
    app.wait_for(lambda: app.js("""const s = window.__PELLORY_PLAYER.getState();
        return s.queueCursor === null ? null : s.queue[s.queueCursor].id;""") == last, message="the last row playing")

    # back at the top, remembered for the route (1 s after the last scroll), then elsewhere: Ctrl+T leads
    # back to the queue's view with the playing track selected and scrolled into view
    app.js("document.querySelector('[role=listbox]').parentElement.scrollTop = 0; document.body.click()")
    app.wait_for(lambda: app.js("""const saved = Object.keys(sessionStorage)
        .filter(k => k.startsWith('scroll-') && k.includes('library')).map(k => sessionStorage.getItem(k));
        return saved.length > 0 && saved.every(v => v === '0');"""), message="the top remembered for the route")
    app.js("location.hash = '#/settings/library'")
    app.wait_for(lambda: "/settings/library" in app.url(), message="the settings page")
    app.js("document.activeElement && document.activeElement.blur()")
    _keys_with_control(app, "t")
    app.wait_for(lambda: app.url().endswith("#/library"), message="the library without the parameter")
    app.wait_for(lambda: app.js("""const row = document.querySelector('[data-track-id="' + arguments[0] + '"]');
        if (!row || row.getAttribute('aria-selected') !== 'true') return false;
        const frame = row.closest('[role=listbox]').parentElement;
        const r = row.getBoundingClientRect(), f = frame.getBoundingClientRect();
        return frame.scrollTop > 0 && r.top >= f.top && r.bottom <= f.bottom;""", last),
                 message="the playing row selected and in view")
    assert app.js("""return [...document.querySelectorAll('[aria-selected=true]')].length""") == 1


def _keys_with_control(app, key):
    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": key},
        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": "\ue009"}]}]})
    app.driver.cmd("DELETE", "/actions")
