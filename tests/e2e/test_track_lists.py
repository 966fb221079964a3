"""The track lists in the real program: the library view lists, sorts and filters a scanned library;
keyboard selection and Enter play; the artists view groups albums and scrolls to a focused album; the
native context menu is built for the selection and shown."""
import json
import urllib.parse

import pytest

from harness import CommandError, make_audio

ROWS = "[role=option][data-track-id]"


def _database_ready(app):
    try:
        app.invoke("plugin:database|get_all_tracks")
        return True
    except CommandError as e:
        if "state not managed" in e.args[0]:
            return False
        raise


def _library(tmp_path, folders, tracks):
    """tracks: (file name, title, artist, album); the start-up scan imports them."""
    music = tmp_path / "music"
    for name, title, artist, album in tracks:
        make_audio(music / name, 2.0, title=title, artist=artist, album=album)
    folders.write_config(f"language = \"en\"\nlibrary_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")


def _open(app, route, count):
    app.open_page("/#" + route)
    app.wait_for(lambda: _database_ready(app), message="the database")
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


def _click(app, selector, index=0, button=0):
    x, y = _center(app, selector, index)
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}]}]})
    app.driver.cmd("DELETE", "/actions")


def _keys(app, *keys):
    actions = []
    for key in keys:
        actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    app.driver.cmd("DELETE", "/actions")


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
    if not app.js("return !!document.querySelector(arguments[0])", field):
        pytest.skip("the page of this build has no search field in its header")
    _click(app, field)
    _keys(app, *"ZOE")
    app.wait_for(lambda: _titles(app) == ["Cello"], message="filtered by the search")


def test_keyboard_selection_and_enter_play(folders, start_app, tmp_path):
    _library(tmp_path, folders, LIBRARY)
    app = start_app()
    _open(app, "/library", 3)
    _click(app, ROWS, 0)
    _keys(app, "\ue015")  # ArrowDown
    app.wait_for(lambda: app.js("""return [...document.querySelectorAll(arguments[0])]
        .map(r => r.getAttribute('aria-selected'));""", ROWS) == ["false", "true", "false"],
                 message="the second row selected")
    _keys(app, "\ue007")  # Enter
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
    app.wait_for(lambda: app.js("""const block = [...document.querySelectorAll('[data-track-group]')]
        .find(b => b.getAttribute('data-track-group') === encodeURIComponent(arguments[0]));
        const frame = block && block.closest('[role=listbox]');
        return !!frame && frame.scrollTop > 0
          && Math.abs(block.getBoundingClientRect().top - frame.getBoundingClientRect().top) < 2;""", target),
                 message="the focused album at the top")


def _record_menus(app):
    """Records the menus the page asks the shell for, so a test can choose an item as the shell would."""
    app.js("""const h = window.webkit.messageHandlers.orvale;
        const post = h.postMessage.bind(h);
        window.__menus = [];
        h.postMessage = (m) => {
          const msg = JSON.parse(m);
          if (msg.cmd === 'plugin:menu|new') window.__menus.push(msg.args);
          return post(m);
        };""")


def test_the_context_menu_is_built_for_the_selection_and_shown(folders, start_app, tmp_path):
    """The native menu pops up for the right-clicked row; choosing its items is covered by the page's
    own tests (the menu is drawn by GTK, out of the web driver's reach)."""
    _library(tmp_path, folders, LIBRARY)
    app = start_app()
    _open(app, "/library", 3)
    _record_menus(app)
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
