"""The window's keys in the real program: the native menu's Reload loads the page again on the route it
shows, without the start page's redirect; a saved visible bar is shown by show_window; Toggle Developer
Tools opens the inspector; the zoom keys and the wheel zoom the page; the web view's own
shortcuts and context menu are suppressed; a menu asked for from the keyboard opens at the focused
row or playlist at every zoom, and a right click at the pointer. Real X input, as in test_facilities."""
import json
import math
import os
import time

import pytest

from harness import SIDE_LINKS, binary_path, database_ready, element_center, record_menus, side_playlist_names
from test_facilities import MENU, callback_values, page_callback, shown
from test_track_list_keys import FRAME, ROWS, _ids, _library, _open, _row_center
from x11 import FOCUS_POINTER_ROOT, minimum_size, own_window, popup_menus, screen_pixels, windows_of_type


def test_reload_loads_the_page_again_on_its_route(app, xinput):
    window = shown(app)
    app.wait_for(lambda: app.url().endswith("#/library"), message="the start page")
    app.invoke("plugin:app-menu|show")
    app.js("location.hash = '#/playlists';")
    app.wait_for(lambda: app.url().endswith("#/playlists"), message="the playlists view")
    app.js("window.__beforeReload = true;")
    navigations = app.log_file().count("Navigating to '")
    ready = app.page_ready_count()

    xinput.point_into(window)
    xinput.keys("Control_L", "r")
    # a new document: the marker is gone, the route stays, and the start page did not redirect it (the
    # redirect would come with the load, before the new page has finished its start)
    app.wait_for(lambda: app.js("return window.__beforeReload === undefined;"), message="a new document")
    app.wait_for(lambda: app.page_ready_count() > ready, message="the new page's start finished")
    assert app.url().endswith("#/playlists")
    assert app.log_file().count("Navigating to '") == navigations
    assert app.js("return window.__PELLORY_INITIAL_CONFIG.default_view") == "Library"


def test_the_saved_bar_is_shown_by_show_window_and_its_accelerators_act(folders, start_app, xinput):
    folders.write_config("menu_bar_visible = true\n")
    app = start_app()
    window = shown(app)
    app.listen("GoToLibrary")
    xinput.point_into(window)
    xinput.keys("Control_L", "l")
    app.wait_for(lambda: app.events("GoToLibrary"), message="GoToLibrary through the shown bar")
    assert app.events("GoToLibrary")[0]["payload"] is None

    # Toggle Developer Tools opens the inspector, docked into the window, so the page gets smaller. (Closing
    # it again by key is not checked here: under the bare test display the second press sometimes never
    # reaches the window once the inspector has loaded.)
    full = app.js("return window.innerHeight;")
    xinput.keys("Control_L", "Alt_L", "i")
    app.wait_for(lambda: app.js("return window.innerHeight;") < full, message="the inspector open")


def test_the_user_zooms_the_page_with_ctrl_plus_minus_zero_and_the_wheel(app, xinput):
    window = shown(app)
    xinput.point_into(window)
    width = lambda: app.js("return window.innerWidth;")  # noqa: E731  (CSS pixels: more when zoomed out)
    start = width()
    xinput.keys("Control_L", "minus")
    app.wait_for(lambda: width() > start, message="zoomed out")
    xinput.keys("Control_L", "0")
    app.wait_for(lambda: width() == start, message="zoom reset")
    xinput.keys("Control_L", "equal")
    app.wait_for(lambda: width() < start, message="zoomed in")
    xinput.keys("Control_L", "0")
    app.wait_for(lambda: width() == start, message="zoom reset")
    # Ctrl with the wheel turned down zooms out
    ctrl = xinput.xlib.XKeysymToKeycode(xinput.display, xinput.xlib.XStringToKeysym(b"Control_L"))
    xinput.xtst.XTestFakeKeyEvent(xinput.display, ctrl, 1, 0)
    xinput.xtst.XTestFakeButtonEvent(xinput.display, 5, 1, 0)
    xinput.xtst.XTestFakeButtonEvent(xinput.display, 5, 0, 0)
    xinput.xtst.XTestFakeKeyEvent(xinput.display, ctrl, 0, 0)
    xinput.xlib.XFlush(xinput.display)
    app.wait_for(lambda: width() > start, message="zoomed out by the wheel")


RECORD_KEYS = """
    window.__seen = [];
    const name = e => [e.ctrlKey && 'Ctrl', e.shiftKey && 'Shift', e.altKey && 'Alt', e.code.replace(/^Key/, '')]
        .filter(Boolean).join('+');
    // after the shell's own listener (same target and phase, registered earlier), before the page's
    window.addEventListener('keydown', e => {
        if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.__seen.push([name(e), e.defaultPrevented]);
    }, true);
    window.addEventListener('contextmenu', e => window.__seen.push(['contextmenu', e.defaultPrevented]), true);
"""


def test_the_web_views_own_shortcuts_and_context_menu_are_suppressed(app, xinput):
    window = shown(app)
    xinput.point_into(window)
    app.js(RECORD_KEYS)
    full = app.js("return window.innerHeight;")
    presses = [("Control_L", "f"), ("Control_L", "Shift_L", "f"), ("F12",), ("Shift_L", "Tab"), ("F5",),
               ("Control_L", "p"), ("Control_L", "Shift_L", "i"), ("F7",), ("Control_L", "j"), ("F3",)]
    for i, keys in enumerate(presses):
        xinput.keys(*keys)
        app.wait_for(lambda: len(app.js("return window.__seen;")) == i + 1, message=f"{keys} seen")
    xinput.xtst.XTestFakeButtonEvent(xinput.display, 3, 1, 0)
    xinput.xtst.XTestFakeButtonEvent(xinput.display, 3, 0, 0)
    xinput.xlib.XFlush(xinput.display)
    app.wait_for(lambda: len(app.js("return window.__seen;")) == len(presses) + 1, message="every key seen")
    assert app.js("return window.__seen;") == [
        ["Ctrl+F", True], ["Ctrl+Shift+F", False], ["F12", False], ["Shift+Tab", False], ["F5", True],
        ["Ctrl+P", True], ["Ctrl+Shift+I", True], ["F7", True], ["Ctrl+J", True], ["F3", True],
        ["contextmenu", True]]
    time.sleep(0.5)  # nothing to wait for: the inspector would have opened by now
    # Ctrl+Shift+I did not open the inspector: the page keeps its whole height
    assert app.js("return window.innerHeight;") == full


def _program_pid(app) -> int:
    pids = [p for p in app.app_pids() if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(binary_path())]
    assert len(pids) == 1, pids
    return pids[0]


def test_the_shown_bar_adds_its_height_to_the_windows_minimum(app):
    shown(app)
    wid = app.wait_for(lambda: own_window(_program_pid(app), "Orvale"), message="the main window")
    assert minimum_size(wid) == (900, 550)
    assert app.js("return [window.innerWidth, window.innerHeight];") == [900, 550]

    app.invoke("plugin:app-menu|show")
    # the page keeps its 900 x 550: the window grows by the bar, and so does its minimum
    app.wait_for(lambda: minimum_size(wid)[1] > 550, message="the minimum grown by the bar")
    bar = minimum_size(wid)[1] - 550
    assert minimum_size(wid) == (900, 550 + bar)
    app.wait_for(lambda: app.js("return window.innerHeight;") >= 550, message="the page's whole height")
    assert app.js("return window.innerWidth;") >= 900

    app.invoke("plugin:app-menu|hide")
    app.wait_for(lambda: minimum_size(wid) == (900, 550), message="the minimum without the bar")


# A right-click whose button is still down when the menu appears: the release must not close it.
@pytest.mark.parametrize("hold", ["150 ms", "until the menu is shown"])
def test_a_held_right_click_leaves_the_context_menu_open(app, xinput, hold):
    window = shown(app)
    app.invoke("plugin:database|create_playlist", {"name": "Held", "ids": []})
    app.js("location.hash = '#/playlists';")
    app.wait_for(lambda: "Held" in side_playlist_names(app), message="the playlist in the side list")
    index = side_playlist_names(app).index("Held")
    x, y = element_center(app, SIDE_LINKS, index)
    pid = _program_pid(app)
    assert popup_menus(pid) == 0

    # the page fills the window from its top-left corner: no bar, no frame without a window manager
    xinput.move(window[0] + x, window[1] + y)
    time.sleep(0.3)
    xinput.button(True, 3)
    if hold == "150 ms":
        time.sleep(0.15)
    else:
        app.wait_for(lambda: popup_menus(pid) == 1, interval=0.02, message="the menu while the button is down")
    xinput.button(False, 3)
    app.wait_for(lambda: popup_menus(pid) == 1, message="the context menu")
    time.sleep(0.7)  # the release has been handled by now
    assert popup_menus(pid) == 1
    xinput.keys("Escape")
    app.wait_for(lambda: popup_menus(pid) == 0, message="the menu closed by Escape")


def _text_lines(window) -> list[tuple[int, int]]:
    """The lines of text of a menu window on the screen, top to bottom: (top, bottom) of each, in the
    window. A separator (a line of 1 or 2 px) is no line of text."""
    x, y, width, height = window.geometry
    pixels = screen_pixels(x, y, width, height)
    background = pixels[height // 2][3]  # inside the frame, left of any text
    inked = [any(abs((p >> s & 0xFF) - (background >> s & 0xFF)) > 60 for p in row[6:-6] for s in (16, 8, 0))
             for row in pixels[4:-4]]
    lines, start = [], None
    for i, ink in enumerate(inked + [False]):
        if ink and start is None:
            start = i
        elif not ink and start is not None:
            if i - start > 3:
                lines.append((start + 4, i + 4))
            start = None
    return lines


def _click_menu_line(app, xinput, menu, index: int) -> None:
    """Clicks the index-th line of text of a menu, once the menu shows it."""
    lines = app.wait_for(lambda: len(lines := _text_lines(menu)) > index and lines,
                         message=f"line {index} of the menu drawn")
    top, bottom = lines[index]
    xinput.move(menu.geometry[0] + menu.geometry[2] // 2, menu.geometry[1] + (top + bottom) // 2)
    xinput.button(True)
    xinput.button(False)


def test_context_menus_are_popped_up_for_the_press_that_asked_and_the_first_takes_a_click_in_its_submenu(
        folders, start_app, tmp_path, xinput):
    _library(tmp_path, folders, 3)
    app = start_app()
    _open(app, "/library")
    mix = app.invoke("plugin:database|create_playlist", {"name": "Mix", "ids": []})["id"]
    window = shown(app)  # the page anew: its lists know the playlist
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) == 3, message="the rows")
    pid = _program_pid(app)
    track = _ids(app)["Tune 001"]
    x, y = _row_center(app, track)
    xinput.move(window[0] + x, window[1] + y)

    # the session's first menu, by a right click: "Add to playlist", then "Mix" in its submenu
    xinput.button(True, 3)
    xinput.button(False, 3)
    menu = app.wait_for(lambda: windows_of_type(pid, "POPUP_MENU"), message="the context menu")[0]
    # its lines: the count, "Add to queue", "Play next", "Add to playlist", ...
    _click_menu_line(app, xinput, menu, 3)
    submenu = app.wait_for(lambda: [w for w in windows_of_type(pid, "POPUP_MENU") if w.id != menu.id],
                           message="the playlists' submenu")[0]
    # "Create new playlist...", then "Mix"
    _click_menu_line(app, xinput, submenu, 1)
    app.wait_for(lambda: app.invoke("plugin:database|get_playlist", {"id": mix})["tracks"] == [track],
                 message="the track added to the playlist")
    app.wait_for(lambda: popup_menus(pid) == 0, message="the menus closed")

    # more menus: a right click held until the menu shows, then Shift+F10 and the Menu key on the row
    xinput.move(window[0] + x, window[1] + y)
    xinput.button(True, 3)
    app.wait_for(lambda: popup_menus(pid) == 1, interval=0.02, message="the menu while the button is down")
    xinput.button(False, 3)
    xinput.keys("Escape")
    app.wait_for(lambda: popup_menus(pid) == 0, message="the menu closed by Escape")
    xinput.button(True)
    xinput.button(False)
    app.wait_for(lambda: app.js("return document.activeElement.dataset.trackId") == track, message="the row focused")
    for keys in [("Shift_L", "F10"), ("Menu",)]:
        xinput.keys(*keys)
        app.wait_for(lambda: popup_menus(pid) == 1, message=f"the menu by {keys}")
        xinput.keys("Escape")
        app.wait_for(lambda: popup_menus(pid) == 0, message="the menu closed by Escape")

    # each was popped up for the press that asked for it
    assert "no trigger event" not in app.log_text()


def test_a_menu_asked_for_with_no_press_is_popped_up_for_one_made_at_the_pointer(app, xinput):
    window = shown(app)
    pid = _program_pid(app)
    xinput.move(window[0] + 200, window[1] + 200)  # the pointer moved in, nothing pressed in the session
    handler = page_callback(app)
    rid = app.invoke("plugin:menu|new", {"items": MENU, "handler": handler})
    app.invoke("plugin:menu|popup", {"rid": rid, "window": "main"})
    menu = app.wait_for(lambda: windows_of_type(pid, "POPUP_MENU"), message="the menu")[0]
    # "1 track selected", "Add to playlist", then 'Copy "_Rain_"': it takes a real click
    _click_menu_line(app, xinput, menu, 2)
    assert app.wait_for(lambda: callback_values(app, handler), message="the chosen item") == ["3"]
    assert "no trigger event" not in app.log_text()


# The page's zoom after n presses of Ctrl+plus: each multiplies it by 1.1.
ZOOM_STEPS = {"100 %": 0, "110 %": 1, "121 %": 2}


def _zoom_in(app, xinput, steps: int) -> float:
    """Zooms the page in by `steps` presses of Ctrl+plus (keys to the window, which has the keyboard focus)
    and gives its zoom."""
    for _ in range(steps):
        width = app.js("return window.innerWidth;")
        xinput.keys("Control_L", "equal")
        app.wait_for(lambda: app.js("return window.innerWidth;") < width, message="the page zoomed in")
    return 1.1 ** steps


def _box_on_screen(app, window, zoom, element, *args):
    """The box of the element that the expression `element` gives, on the screen in the whole pixels it
    touches, as the shell takes a place of the page (CSS pixels times the zoom): left, top, right, bottom."""
    left, top, right, bottom = app.js(f"""const r = ({element}).getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];""", *args)
    return (window[0] + math.floor(left * zoom), window[1] + math.floor(top * zoom),
            window[0] + math.ceil(right * zoom), window[1] + math.ceil(bottom * zoom))


FIND_ROW = "[...document.querySelectorAll(arguments[0])].find(row => row.dataset.trackId === arguments[1])"


def _row_on_screen(app, window, track, zoom=1.0):
    return _box_on_screen(app, window, zoom, FIND_ROW, ROWS, track)


def _keyboard_menu(app, xinput, pid, keys):
    """Presses `keys`, waits for the menu they open and gives its window; the page's description of it is
    the last of window.__menus."""
    before = app.js("return window.__menus.length")
    xinput.keys(*keys)
    menu = app.wait_for(lambda: windows_of_type(pid, "POPUP_MENU"), message=f"the menu by {keys}")[0]
    app.wait_for(lambda: app.js("return window.__menus.length") == before + 1, message="the page's menu")
    return menu


def _menu_texts(app):
    return [item.get("text") for item in app.js("return window.__menus[window.__menus.length - 1].items")]


def _close_menu(app, xinput, pid):
    xinput.keys("Escape")
    app.wait_for(lambda: popup_menus(pid) == 0, message="the menu closed by Escape")


def _inside(point, box):
    left, top, right, bottom = box
    return left <= point[0] < right and top <= point[1] < bottom


# The web view aims its own answer to these keys at a point that ignores the page's zoom: above 100 % it
# lands on the next row down. The page answers the keys itself, at the focused row.
@pytest.mark.parametrize("zoom", ZOOM_STEPS.keys())
def test_a_menu_asked_for_from_the_keyboard_opens_at_the_focused_row_and_a_right_click_at_the_pointer(
        folders, start_app, tmp_path, xinput, zoom):
    _library(tmp_path, folders, 60)
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(tmp_path / "answers.json")})
    (tmp_path / "answers.json").write_text("{}")
    _open(app, "/library")
    window = shown(app)
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 20, message="the rows")
    pid = _program_pid(app)
    wid = app.wait_for(lambda: own_window(pid, "Orvale"), message="the main window")
    record_menus(app)
    ids = _ids(app)
    track = ids["Tune 001"]

    # the pointer away from the window, which keeps the keys (given to it as a window manager would)
    xinput.focus(wid)
    try:
        scale = _zoom_in(app, xinput, ZOOM_STEPS[zoom])
        x, y = _row_center(app, track)
        xinput.move(window[0] + x * scale, window[1] + y * scale)
        xinput.button(True)
        xinput.button(False)
        app.wait_for(lambda: app.js("return document.activeElement.dataset.trackId") == track, message="the row focused")
        xinput.move(window[0] + window[2] + 100, window[1] + window[3] + 100)

        def check(keys, where):
            menu = _keyboard_menu(app, xinput, pid, keys)
            row = _row_on_screen(app, window, track, scale)
            assert _inside(menu.geometry[:2], row), (where, keys, menu.geometry, row)
            assert 'Copy "Tune 001"' in _menu_texts(app), (where, keys, _menu_texts(app))
            _close_menu(app, xinput, pid)

        for keys in [("Shift_L", "F10"), ("Menu",)]:
            check(keys, "in view")

        # the focused row scrolled out of view, then hidden under the column titles: brought back for its menu
        app.js(f"{FRAME}.scrollTop = {FRAME}.scrollHeight")
        app.wait_for(lambda: app.js(f"return ({FIND_ROW}).getBoundingClientRect().bottom"
                                    f" < {FRAME}.getBoundingClientRect().top", ROWS, track), message="the row out of view")
        check(("Menu",), "scrolled out of view")
        app.js(f"""const frame = {FRAME};
            frame.scrollTop += ({FIND_ROW}).getBoundingClientRect().top - frame.getBoundingClientRect().top;""", ROWS, track)
        app.wait_for(lambda: app.js(f"""const header = {FRAME}.querySelector('[data-list-header]').getBoundingClientRect();
            return ({FIND_ROW}).getBoundingClientRect().top < header.bottom;""", ROWS, track), message="the row under the titles")
        check(("Shift_L", "F10"), "under the column titles")

        # "Edit track" edits the focused row's track
        (tmp_path / "answers.json").write_text(json.dumps({"menu": "Edit track"}))
        xinput.keys("Menu")
        app.wait_for(lambda: app.url().endswith(f"#/tracks/{track}"), message="the focused row's track edited")
        (tmp_path / "answers.json").write_text("{}")
        app.js("window.history.back()")
        app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", ROWS), message="the list again")
    finally:
        xinput.focus(FOCUS_POINTER_ROOT)

    # a right click on another row opens its menu where the pointer is, though a menu key came last
    other = ids["Tune 003"]
    x, y = _row_center(app, other)
    pointer = (window[0] + round((x + 40) * scale), window[1] + round((y + 3) * scale))
    xinput.move(*pointer)
    xinput.button(True, 3)
    xinput.button(False, 3)
    menu = app.wait_for(lambda: windows_of_type(pid, "POPUP_MENU"), message="the menu by a right click")[0]
    assert menu.geometry[:2] == pointer, menu.geometry
    app.wait_for(lambda: 'Copy "Tune 003"' in _menu_texts(app), message="the menu of the row under the pointer")
    _close_menu(app, xinput, pid)


def test_a_menu_asked_for_from_the_keyboard_opens_at_the_focused_playlist_of_the_side_list(
        folders, start_app, tmp_path, xinput):
    folders.write_config('language = "en"\n')
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(tmp_path / "answers.json")})
    (tmp_path / "answers.json").write_text("{}")
    app.open_page()
    app.wait_for(lambda: database_ready(app), message="the database")
    # enough playlists for the side list to scroll
    for i in range(40):
        app.invoke("plugin:database|create_playlist", {"name": f"P{i:02}", "ids": []})
    window = shown(app)
    app.js("location.hash = '#/playlists';")
    app.wait_for(lambda: len(side_playlist_names(app)) == 40, message="the playlists in the side list")
    pid = _program_pid(app)
    wid = app.wait_for(lambda: own_window(pid, "Orvale"), message="the main window")
    record_menus(app)
    find_link = "[...document.querySelectorAll(arguments[0])].find(a => a.textContent === arguments[1])"
    column = f"({find_link}).closest('[data-pellory-list]')"

    xinput.focus(wid)
    try:
        scale = _zoom_in(app, xinput, 1)
        x, y = element_center(app, SIDE_LINKS, side_playlist_names(app).index("P05"))
        xinput.move(window[0] + x * scale, window[1] + y * scale)
        xinput.button(True)
        xinput.button(False)
        app.wait_for(lambda: app.js("return document.activeElement.textContent") == "P05", message="the link focused")
        xinput.move(window[0] + window[2] + 100, window[1] + window[3] + 100)

        def check(keys, where):
            menu = _keyboard_menu(app, xinput, pid, keys)
            link = _box_on_screen(app, window, scale, find_link, SIDE_LINKS, "P05")
            assert _inside(menu.geometry[:2], link), (where, keys, menu.geometry, link)
            assert _menu_texts(app)[0] == "Rename"
            _close_menu(app, xinput, pid)

        for keys in [("Shift_L", "F10"), ("Menu",)]:
            check(keys, "in view")
        app.js(f"const column = {column}; column.scrollTop = column.scrollHeight;", SIDE_LINKS, "P05")
        app.wait_for(lambda: app.js(f"return ({find_link}).getBoundingClientRect().bottom"
                                    f" < {column}.getBoundingClientRect().top", SIDE_LINKS, "P05"),
                     message="the link out of view")
        check(("Menu",), "scrolled out of view")

        # "Rename" renames the focused playlist
        (tmp_path / "answers.json").write_text(json.dumps({"menu": "Rename"}))
        xinput.keys("Shift_L", "F10")
        assert app.wait_for(lambda: app.js("const el = document.activeElement; return el.tagName === 'INPUT' && el.value"),
                            message="the rename field") == "P05"
    finally:
        xinput.focus(FOCUS_POINTER_ROOT)
