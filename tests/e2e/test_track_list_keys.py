"""Keyboard, focus and list state of the track lists in the real program: the focus stays in a long
virtualized list under the arrow keys and when playback starts; each playlist and each artist has its
own selection and its own scroll position; Space on a playlist row picks it up for a keyboard drag and
nothing else; the list is one stop of the real Tab key, entered at its selected row without a scroll,
and a row focused from the keyboard draws the focus ring. Keys and pointer go through WebDriver actions
(the web view's own input path), the Tab key through real X key presses."""
import json
import math
import re
import subprocess

import pytest

from harness import database_ready, library_config, make_audio, press_keys, record_menus
from test_lifecycle import _Run, _user_env, _wait
from x11 import screen_pixels, window_geometry

ROWS = "[role=option][data-track-id]"
ROW_HEIGHT = 30
RING_REACH = 3  # how far the focus ring lies beyond its element: its 1 px offset and 2 px width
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


# ---- the Tab key --------------------------------------------------------------------------------------

SEARCH = 'input[aria-label="Search library"]'
TITLES = '[aria-label="Track list sorting options"]'


def _real_tab(app, xinput):
    """One real press of Tab; gives the element it focused: its tag, track, label, and the ring drawn."""
    before = app.js("return window.__focusins")
    xinput.keys("Tab")
    app.wait_for(lambda: app.js("return window.__focusins") > before, message="the focus moved by Tab")
    return _focused(app)


def _focused(app):
    return app.js("""const el = document.activeElement;
        const style = getComputedStyle(el);
        return {tag: el.tagName, track: el.getAttribute('data-track-id'), label: el.getAttribute('aria-label'),
                ring: el.matches(':focus-visible') && style.outlineStyle === 'solid' && style.outlineWidth === '2px'};""")


def _tabs_from_search_to_previous(app, xinput):
    """The real Tab presses from the search field to the Previous button, and the rows they stopped at."""
    app.js("document.querySelector(arguments[0]).focus()", SEARCH)
    presses, rows = 0, []
    while True:
        presses += 1
        assert presses < 100, "Tab never reached the Previous button"
        focused = _real_tab(app, xinput)
        if focused["track"] is not None:
            rows.append(focused)
        if focused["label"] == "Previous":
            return presses, rows


def _tab_into_the_list(app, xinput):
    """Real Tab presses from the search field until a row has the focus; gives the row."""
    app.js("document.querySelector(arguments[0]).focus()", SEARCH)
    while (focused := _real_tab(app, xinput))["track"] is None:
        assert focused["label"] != "Previous", "the list was passed by"
    return focused


def _tab_stops_among_rows(app):
    return app.js("return [...document.querySelectorAll(arguments[0])].filter(r => r.tabIndex >= 0).length", ROWS)


def _ready_for_keys(app, xinput):
    """The window under the real pointer (it gives the keyboard focus: no window manager), no toast left
    (each is one more stop), and a count of the focus's moves."""
    xinput.point_into(app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window"))
    app.js("window.__focusins = 0; document.addEventListener('focusin', () => window.__focusins++);")
    app.wait_for(lambda: not app.js("return !!document.querySelector('[data-toast-type]')"), timeout=30,
                 message="the toasts gone")


def test_the_list_is_one_stop_of_the_real_tab_key_with_7_and_with_41_rows(folders, start_app, tmp_path, xinput):
    counts = {}
    for count in (7, 41):
        _library(tmp_path / str(count), folders, count)
        app = start_app()
        _open(app, "/library")
        app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == min(count, 35)
                     or app.js("return document.querySelectorAll(arguments[0]).length", ROWS) >= 35, message="the rows")
        _ready_for_keys(app, xinput)
        assert _tab_stops_among_rows(app) == 1
        presses, rows = _tabs_from_search_to_previous(app, xinput)
        # one row on the way, the first (nothing is selected), drawn with the ring
        first = app.js("return [...document.querySelectorAll(arguments[0])].find(r => r.style.top === '0px').dataset.trackId",
                       ROWS)
        assert [(r["track"], r["ring"]) for r in rows] == [(first, True)]
        counts[count] = presses
        app.stop()
    assert counts[7] == counts[41], counts


def test_tab_enters_at_the_selected_row_without_a_scroll_and_the_keys_draw_the_ring(folders, start_app, tmp_path, xinput):
    _library(tmp_path, folders, 41)
    app = start_app()
    _open(app, "/library")
    ids = _ids(app)
    _ready_for_keys(app, xinput)
    # a row selected by the mouse is focused without the ring
    _click_row(app, ids["Tune 020"])
    app.wait_for(lambda: _selected_titles(app) == ["Tune 020"], message="the 21st row selected")
    assert _focused(app) == {"tag": "LI", "track": ids["Tune 020"], "label": None, "ring": False}
    # the list scrolled so that the row lies in view, low in it
    _scroll(app, 20 * ROW_HEIGHT - 250)
    app.wait_for(lambda: _frame_top(app) == 20 * ROW_HEIGHT - 250, message="the list scrolled")
    assert _tab_stops_among_rows(app) == 1

    # from the search field, Tab by Tab into the list: it is entered at the selected row, and nothing scrolls
    focused = _tab_into_the_list(app, xinput)
    assert focused == {"tag": "LI", "track": ids["Tune 020"], "label": None, "ring": True}
    assert _frame_top(app) == 20 * ROW_HEIGHT - 250

    # the arrow keys move the focus with the selection, the ring with it; the next Tab leaves the list
    xinput.keys("Down")
    app.wait_for(lambda: _selected_titles(app) == ["Tune 021"], message="the next row selected")
    assert _focused(app) == {"tag": "LI", "track": ids["Tune 021"], "label": None, "ring": True}
    assert _tab_stops_among_rows(app) == 1
    assert _real_tab(app, xinput)["track"] is None

    # the selected row scrolled half under the column titles: Tab brings it out whole below them, its ring too
    _scroll(app, 21 * ROW_HEIGHT + ROW_HEIGHT // 2)
    app.wait_for(lambda: _frame_top(app) == 21 * ROW_HEIGHT + ROW_HEIGHT // 2, message="the row under the titles")
    assert _tab_into_the_list(app, xinput)["track"] == ids["Tune 021"]
    assert app.js("""const row = document.activeElement.getBoundingClientRect();
        const titles = document.querySelector(arguments[0]).getBoundingClientRect();
        return row.top - arguments[1] >= titles.bottom;""", TITLES, RING_REACH)



# ---- every stop of the Tab key shows the focus, in the program as a user starts it --------------------
#
# Under the test driver WebKit keeps the Tab key within the page; in the program as a user starts it, it
# hands the focus to the window past the page's last element. So the stops are learnt under the driver
# (which element, where, its ring's colour), then the same real presses are made in the program started as
# a user starts it, where each stop must show its ring on the screen.



def _focused_stop(app):
    """The focused element as a stop: its track or label, its box in the page (left, top, right, bottom),
    its ring's colour (r, g, b) and whether the page draws the ring."""
    stop = _focused(app)
    box, colour = app.js("""const el = document.activeElement, r = el.getBoundingClientRect();
        return [[r.left, r.top, r.right, r.bottom], getComputedStyle(el).outlineColor];""")
    # "rgb(r, g, b)", or "color(srgb r g b)" with parts of 1 for a mixed colour
    parts = [float(v) for v in re.findall(r"[\d.]+", colour.split("(", 1)[1])[:3]]
    scale = 255 if colour.startswith("color(") else 1
    return {**stop, "box": box, "colour": tuple(round(v * scale) for v in parts)}


def _ring_drawn(window, box, colour):
    """How much of each side of an element's focus ring the screen shows: per side, the share of its length
    beside which a pixel of the ring's colour lies within the ring's reach."""
    left, top, right, bottom = math.floor(box[0]), math.floor(box[1]), math.ceil(box[2]), math.ceil(box[3])
    reach = RING_REACH + 1  # an element may lie at a fraction of a pixel
    x0, y0 = max(left - reach, 0), max(top - reach, 0)
    x1, y1 = min(right + reach, window[2]), min(bottom + reach, window[3])
    pixels = screen_pixels(window[0] + x0, window[1] + y0, x1 - x0, y1 - y0)

    def ring(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        p = pixels[y - y0][x - x0]
        return all(abs((p >> shift & 0xFF) - c) <= 8 for shift, c in zip((16, 8, 0), colour))

    def share(places):  # for each place along the side, the pixels beside it
        return sum(any(ring(x, y) for x, y in beside) for beside in places) / len(places)

    steps = range(1, reach + 1)
    return {"top": share([[(x, top - d) for d in steps] for x in range(left, right)]),
            "bottom": share([[(x, bottom - 1 + d) for d in steps] for x in range(left, right)]),
            "left": share([[(left - d, y) for d in steps] for y in range(top, bottom)]),
            "right": share([[(right - 1 + d, y) for d in steps] for y in range(top, bottom)])}


def _ring_shown(window, stop) -> bool:
    """The stop's ring on the screen: along a third of its length at least (the list frame and the window's
    edge cut some rings short), and a row's along its top and bottom edges (its sides lie beyond the frame)."""
    drawn = _ring_drawn(window, stop["box"], stop["colour"])
    left, top, right, bottom = stop["box"]
    width, height = right - left, bottom - top
    length = (drawn["top"] + drawn["bottom"]) * width + (drawn["left"] + drawn["right"]) * height
    if length < (width + height) * 2 / 3:
        return False
    return stop["track"] is None or (drawn["top"] > 0.9 and drawn["bottom"] > 0.9)


def _pixels(window, region):
    x, y, width, height = (round(v) for v in region)
    return screen_pixels(window[0] + x, window[1] + y, width, height)


def _click(xinput, window, point, clicks=1):
    xinput.move(window[0] + point[0], window[1] + point[1])
    for _ in range(clicks):
        xinput.button(True)
        xinput.button(False)


def _title_cells(app, track_id=None):
    """The region (x, y, width, height) of the title cells of every row, or of one track's row."""
    return app.js("""const cells = [...document.querySelectorAll(arguments[0])]
          .filter(r => arguments[1] === null || r.dataset.trackId === arguments[1]).map(r => r.children[1]);
        const first = cells[0].getBoundingClientRect(), last = cells[cells.length - 1].getBoundingClientRect();
        return [first.left, first.top, first.width, last.bottom - first.top];""", ROWS, track_id)


@pytest.mark.parametrize("playing", [False, True], ids=["nothing playing", "a track playing"])
def test_every_stop_of_the_real_tab_key_shows_the_focus_in_the_program_a_user_starts(
        folders, start_app, tmp_path, xinput, playing):
    _library(tmp_path, folders, 7)
    # the stops, learnt under the driver
    app = start_app()
    _open(app, "/library")
    _ready_for_keys(app, xinput)
    window = window_geometry("Orvale", app.pid)
    rows = _title_cells(app)
    rows_look = _pixels(window, rows)
    played = None
    if playing:
        track = _ids(app)["Tune 003"]
        played = _row_center(app, track)
        _click(xinput, window, played, clicks=2)
        app.wait_for(lambda: _current(app) == {"title": "Tune 003", "paused": False}, message="the track playing")
        played_region = _title_cells(app, track)
        played_look = _pixels(window, played_region)
    # from the search field, reached as a keyboard user does (Ctrl+F: its ring shows where it lies)
    xinput.keys("Control_L", "f")
    app.wait_for(lambda: app.js("return document.activeElement.matches(arguments[0])", SEARCH), message="the search field")
    titles_bottom = app.js("return document.querySelector(arguments[0]).getBoundingClientRect().bottom", TITLES)
    stops = [_focused_stop(app)]
    while stops[-1]["label"] != "Previous":
        assert len(stops) < 40, "Tab never reached the Previous button"
        _real_tab(app, xinput)
        stops.append(_focused_stop(app))
    for stop in stops:
        assert stop["ring"], stop
        # a row's ring lies whole below the column titles, the first row's too
        assert stop["track"] is None or stop["box"][1] - RING_REACH >= titles_bottom, (stop, titles_bottom)
    app.wait_for(lambda: _ring_shown(window, stops[-1]), message="the ring of the last stop on the screen")
    app.stop()

    # the same presses in the program as a user starts it
    run = _Run(_user_env(folders))
    try:
        run.window()
        assert _wait(lambda: window_geometry("Orvale", run.proc.pid), 60, "the window") == window
        xinput.point_into(window)
        _wait(lambda: _pixels(window, rows) == rows_look, 60, "the rows drawn")
        if playing:
            _click(xinput, window, played, clicks=2)
            _wait(lambda: _pixels(window, played_region) == played_look, 30, "the track playing")
        for i, stop in enumerate(stops):
            xinput.keys(*(("Control_L", "f") if i == 0 else ("Tab",)))
            _wait(lambda: _ring_shown(window, stop), 20,
                  f"press {i} of {len(stops) - 1} to show the ring of {stop['label'] or stop['tag']} at {stop['box']}")
        # and back round the page's end: Shift+Tab from Previous to the page's last stop
        xinput.keys("Shift_L", "Tab")
        _wait(lambda: _ring_shown(window, stops[-2]), 20, "Shift+Tab to show the ring of the stop before Previous")
    finally:
        run.end()


def test_the_focus_stays_in_the_list_when_the_focused_playing_indicator_goes_with_its_track(
        folders, start_app, tmp_path, xinput):
    music = tmp_path / "music"
    for i in range(3):
        make_audio(music / f"00{i}.mp3", 60.0, title=f"Tune 00{i}", artist="Band", album="Album")
    folders.write_config(library_config(music))
    app = start_app()
    _open(app, "/library")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 3, message="the rows")
    first = _ids(app)["Tune 000"]
    _ready_for_keys(app, xinput)

    # the first track started and held at once (the player's own pause), so that the Tab key can reach
    # its indicator in time; long enough that a late pause still holds it
    app.js("""const player = window.__PELLORY_PLAYER;
        window.__held = 0;
        player.on('play', () => { if (window.__held >= 0) { window.__held++; player.pause(); } });""")
    _click_row(app, first, clicks=2)
    app.wait_for(lambda: app.js("return window.__held") > 0 and _current(app) == {"title": "Tune 000", "paused": True},
                 message="the first track held")
    # into the list by the keyboard (at its selected row, the held track's), then on to its indicator
    assert _tab_into_the_list(app, xinput)["track"] == first
    indicator = _real_tab(app, xinput)
    assert indicator["tag"] == "BUTTON" and indicator["ring"], indicator
    assert app.js("return document.activeElement.closest('[data-track-id]')?.dataset.trackId") == first

    # played to its end from near it: the next track plays, and its row has the indicator now
    app.js("window.__held = -1; window.__PELLORY_PLAYER.setCurrentTime(58.5); window.__PELLORY_PLAYER.play()")
    app.wait_for(lambda: (_current(app) or {}).get("title", "Tune 000") != "Tune 000", timeout=30,
                 message="the next track playing")
    app.wait_for(lambda: app.js("return document.querySelector('[data-is-playing=true]')?.dataset.trackId")
                 not in (None, first), message="the indicator on the next track's row")

    # the focus stayed in the list, at the row that held the indicator, drawn as the keyboard's
    app.wait_for(lambda: _focus(app)["inList"], timeout=5, message="the focus in the list")
    assert _focused(app) == {"tag": "LI", "track": first, "label": None, "ring": True}
    assert app.js("return document.querySelector('[data-pellory-list]').matches(':focus-within')")
    # and the next Tab goes on from there, to a stop that shows the focus
    after = _real_tab(app, xinput)
    assert after["ring"] and _focus(app)["inList"], after
