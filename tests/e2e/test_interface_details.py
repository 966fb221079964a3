"""Details of the interface in the real window: the queue panel's "×" under a real pointer while the
queue scrolls, the scan progress bar against its label, the track list's column titles in every
language at the smallest window, settings writes of the page against the back end's own, failures that
must reach the user (window theme, file manager, drag-and-drop subscriptions), Japanese text drawn
with real glyphs and a translated toast area, the header's queue button beside a long title under real
clicks and the context menu of that title kept narrow, one toast for a track whose file is gone,
tooltips (one goes with its button from under a resting pointer, none takes a click or a wheel turn
meant for the page under it, and what one covered is drawn again once it goes), and the artists side
list's scroll bar and letter headings as drawn."""
import json
import math
import os
import shutil
import subprocess
import time

import pytest

from harness import database_ready, library_config, make_audio, page_picture
from test_track_lists import _clipboard_text
from x11 import minimum_size, own_window, screen_pixels, window_geometry, windows_of_type

ROWS = "[role=option][data-track-id]"
QUEUE_ROWS = 'li[aria-roledescription="sortable"]'
LANGUAGES = ["en", "es", "fr", "ja", "ru", "zh-CN", "zh-TW"]


# ---- helpers ---------------------------------------------------------------------------------------

def _library(tmp_path, folders, count, extra="", language="en", seconds=30.0):
    """`count` copies of one tone, each its own track, under one library folder scanned at start."""
    music = tmp_path / "music"
    first = make_audio(music / "t000.mp3", seconds, title="Tone", artist="Band", album="Album")
    for i in range(1, count):
        shutil.copyfile(first, music / f"t{i:03}.mp3")
    folders.write_config(f"language = \"{language}\"\nlibrary_autorefresh = true\n"
                         f"library_folders = [{json.dumps(str(music))}]\n{extra}")
    return music


def _open(app, path="/#/library", rows=None):
    app.open_page(path)
    app.wait_for(lambda: database_ready(app), message="the database")
    app.wait_for(lambda: app.js("return !!document.querySelector('footer') "
                                "&& document.documentElement.style.getPropertyValue('--main-color') !== ''"),
                 message="the frame")
    if rows is not None:
        app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 0
                     and not app.js("return document.body.textContent.includes('scanning tracks')"),
                     timeout=60, message="the library rows")


def _toasts(app):
    return app.js("return [...document.querySelectorAll('[data-toast-type]')]"
                  ".map(t => [t.dataset.toastType, t.textContent])")


def _wait_toast(app, text, message):
    return app.wait_for(lambda: [t for t in _toasts(app) if t[0] == "danger" and text in t[1]], message=message)


# Wraps the page's command channel: commands listed in `window.__fault.refuse` fail with the given text;
# the answers of those in `window.__fault.delay` arrive that many milliseconds late (the back end has
# already acted on them: a slow reply, as from a busy back end).
FAULTS = """
if (!window.__fault) {
  window.__fault = {refuse: {}, delay: {}};
  const handler = window.webkit.messageHandlers.orvale;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const {cmd, args} = JSON.parse(message);
    const f = window.__fault;
    const key = cmd + (args && args.event ? ' ' + args.event : '');
    if (key in f.refuse) return Promise.resolve(JSON.stringify({ok: false, error: f.refuse[key]}));
    const reply = post(message);
    const delay = f.delay[cmd];
    return delay ? reply.then(r => new Promise(resolve => setTimeout(() => resolve(r), delay))) : reply;
  };
}
"""


def _faults(app, refuse=None, delay=None):
    app.js(FAULTS + "Object.assign(window.__fault.refuse, arguments[0]); Object.assign(window.__fault.delay, arguments[1]);",
           refuse or {}, delay or {})


def _viewport_origin(app, xinput, geometry):
    """The viewport's top-left corner on the display: the pointer is moved by XTest and the page tells
    where it arrived. WebKit may drop a motion, or hand one on from before, so the answer is taken from
    a report of the page whose place on the screen is one the pointer was moved to, moving it on (3 px
    to and fro in the middle of the window) until there is one."""
    app.js("window.__pointer = null; window.__pointers = []; window.addEventListener('mousemove', e => {"
           " window.__pointer = [e.screenX - e.clientX, e.screenY - e.clientY, e.clientX, e.clientY];"
           " window.__pointers.push(window.__pointer); }, true);")
    x, y, w, h = geometry
    places = [(x + w // 2, y + h // 2), (x + w // 2 + 3, y + h // 2 + 3)]
    moves = iter(range(1_000_000))

    def arrived():
        seen = app.js("return window.__pointers")
        found = next(((p[0], p[1]) for p in seen if (p[0] + p[2], p[1] + p[3]) in places), None)
        if found is None:
            xinput.move(*places[next(moves) % 2])
        return found

    return app.wait_for(arrived, interval=0.2, message="the pointer in the page")


def _queue_ids(app):
    return app.js("return window.__PELLORY_PLAYER.getState().queue.map(t => t.id)")


def _pointer(app, steps):
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
    app.driver.cmd("DELETE", "/actions")


def _center(app, selector, index=0):
    return app.js("""const el = document.querySelectorAll(arguments[0])[arguments[1]];
        el.scrollIntoView({block: 'nearest'});
        const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", selector, index)


def _click(app, selector, index=0, double=False):
    x, y = _center(app, selector, index)
    press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    _pointer(app, [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y}] + press * (2 if double else 1))


# ---- 6: the queue panel's "×" --------------------------------------------------------------------------

def test_queue_remove_button_takes_a_real_click_while_the_queue_scrolls(folders, start_app, tmp_path, xinput):
    _library(tmp_path, folders, 12)
    app = start_app()
    _open(app, rows=12)
    geometry = app.wait_for(lambda: window_geometry("Orvale"), message="the window")
    _click(app, ROWS, 0, double=True)
    app.wait_for(lambda: len(_queue_ids(app)) == 12, message="the queue of twelve")
    _click(app, 'header button[aria-label="Queue"]')
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", QUEUE_ROWS) == 11,
                 message="the queue panel")
    # eleven rows in a list of at most 300 px: it scrolls, and its scroll bar is drawn
    assert app.js("const l = document.querySelector(arguments[0]).parentElement;"
                  "return l.scrollHeight > l.clientHeight + 100", QUEUE_ROWS)

    ox, oy = _viewport_origin(app, xinput, geometry)
    before = _queue_ids(app)
    # the real pointer over the second upcoming row shows its "×"; a press at the button's middle removes it
    row = app.js("""const r = document.querySelectorAll(arguments[0])[1].getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];""", QUEUE_ROWS)
    xinput.move(ox + row[0], oy + row[1])
    app.wait_for(lambda: app.js("return getComputedStyle(document.querySelectorAll(arguments[0])[1]"
                                ".querySelector('button')).visibility", QUEUE_ROWS) == "visible",
                 message="the remove button shown under the pointer")
    button = app.js("""const r = document.querySelectorAll(arguments[0])[1].querySelector('button').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2, r.right];""", QUEUE_ROWS)
    xinput.move(ox + button[0], oy + button[1])
    time.sleep(0.1)
    xinput.button(True)
    xinput.button(False)
    app.wait_for(lambda: _queue_ids(app) == before[:2] + before[3:], timeout=5,
                 message="the second upcoming track removed by its button")
    # the whole button lies left of the list's scroll bar
    assert app.js("""const l = document.querySelector(arguments[0]).parentElement;
        return l.getBoundingClientRect().left + l.clientLeft + l.clientWidth;""", QUEUE_ROWS) >= button[2]


# ---- 7: the scan progress bar ---------------------------------------------------------------------------

def test_scan_progress_bar_agrees_with_its_label(folders, start_app, tmp_path):
    music = _library(tmp_path, folders, 601, seconds=1.0)
    folders.write_config(f"language = \"en\"\nlibrary_folders = [{json.dumps(str(music))}]\n")
    app = start_app()
    _open(app, "/#/settings/library")
    # each time the footer's status changes, the bar's drawn width against the counts beside it
    app.js("""window.__progress = [];
        const status = document.querySelector('footer');
        new MutationObserver(() => {
          const drawn = status.querySelector('[style*="width"]');
          const counts = status.textContent.match(/(\\d+) \\/ (\\d+)/);
          if (!drawn || !counts) return;
          const [label, current, total] = [counts[0], Number(counts[1]), Number(counts[2])];
          const track = drawn.parentElement.getBoundingClientRect();
          if (!(total > 0) || track.width === 0) return;
          const width = drawn.getBoundingClientRect().width;
          window.__progress.push({label, expected: 100 * current / total, drawn: 100 * width / track.width});
        }).observe(status, {subtree: true, childList: true, characterData: true, attributes: true});""")
    app.js("[...document.querySelectorAll('button')].find(b => b.textContent === 'Scan').click()")
    app.wait_for(lambda: app.js("return window.__progress.length > 0 && "
                                "!/\\d+ \\/ \\d+/.test(document.querySelector('footer').textContent)"), timeout=90,
                 message="the scan's end")
    progress = app.js("return window.__progress")
    assert any(p["label"].startswith("600 / 601") or p["label"] == "601 / 601" for p in progress), progress
    wrong = [p for p in progress if abs(p["drawn"] - p["expected"]) > 1]
    assert wrong == [], wrong


# ---- 8: column titles --------------------------------------------------------------------------------

# The titles of the track list's header, as drawn.
HEADER_TITLES = "[data-pellory-list] [role=group] button > span:first-child"


def _choose(app, option_value, value):
    """Chooses `value` in the settings select that offers `option_value`, as the user's choice does."""
    app.js("""const select = [...document.querySelectorAll('select')]
          .find(s => [...s.options].some(o => o.value === arguments[0]));
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
        select.dispatchEvent(new Event('change', {bubbles: true}));""", option_value, value)


def _check(app, label):
    """Clicks the checkbox labelled `label`."""
    app.js("""const label = [...document.querySelectorAll('label')].find(l => l.textContent === arguments[0]);
        document.getElementById(label.htmlFor).click();""", label)


def test_every_column_title_fits_in_every_language_at_the_smallest_window(folders, start_app, tmp_path):
    _library(tmp_path, folders, 2)
    app = start_app()
    _open(app, rows=2)
    assert app.wait_for(lambda: window_geometry("Orvale"), message="the window")[2] == 900
    # sorted by duration: its title shares the cell with the chevron
    app.js("document.querySelectorAll(arguments[0])[2].parentElement.click()", HEADER_TITLES)
    app.wait_for(lambda: app.invoke("plugin:config|get_config")["library_sort_by"] == "Duration",
                 message="sorted by duration")
    clipped = {}
    for code in LANGUAGES:
        app.js("location.hash = '#/settings/ui'")
        app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings")
        _choose(app, "zh-TW", code)
        app.wait_for(lambda: app.invoke("plugin:config|get_config")["language"] == code, message=f"{code} stored")
        app.js("location.hash = '#/library'")
        app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", HEADER_TITLES) == 6,
                     message="the header")
        titles = app.js("""return [...document.querySelectorAll(arguments[0])].slice(1)
            .map(s => [s.textContent, s.scrollWidth, s.clientWidth, s.parentElement.querySelector('svg') !== null]);""",
                        HEADER_TITLES)
        assert [t[3] for t in titles] == [False, True, False, False, False]
        clipped[code] = [t[0] for t in titles if t[1] > t[2]]
        # rows and header stay aligned
        assert app.js("""const h = document.querySelectorAll(arguments[0])[2].parentElement.getBoundingClientRect();
            const c = document.querySelector(arguments[1]).children[2].getBoundingClientRect();
            return Math.abs(h.left - c.left) < 1 && Math.abs(h.width - c.width) < 1;""", HEADER_TITLES, ROWS)
    assert clipped == {code: [] for code in LANGUAGES}


# ---- 9: settings written by the page and by the back end ---------------------------------------------

def test_a_page_settings_write_never_undoes_the_back_ends_own(folders, start_app):
    """The page's write of "Display Notifications" reads the record, then its answer is slow; meanwhile
    the start view and the sleep blocker are changed by the back end's own commands. All three hold."""
    folders.write_config('language = "en"\n')
    app = start_app()
    _open(app, "/#/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings")
    _faults(app, delay={"plugin:config|get_config": 1500})
    _check(app, "Display Notifications")
    time.sleep(0.2)  # the page's read is out; its answer comes 1.5 s later
    _choose(app, "Playlists", "Artists")
    _check(app, "Sleep mode blocker")
    stored = folders.storage / "config.toml"
    expected = ('notifications = true', 'default_view = "Artists"', 'sleepblocker = true')

    def settled():
        text = stored.read_text()
        return all(line in text for line in expected)
    app.wait_for(settled, timeout=15, message="the three settings stored")
    time.sleep(2)  # any late write of the page has landed by now
    text = stored.read_text()
    assert all(line in text for line in expected), text


# ---- 10: failures that reach the user -------------------------------------------------------------------

def test_a_window_theme_that_cannot_be_read_is_reported(folders, start_app):
    folders.write_config('language = "en"\n')
    app = start_app()
    _open(app, "/#/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings")
    _faults(app, refuse={"plugin:window|theme": "the window has no theme"})
    _choose(app, "__system", "dark")
    _wait_toast(app, "the window has no theme", "the theme failure's toast")
    assert app.invoke("plugin:config|get_config")["theme"] == "dark"
    # no answer counts as light
    assert app.js("return document.documentElement.style.getPropertyValue('--color-scheme')") == "light"


def test_without_a_file_manager_revealing_a_file_fails_with_a_toast(folders, start_app, tmp_path):
    """The test's session bus has no file manager and no program opens folders."""
    music = _library(tmp_path, folders, 1)
    app = start_app()
    _open(app, "/#/settings/about")
    app.js("[...document.querySelectorAll('button')].find(b => b.textContent === 'Open storage directory').click()")
    _wait_toast(app, "Could not open folder", "the storage folder's toast")
    try:
        app.invoke("plugin:opener|reveal_item_in_dir", {"paths": [str(music / "t000.mp3")]})
        raise AssertionError("revealing a file answered success")
    except Exception as e:  # CommandError
        assert f"Could not open folder {music}" in str(e.args[0])


def test_a_failed_drag_and_drop_subscription_leaves_none_attached(folders, start_app):
    folders.write_config('language = "en"\n')
    app = start_app()
    _open(app, "/#/library")
    overlay = "[...document.querySelectorAll('[aria-hidden]')].find(e => e.textContent.includes('Drop folders anywhere'))"
    target = {"kind": "WebviewWindow", "label": "main"}

    def drag(event, payload):
        app.invoke("plugin:event|emit_to", {"target": target, "event": event, "payload": payload})

    # attached, the drag shows the overlay and the leave hides it
    drag("window://drag-over", {"position": {"x": 10, "y": 10}})
    app.wait_for(lambda: app.js(f"return {overlay}.getAttribute('aria-hidden')") == "false", message="the overlay")
    drag("window://drag-leave", None)
    app.wait_for(lambda: app.js(f"return {overlay}.getAttribute('aria-hidden')") == "true", message="no overlay")

    # the root error view replaces the frame; the next view brings a new frame, which subscribes again
    app.js("location.hash = '#/tracks/none'")
    app.wait_for(lambda: "Something wrong happened" in app.js("return document.body.textContent"), message="the error view")
    _faults(app, refuse={"plugin:event|listen window://drag-drop": "listener refused"})
    app.js("location.hash = '#/library'")
    _wait_toast(app, "listener refused", "the subscription's failure")
    time.sleep(0.5)
    drag("window://drag-over", {"position": {"x": 10, "y": 10}})
    time.sleep(0.5)
    # the drag is not half-followed: the overlay stays hidden
    assert app.js(f"return {overlay}.getAttribute('aria-hidden')") == "true"


# ---- 11: Japanese text ---------------------------------------------------------------------------------

def _glyph_images(app, text, font):
    """Each character of `text` drawn alone in the page's own font (the web view's own text drawing and
    font fallback), as its pixels."""
    return app.js("""const canvas = document.createElement('canvas');
        canvas.width = 64; canvas.height = 64;
        const ctx = canvas.getContext('2d', {willReadFrequently: true});
        return [...arguments[0]].map(ch => {
          ctx.clearRect(0, 0, 64, 64);
          ctx.font = arguments[1];
          ctx.fillStyle = '#000';
          ctx.textBaseline = 'middle';
          ctx.fillText(ch, 8, 32);
          return Array.from(ctx.getImageData(0, 0, 64, 64).data.filter((_, i) => i % 4 === 3)).join(',');
        });""", text, font)


def test_japanese_labels_draw_real_glyphs_and_the_toast_area_is_translated(folders, start_app):
    folders.write_config('language = "ja"\n')
    app = start_app()
    _open(app, "/#/settings/ui")
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings")
    assert app.js("return document.querySelector('[role=region][aria-live]').getAttribute('aria-label')") == "通知"
    # a label of the page in Japanese, with its own font: distinct characters must draw distinct glyphs
    # (a missing glyph is drawn as the same box for every character), and none as the box itself
    label, font = app.js("""const l = [...document.querySelectorAll('label')].find(l => l.textContent === '通知を表示');
        return [l.textContent, getComputedStyle(l).font];""")
    chars = sorted(set(label))
    images = _glyph_images(app, "".join(chars) + "\ue000\U0010fffd", font)
    boxes = set(images[-2:])
    assert len(set(images[:-2])) == len(chars), "distinct characters drawn alike (missing glyphs)"
    assert not boxes & set(images[:-2]), "a character drawn as the missing-glyph box"


# ---- 12: the header's queue button beside a long title ---------------------------------------------------

# 300 characters: accented Latin and CJK, with no space for a line to break at in the CJK part
LONG_TITLE = ("Ünïcödé çàfé ōpéra " * 6 + "東京の夜明けに歌う長い曲名" * 20)[:300]
QUEUE_BUTTON = 'header button[aria-label="Queue"]'


def _queue_open(app):
    """Whether the queue panel is shown (the button's popup, holding the queue or "Queue is empty")."""
    return app.js("""const b = document.querySelector(arguments[0]);
        const popup = document.getElementById(b.getAttribute('aria-controls'));
        return b.getAttribute('aria-expanded') === 'true' && !!popup && /Queue is empty|clear queue/.test(popup.textContent);""",
                  QUEUE_BUTTON)


def _real_click(xinput, x, y):
    """A press and a release at one point, held as long as a person holds a click."""
    xinput.move(x, y)
    time.sleep(0.05)
    xinput.button(True)
    time.sleep(0.15)
    xinput.button(False)


def test_the_queue_button_keeps_its_size_beside_a_long_title_and_takes_every_real_click(
        folders, start_app, tmp_path, xinput):
    music = tmp_path / "music"
    make_audio(music / "long.mp3", 30.0, title=LONG_TITLE, artist="Bänd 楽団", album="Älbum")
    make_audio(music / "next.mp3", 30.0, title="Next one", artist="Band", album="Album")
    folders.write_config(f"language = \"en\"\nlibrary_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")
    app = start_app()
    _open(app, rows=2)
    geometry = app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window")
    # the window at its minimum width
    assert geometry[2] == minimum_size(own_window(app.pid, "Orvale"))[0]
    row = app.js("return [...document.querySelectorAll(arguments[0])].findIndex(r => r.textContent.includes(arguments[1]))",
                 ROWS, LONG_TITLE[:20])
    _click(app, ROWS, row, double=True)
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", QUEUE_BUTTON), message="the queue button")

    # the controls keep their size; the title gives way, with an ellipsis, and the header does not overflow
    sizes = app.js("""const box = (el) => { const r = el.getBoundingClientRect(); return [r.width, r.height]; };
        const header = document.querySelector('header');
        const title = [...header.querySelectorAll('div')].find(d => d.textContent === arguments[1]);
        const bar = ['Repeat', 'Shuffle', 'Queue'].map(l => box(header.querySelector(`button[aria-label="${l}"]`)));
        return {buttons: bar.map(b => b[0]), queueIcon: box(header.querySelector(arguments[0] + ' svg')),
                clipped: title.scrollWidth > title.clientWidth, ellipsis: getComputedStyle(title).textOverflow,
                overflow: header.scrollWidth - header.clientWidth};""", QUEUE_BUTTON, LONG_TITLE)
    assert sizes["buttons"] == [20, 20, 20] and sizes["queueIcon"] == [20, 20], sizes
    assert sizes["clipped"] and sizes["ellipsis"] == "ellipsis" and sizes["overflow"] <= 0, sizes

    # Ten real clicks open and close the panel in turn, each at the first try: on the icon, and on the
    # button's own surface around it, which carries the window-drag marker.
    ox, oy = _viewport_origin(app, xinput, geometry)
    points = app.js("""const b = document.querySelector(arguments[0]);
        const r = b.getBoundingClientRect();
        const own = [];
        for (let y = Math.ceil(r.top); y < r.bottom; y++)
          for (let x = Math.ceil(r.left); x < r.right; x++)
            if (document.elementFromPoint(x, y) === b) own.push([x, y]);
        return {centre: [r.left + r.width / 2, r.top + r.height / 2], own: own[Math.floor(own.length / 2)] || null};""",
                    QUEUE_BUTTON)
    assert points["own"] is not None, "no point of the button is its own surface"
    for i in range(10):
        x, y = points["centre"] if i % 2 == 0 else points["own"]
        _real_click(xinput, ox + x, oy + y)
        opened = i % 2 == 0
        app.wait_for(lambda: _queue_open(app) == opened, timeout=5,
                     message=f"click {i + 1} ({'icon' if i % 2 == 0 else 'button'}) to {'open' if opened else 'close'} the panel")
    assert window_geometry("Orvale", app.pid) == geometry

    # a press on the header's bare surface that moves on still moves the window
    spot = app.js("""const h = document.querySelector('header').getBoundingClientRect();
        for (let x = h.left + 2; x < h.right; x++) {
          const el = document.elementFromPoint(x, h.top + 3);
          if (el && el.hasAttribute('data-drag-region')) return [x, h.top + 3];
        }
        return null;""")
    x, y = ox + spot[0], oy + spot[1]
    xinput.move(x, y)
    xinput.button(True)
    for step in range(1, 9):
        time.sleep(0.05)
        xinput.move(x + 10 * step, y + 5 * step)
    app.wait_for(lambda: window_geometry("Orvale", app.pid)[:2] != geometry[:2], timeout=5, message="the window moved")
    xinput.button(False)


def test_the_context_menu_of_a_long_title_keeps_a_bounded_width(folders, start_app, tmp_path, xinput):
    music = tmp_path / "music"
    make_audio(music / "long.mp3", 5.0, title=LONG_TITLE, artist="Bänd 楽団", album="Älbum")
    folders.write_config(library_config(music))
    answers = tmp_path / "answers.json"
    answers.write_text("{}")  # no answer yet: the menu waits for the user
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(answers)})
    _open(app, rows=1)
    geometry = app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window")
    ox, oy = _viewport_origin(app, xinput, geometry)
    x, y = _center(app, ROWS)
    xinput.move(ox + x, oy + y)
    xinput.button(True, 3)
    xinput.button(False, 3)
    menu = app.wait_for(lambda: windows_of_type(app.pid, "POPUP_MENU"), message="the context menu")[0]
    # its "Copy" and "Search for" items of the 300 characters end in an ellipsis within a bounded width
    screen_width = app.js("return screen.width")
    assert menu.geometry[2] <= 600 < screen_width, menu.geometry
    assert menu.geometry[0] + menu.geometry[2] <= screen_width
    xinput.keys("Escape")
    app.wait_for(lambda: not windows_of_type(app.pid, "POPUP_MENU"), message="the menu closed")

    # the item still stands for its whole text: chosen, it copies the whole title
    answers.write_text(json.dumps({"menu": f'Copy "{LONG_TITLE}"'}))
    xinput.button(True, 3)
    xinput.button(False, 3)
    app.wait_for(lambda: _clipboard_text() == LONG_TITLE, message="the whole title copied")


# ---- 13: a track whose file is gone ---------------------------------------------------------------------

def test_a_track_whose_file_is_gone_gives_one_toast(folders, start_app, tmp_path):
    _library(tmp_path, folders, 2)
    app = start_app()
    _open(app, rows=2)
    # the first row's file is moved away after the scan
    first = app.js("return document.querySelector(arguments[0]).dataset.trackId", ROWS)
    paths = {t["id"]: t["path"] for t in app.invoke("plugin:database|get_all_tracks")}
    os.rename(paths[first], tmp_path / "moved.mp3")
    _click(app, ROWS, 0, double=True)
    gone = "The track file could not be found. It may be due to a file move or an unmounted partition."
    _wait_toast(app, gone, "the missing file's toast")
    time.sleep(0.5)  # the refused play request comes before the element's error: a second toast would be here
    assert [t for t in _toasts(app) if t[0] != "success"] == [["danger", gone]]
    assert _queue_ids(app) == []


# ---- 14: tooltips ----------------------------------------------------------------------------------------

def test_a_tooltip_goes_with_its_button_from_under_a_resting_pointer(folders, start_app, tmp_path, xinput):
    _library(tmp_path, folders, 1)
    app = start_app()
    _open(app, rows=1)
    geometry = app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window")
    _click(app, ROWS, 0, double=True)
    shuffle = 'header button[aria-label="Shuffle"]'
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", shuffle), message="the playing bar")
    ox, oy = _viewport_origin(app, xinput, geometry)
    x, y = app.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];""", shuffle)
    xinput.move(ox + x, oy + y)
    tooltip = app.wait_for(lambda: windows_of_type(app.pid, "TOOLTIP"), message="the Shuffle tooltip")
    # it stays while the page goes on drawing (the seek bar moves on)
    start = app.js("return window.__PELLORY_PLAYER.getCurrentTime()")
    app.wait_for(lambda: app.js("return window.__PELLORY_PLAYER.getCurrentTime()") > start + 1, message="a second played")
    assert [w.id for w in windows_of_type(app.pid, "TOOLTIP")] == [w.id for w in tooltip]

    # the queue ends with the pointer resting where the button was: the tooltip goes with the button
    app.js("window.__PELLORY_PLAYER.setCurrentTime(29)")
    app.wait_for(lambda: not app.js("return !!document.querySelector(arguments[0])", shuffle),
                 message="the playing bar gone at the end of the queue")
    app.wait_for(lambda: not windows_of_type(app.pid, "TOOLTIP"), timeout=5, message="the tooltip gone")


REPEAT = 'header button[aria-label="Repeat"]'
SHUFFLE = 'header button[aria-label="Shuffle"]'


def _screen_rect(app, origin, selector):
    """Where an element lies on the display: x, y, width, height."""
    left, top, width, height = app.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];""", selector)
    return round(origin[0] + left), round(origin[1] + top), round(width), round(height)


def _middle(rect):
    x, y, width, height = rect
    return x + width // 2, y + height // 2


def _overlap(a, b):
    """The rectangle two rectangles share, or None."""
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def _player(app):
    return app.js("const s = window.__PELLORY_PLAYER.getState(); return {repeat: s.repeat, shuffle: s.shuffle};")


def _rest_until_a_tooltip(app, xinput, point):
    """Moves the pointer to `point` (from where no tooltip showed) and holds it there until a tooltip
    shows: the one of what lies there. GTK drops the wait for a tooltip begun in the last moments after
    another tooltip went, until the pointer moves again; a resting hand moves by a pixel now and then, and
    so does this one (every second)."""
    ticks = iter(range(1_000_000))

    def shown():
        found = windows_of_type(app.pid, "TOOLTIP")
        tick = next(ticks)
        if not found and tick % 10 == 9:
            xinput.move(point[0] + tick // 10 % 2, point[1])
        return found

    xinput.move(*point)
    return app.wait_for(shown, message=f"a tooltip at {point}")[0]


def _press_at(xinput, point, button=1):
    """Moves the pointer and presses at once, as a quick hand does: what was under the pointer a moment
    before (a tooltip) has had no time to go."""
    xinput.move(*point)
    xinput.button(True, button)
    xinput.button(False, button)


def _away(app, xinput, origin):
    """The pointer to the empty part of the track list, where nothing has a title, until no tooltip shows."""
    x, y = app.js("const r = document.querySelector('main').getBoundingClientRect();"
                  " return [r.right - 20, r.bottom - 40];")
    xinput.move(origin[0] + x, origin[1] + y)
    app.wait_for(lambda: not windows_of_type(app.pid, "TOOLTIP"), message="no tooltip")


def _origin(app, xinput):
    """The viewport's top-left corner on the display, once the window shows."""
    geometry = app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window")
    return _viewport_origin(app, xinput, geometry)


def _play_the_first_row(app, shown):
    """Plays the track list's first row (a double click) and waits for the header's `shown` button."""
    _click(app, ROWS, 0, double=True)
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", shown), message=f"{shown} shown")


def test_a_click_through_a_tooltip_reaches_the_control_under_it(folders, start_app, tmp_path, xinput):
    # Repeat's tooltip is placed below the pointer, over Shuffle: Shuffle pressed right after Repeat is
    # pressed under it, eight times over, while the track plays
    _library(tmp_path, folders, 1, seconds=600.0)
    app = start_app()
    _open(app, rows=1)
    _play_the_first_row(app, SHUFFLE)
    origin = _origin(app, xinput)
    repeat, shuffle = _screen_rect(app, origin, REPEAT), _screen_rect(app, origin, SHUFFLE)
    lost, under_a_tooltip = [], []
    for attempt in range(8):
        _away(app, xinput, origin)
        before = _player(app)
        _press_at(xinput, _middle(repeat))
        app.wait_for(lambda: _player(app)["repeat"] != before["repeat"], message="Repeat pressed")
        # held still on Repeat until its tooltip shows, then straight down onto Shuffle: where the tooltip
        # stands over Shuffle, there
        tooltip = _rest_until_a_tooltip(app, xinput, _middle(repeat))
        covered = _overlap(shuffle, tooltip.geometry)
        under_a_tooltip.append(covered is not None)
        _press_at(xinput, _middle(covered or shuffle))
        try:
            app.wait_for(lambda: _player(app)["shuffle"] != before["shuffle"], timeout=5, message="Shuffle pressed")
        except TimeoutError:
            lost.append(attempt)
    assert app.js("return !window.__PELLORY_PLAYER.getState().isPaused"), "the track stopped playing"
    assert lost == [], f"Shuffle presses lost: {lost} of 8 (pressed under the tooltip: {under_a_tooltip})"


def test_a_wheel_turned_through_the_queue_tooltip_scrolls_the_queue(folders, start_app, tmp_path, xinput):
    # the Queue tooltip stands over the open queue panel's count and the top of its list: four times, a
    # wheel turned there as soon as the pointer arrives
    _library(tmp_path, folders, 12)
    app = start_app()
    _open(app, rows=12)
    queue = 'header button[aria-label="Queue"]'
    _play_the_first_row(app, queue)
    origin = _origin(app, xinput)
    _press_at(xinput, _middle(_screen_rect(app, origin, queue)))
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", QUEUE_ROWS) == 11,
                 message="the queue panel")
    queue_list = f"ul:has(> {QUEUE_ROWS})"
    list_rect = _screen_rect(app, origin, queue_list)
    lost, under_a_tooltip = [], []
    for attempt in range(4):
        _away(app, xinput, origin)
        app.js("document.querySelector(arguments[0]).scrollTop = 0", queue_list)
        tooltip = _rest_until_a_tooltip(app, xinput, _middle(_screen_rect(app, origin, queue)))
        covered = _overlap(list_rect, tooltip.geometry)
        under_a_tooltip.append(covered is not None)
        _press_at(xinput, _middle(covered or list_rect), 5)  # one turn down
        try:
            app.wait_for(lambda: app.js("return document.querySelector(arguments[0]).scrollTop", queue_list) > 0,
                         timeout=5, message="the queue list scrolled")
        except TimeoutError:
            lost.append(attempt)
    assert lost == [], f"wheel turns lost: {lost} of 4 (turned under the tooltip: {under_a_tooltip})"


NEXT = 'header button[aria-label="Next"]'


# How the tooltip goes: with its button when the queue ends under the resting pointer (the page changes a
# last time, and then rests), or on a key pressed while nothing on the page moves (nothing playing: Next's
# tooltip). Either way the page may draw nothing new after it went, and the place where it was is drawn
# again all the same.
@pytest.mark.parametrize("going", ["the queue ends", "a key is pressed"])
def test_what_a_tooltip_covered_is_drawn_again_when_it_goes(folders, start_app, tmp_path, xinput, going):
    _library(tmp_path, folders, 1)
    app = start_app()
    _open(app, rows=1)
    app.wait_for(lambda: not _toasts(app), timeout=30, message="the scan's toast gone")
    button = NEXT
    if going == "the queue ends":
        _play_the_first_row(app, SHUFFLE)  # the last track, since it is the only one
        button = SHUFFLE
    origin = _origin(app, xinput)
    tooltip = _rest_until_a_tooltip(app, xinput, _middle(_screen_rect(app, origin, button)))
    # What the page draws under the tooltip, from WebKit itself, below all that the header draws (which
    # changes when the queue ends). Taken while the tooltip is up: taking it makes the page draw anew,
    # which would cover up a place left blank.
    x, y, width, height = tooltip.geometry
    below_header = math.ceil(origin[1] + app.js("""const header = document.querySelector('header');
        return Math.max(...[header, ...header.querySelectorAll('*')].map(e => e.getBoundingClientRect().bottom));"""))
    height -= max(0, below_header - y)
    y = max(y, below_header)
    assert height > 10, f"the tooltip {tooltip.geometry} lies over the header only"
    page = page_picture(app, x - origin[0], y - origin[1], width, height)
    if going == "the queue ends":
        app.js("window.__PELLORY_PLAYER.setCurrentTime(29)")
    else:
        xinput.keys("Shift_L")
    app.wait_for(lambda: not windows_of_type(app.pid, "TOOLTIP"), timeout=10, message="the tooltip gone")

    differing = []

    def drawn_again():
        shown = screen_pixels(x, y, width, height)
        differing[:] = [(i, j) for j in range(height) for i in range(width)
                        if max(abs((shown[j][i] >> k & 0xFF) - (page[j][i] >> k & 0xFF)) for k in (0, 8, 16)) > 8]
        return len(differing) <= width * height // 100

    try:
        app.wait_for(drawn_again, timeout=10, interval=0.2, message="the tooltip's place drawn again")
    except TimeoutError:
        pytest.fail(f"{len(differing)} of {width * height} pixels where the tooltip was differ from the page's own")


# ---- 15: the artists side list --------------------------------------------------------------------------

SIDE_LIST = "document.querySelector('[data-side-nav-group]').closest('[data-pellory-list]')"


def _artists(tmp_path, folders, language):
    """Three artists for each letter, one track each (copies of one tone with their own tags)."""
    music = tmp_path / "music"
    base = make_audio(tmp_path / "base.mp3", 1.0)
    music.mkdir()
    names = [f"{letter}{n} Artist" for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" for n in "abc"]
    for i, name in enumerate(names):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(base), "-c", "copy", "-metadata", f"title=T{i}",
                        "-metadata", f"artist={name}", "-metadata", f"album_artist={name}", str(music / f"{i:03}.mp3")],
                       check=True)
    folders.write_config(f"language = \"{language}\"\nlibrary_autorefresh = true\n"
                         f"library_folders = [{json.dumps(str(music))}]\n")
    return len(names)


def _runs(values, background):
    """How many stretches of values other than `background` there are."""
    runs, inside = 0, False
    for value in values:
        if value != background and not inside:
            runs += 1
        inside = value != background
    return runs


# "ja": a title whose font makes its line taller than a Latin one
@pytest.mark.parametrize("language", ["en", "ja"])
def test_the_artists_side_list_draws_one_scroll_bar_and_keeps_its_headings_in_sight(
        folders, start_app, tmp_path, xinput, language):
    count = _artists(tmp_path, folders, language)
    app = start_app()
    _open(app, "/#/artists")
    app.wait_for(lambda: app.js("return document.querySelectorAll('[data-side-nav-group] a').length") == count, timeout=60,
                 message="the artists listed")

    # The scroll bar, shown under the real pointer after a real wheel scroll, is drawn in one piece: down
    # the column where it lies, nothing of the list's background between its top and its end.
    geometry = app.wait_for(lambda: window_geometry("Orvale", app.pid), message="the window")
    ox, oy = _viewport_origin(app, xinput, geometry)
    left, top, right, bottom, background = app.js(f"""const list = {SIDE_LIST};
        const r = list.getBoundingClientRect();
        const [red, green, blue] = getComputedStyle(list).backgroundColor.match(/\\d+/g).map(Number);
        return [r.left, r.top, r.left + list.clientLeft + list.clientWidth, r.bottom, (red << 16) | (green << 8) | blue];""")
    x0, y0, x1, y1 = round(ox + right) - 14, round(oy + top) + 2, round(ox + right) - 1, round(oy + bottom) - 2
    x, y = x1 - 6, (y0 + y1) // 2
    xinput.move(x, y)
    app.wait_for(lambda: app.js("return window.__pointer.slice(2)") == [x - ox, y - oy], message="the pointer on the bar")

    def wheel_down():
        xinput.button(True, 5)
        xinput.button(False, 5)
        return app.js(f"return {SIDE_LIST}.scrollTop") > 0

    app.wait_for(wheel_down, interval=0.5, message="the list scrolled by the wheel")

    wiggle = iter(range(1_000_000))

    def bar_column():
        # the pointer moving over the bar keeps it shown (an overlay bar fades once the pointer rests)
        xinput.move(x + next(wiggle) % 2, y)
        rows = screen_pixels(x0, y0, x1 - x0, y1 - y0)
        columns = [[row[i] for row in rows] for i in range(x1 - x0)]
        best = max(columns, key=lambda c: sum(v != background for v in c))
        return best if sum(v != background for v in best) > len(best) // 2 else None

    column = app.wait_for(bar_column, message="the scroll bar drawn")
    assert _runs(column, background) == 1

    # At every scroll offset, a letter heading is either wholly below the title, or on its way out under
    # it pushed by the next heading; never half under the title with nothing below it.
    hidden = app.js(f"""const list = {SIDE_LIST};
        const header = list.firstElementChild;
        const found = [];
        for (let top = 0; top <= list.scrollHeight - list.clientHeight; top += 5) {{
          list.scrollTop = top;
          const line = header.getBoundingClientRect().bottom;
          const headings = [...list.querySelectorAll('[data-side-nav-group] > div')].map(h => h.getBoundingClientRect());
          headings.forEach((h, i) => {{
            const next = headings[i + 1];
            if (h.top < line - 0.5 && h.bottom > line + 0.5 && !(next && Math.abs(next.top - h.bottom) < 1))
              found.push({{scrollTop: top, heading: i, top: h.top, titleBottom: line}});
          }});
        }}
        list.scrollTop = 0;
        return found;""")
    assert hidden == [], hidden[:5]
