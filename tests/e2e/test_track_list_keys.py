"""Keyboard, focus and list state of the track lists in the real program: the focus stays in a long
virtualized list under the arrow keys and when playback starts; each playlist and each artist has its
own selection and its own scroll position; Space on a playlist row picks it up for a keyboard drag and
nothing else. Keys and pointer go through WebDriver actions (the web view's own input path)."""
import json
import subprocess

from harness import database_ready, library_config, make_audio, press_keys, record_menus

ROWS = "[role=option][data-track-id]"
ROW_HEIGHT = 30
ENTER, SPACE, ARROW_DOWN, CONTROL = "\ue007", " ", "\ue015", "\ue009"


def _library(tmp_path, folders, count, artist=lambda i: "Band", album=lambda i: "Album"):
    """`count` tracks "Tune 000" ..., numbered so that the library's artist order is their number order.
    One tone is encoded; the others are copies with their own tags (fast even for a long list)."""
    music = tmp_path / "music"
    base = make_audio(tmp_path / "base.mp3", 60.0)
    music.mkdir()
    for i in range(count):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(base), "-c", "copy",
                        "-metadata", f"title=Tune {i:03}", "-metadata", f"artist={artist(i)}",
                        "-metadata", f"album_artist={artist(i)}", "-metadata", f"album={album(i)}",
                        "-metadata", f"track={i + 1}", str(music / f"{i:03}.mp3")], check=True)
    folders.write_config(library_config(music))


def _open(app, route, timeout=60):
    app.open_page("/#" + route)
    app.wait_for(lambda: database_ready(app), message="the database")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 0,
                 timeout=timeout, message=f"rows on {route}")


def _go(app, route):
    app.js("window.location.hash = arguments[0];", "#" + route)
    app.wait_for(lambda: app.js("return decodeURIComponent(location.hash)") == "#" + route, message=route)


def _ids(app):
    return {t["title"]: t["id"] for t in app.invoke("plugin:database|get_all_tracks")}


def _row_center(app, track_id):
    """Brings the row of a track into view (scrolling its list) and gives its centre in the viewport."""
    return app.js("""const row = [...document.querySelectorAll(arguments[0])]
          .find(r => r.getAttribute('data-track-id') === arguments[1]);
        row.scrollIntoView({block: 'center'});
        const r = row.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", ROWS, track_id)


def _click_row(app, track_id, clicks=1, button=0, control=False):
    x, y = _row_center(app, track_id)
    pointer = [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y}]
    pointer += [{"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}] * clicks
    sources = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": ([{"type": "pause"}] if control else []) + pointer}]
    if control:
        sources.append({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": CONTROL}] + [{"type": "pause"}] * len(pointer) + [
            {"type": "keyUp", "value": CONTROL}]})
    app.driver.cmd("POST", "/actions", {"actions": sources})
    app.driver.cmd("DELETE", "/actions")


def _selected_titles(app):
    return app.js("""return [...document.querySelectorAll(arguments[0] + '[aria-selected=true]')]
        .map(r => r.children[1].textContent);""", ROWS)


def _focus(app):
    """The focused element: its tag, its track (when a row) and whether it lies in a track list."""
    return app.js("""const el = document.activeElement;
        return {tag: el ? el.tagName : null, track: el && el.getAttribute('data-track-id'),
                inList: !!(el && el.closest('[data-pellory-list]'))};""")


def _current(app):
    return app.js("""const s = window.__PELLORY_PLAYER.getState();
        return s.queueCursor === null ? null : {title: s.queue[s.queueCursor].title, paused: s.isPaused};""")


# the element that scrolls: the frame around the flat list's rows
FRAME = "document.querySelector('ul[role=listbox]').parentElement"


def _frame_top(app):
    return app.js(f"return {FRAME}.scrollTop")


def test_arrow_keys_keep_the_focus_in_a_long_list(folders, start_app, tmp_path):
    _library(tmp_path, folders, 150)
    app = start_app()
    _open(app, "/library")
    ids = _ids(app)
    _click_row(app, ids["Tune 000"])
    press_keys(app, *[ARROW_DOWN] * 80)
    app.wait_for(lambda: _selected_titles(app) == ["Tune 080"], message="the 81st row selected")
    # the first row went out of the page long ago; the focus moved with the selection
    assert _focus(app) == {"tag": "LI", "track": ids["Tune 080"], "inList": True}

    # scrolled far away from the focused row (as with the wheel): it stays in the page, and the keys go on
    app.js(f"{FRAME}.scrollTop = 0")
    app.wait_for(lambda: _frame_top(app) == 0, message="the list at its top")
    assert _focus(app)["track"] == ids["Tune 080"]
    press_keys(app, ARROW_DOWN)
    app.wait_for(lambda: _selected_titles(app) == ["Tune 081"], message="the 82nd row selected")
    assert _focus(app)["track"] == ids["Tune 081"]
    # ... and brought back into view
    assert _frame_top(app) > 60 * ROW_HEIGHT

    press_keys(app, ENTER)
    app.wait_for(lambda: (_current(app) or {}).get("title") == "Tune 081", message="Enter plays the selected row")

    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": "a"},
        {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": CONTROL}]}]})
    app.driver.cmd("DELETE", "/actions")
    app.wait_for(lambda: app.js("""const rows = [...document.querySelectorAll(arguments[0])];
        return rows.length > 0 && rows.every(r => r.getAttribute('aria-selected') === 'true');""", ROWS),
                 message="Ctrl+A selecting every row")


def test_starting_playback_keeps_the_focus_and_the_playing_row(folders, start_app, tmp_path):
    _library(tmp_path, folders, 60)
    app = start_app()
    _open(app, "/library")
    ids = _ids(app)

    # Enter on a focused row: the row (the same element) keeps the focus and shows the indicator
    _click_row(app, ids["Tune 003"])
    app.js("window.__row = document.activeElement")
    press_keys(app, ENTER)
    app.wait_for(lambda: (_current(app) or {}).get("title") == "Tune 003", message="Tune 003 playing")
    app.wait_for(lambda: app.js("return window.__row.getAttribute('data-is-playing')") == "true",
                 message="the playing mark on the focused row")
    assert app.js("return window.__row.isConnected && document.activeElement === window.__row")
    press_keys(app, ARROW_DOWN, ENTER)
    app.wait_for(lambda: (_current(app) or {}).get("title") == "Tune 004", message="the next row played by keys")

    # a double click: the same
    _click_row(app, ids["Tune 007"], clicks=2)
    app.wait_for(lambda: (_current(app) or {}).get("title") == "Tune 007", message="Tune 007 playing")
    assert _focus(app) == {"tag": "LI", "track": ids["Tune 007"], "inList": True}
    press_keys(app, ARROW_DOWN)
    app.wait_for(lambda: _selected_titles(app) == ["Tune 008"], message="the keys still reach the list")

    # a new list (a search) keeps the playing row's element and its indicator
    app.js("window.__playing = document.querySelector('[data-is-playing=true]')")
    app.js("""const field = document.querySelector('input[aria-label="Search library"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'Tune 00');
        field.dispatchEvent(new Event('input', {bubbles: true}));""")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 10,
                 message="the search's ten rows")
    assert app.js("""return window.__playing.isConnected
        && window.__playing === document.querySelector('[data-is-playing=true]')
        && window.__playing.children[0].childElementCount > 0""")


def _playlist(app, name, track_ids):
    return app.invoke("plugin:database|create_playlist", {"name": name, "ids": track_ids})["id"]


def _menu_count_after_right_click(app, track_id):
    before = app.js("return window.__menus.length")
    _click_row(app, track_id, button=2)
    app.wait_for(lambda: app.js("return window.__menus.length") > before, message="the context menu")
    return app.js("return window.__menus[window.__menus.length - 1].items[0].text")


def test_each_playlist_and_each_artist_has_its_own_selection(folders, start_app, tmp_path):
    _library(tmp_path, folders, 8, artist=lambda i: "Alpha" if i < 4 else "Beta",
             album=lambda i: "First" if i < 4 else "Second")
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(tmp_path / "answers.json")})
    (tmp_path / "answers.json").write_text(json.dumps({}))
    _open(app, "/library")
    ids = _ids(app)
    a = _playlist(app, "A", [ids[f"Tune {i:03}"] for i in range(4)])
    b = _playlist(app, "B", [ids[f"Tune {i:03}"] for i in range(4, 8)])
    record_menus(app)

    _go(app, f"/playlists/{a}")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 4, message="A")
    _click_row(app, ids["Tune 001"])
    app.wait_for(lambda: _selected_titles(app) == ["Tune 001"], message="a row of A selected")
    _go(app, f"/playlists/{b}")
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0] + '[data-track-id=\"' + arguments[1] + '\"]')",
                                ROWS, ids["Tune 005"]), message="B")
    _click_row(app, ids["Tune 005"], control=True)
    app.wait_for(lambda: _selected_titles(app) == ["Tune 005"], message="a row of B selected")
    assert _menu_count_after_right_click(app, ids["Tune 005"]) == "1 track selected"

    # the same between two artists
    app.js("window.location.hash = '#/artists'")
    app.wait_for(lambda: app.js("return document.querySelectorAll('nav[aria-label=Artists] a').length") == 2,
                 message="two artists")
    links = app.js("return [...document.querySelectorAll('nav[aria-label=Artists] a')].map(a => a.getAttribute('href'))")
    _go(app, links[0].split("#", 1)[1])
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 4, message="Alpha")
    _click_row(app, ids["Tune 002"])
    app.wait_for(lambda: _selected_titles(app) == ["Tune 002"], message="a row of Alpha selected")
    _go(app, links[1].split("#", 1)[1])
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0] + '[data-track-id=\"' + arguments[1] + '\"]')",
                                ROWS, ids["Tune 006"]), message="Beta")
    _click_row(app, ids["Tune 006"], control=True)
    app.wait_for(lambda: _selected_titles(app) == ["Tune 006"], message="a row of Beta selected")
    assert _menu_count_after_right_click(app, ids["Tune 006"]) == "1 track selected"


def _stored_offset(app, path):
    return app.js("return sessionStorage.getItem(arguments[0])", "scroll-" + path)


def _scroll(app, offset):
    app.js(f"{FRAME}.scrollTop = arguments[0]", offset)


def test_each_playlist_opens_at_its_own_scroll_position(folders, start_app, tmp_path):
    _library(tmp_path, folders, 120)
    app = start_app()
    _open(app, "/library")
    ids = list(_ids(app).values())
    a = _playlist(app, "A", ids)
    b = _playlist(app, "B", list(reversed(ids)))

    def open_playlist(playlist):
        _go(app, f"/playlists/{playlist}")
        app.wait_for(lambda: app.js("const l = document.querySelector('ul[role=listbox]'); "
                                    "return !!l && l.parentElement.scrollHeight > 3000"), message="the playlist's list")

    open_playlist(a)
    _scroll(app, 1500)
    app.wait_for(lambda: _stored_offset(app, f"/playlists/{a}") == "1500", message="A's position remembered")
    open_playlist(b)
    app.wait_for(lambda: _frame_top(app) == 0, message="B at its top")
    _scroll(app, 600)
    app.wait_for(lambda: _stored_offset(app, f"/playlists/{b}") == "600", message="B's position remembered")
    open_playlist(a)
    app.wait_for(lambda: _frame_top(app) == 1500, message="A at its own position")
    # leaving A within the save delay still remembers A's new position, and only A's (once the list
    # has taken the scroll: rows from the 11th on, 20 above the view)
    _scroll(app, 900)
    app.wait_for(lambda: app.js("return [...document.querySelectorAll(arguments[0])].some(r => r.style.top === '300px')",
                                ROWS), message="the scroll taken by the list")
    open_playlist(b)
    app.wait_for(lambda: _frame_top(app) == 600, message="B at its own position")
    assert _stored_offset(app, f"/playlists/{a}") == "900"
    assert _stored_offset(app, f"/playlists/{b}") == "600"
    open_playlist(a)
    app.wait_for(lambda: _frame_top(app) == 900, message="A where it was left")


def test_space_on_a_playlist_row_picks_it_up_and_only_that(folders, start_app, tmp_path):
    _library(tmp_path, folders, 3)
    app = start_app()
    _open(app, "/library")
    ids = _ids(app)
    order = [ids["Tune 000"], ids["Tune 001"], ids["Tune 002"]]
    playlist = _playlist(app, "Mix", order)

    # elsewhere Space keeps toggling playback: a focused library row
    _click_row(app, ids["Tune 000"], clicks=2)
    app.wait_for(lambda: _current(app) == {"title": "Tune 000", "paused": False}, message="playing")
    press_keys(app, SPACE)
    app.wait_for(lambda: _current(app) == {"title": "Tune 000", "paused": True}, message="Space pauses")
    press_keys(app, SPACE)
    app.wait_for(lambda: _current(app) == {"title": "Tune 000", "paused": False}, message="Space plays")

    _go(app, f"/playlists/{playlist}")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 3, message="the playlist")
    _click_row(app, ids["Tune 001"])
    # Space picks the row up (the drag kit marks it pressed) and leaves playback alone
    press_keys(app, SPACE)
    app.wait_for(lambda: app.js("return document.querySelector(arguments[0] + '[aria-pressed=true]')"
                                "?.getAttribute('data-track-id')", ROWS) == ids["Tune 001"], message="the row picked up")
    assert _current(app) == {"title": "Tune 000", "paused": False}
    # ArrowDown carries it over the next row (the kit takes it on a later frame: the drop line shows
    # there), Space drops it there
    press_keys(app, ARROW_DOWN)
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0] + arguments[1] + ' [class*=dropLine]');",
                                ROWS, f'[data-track-id="{ids["Tune 002"]}"]'), message="the row carried over the next one")
    press_keys(app, SPACE)
    app.wait_for(lambda: app.invoke("plugin:database|get_playlist", {"id": playlist})["tracks"]
                 == [order[0], order[2], order[1]], message="the row moved by the keyboard")
    # and playback went on untouched all the while
    assert _current(app) == {"title": "Tune 000", "paused": False}
    assert app.js("return window.__PELLORY_PLAYER.getCurrentTime()") > 0
