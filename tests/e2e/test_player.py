"""The player in the real program: a double-clicked track plays and seeks through the asset origin and
through the stream server; the header's Next, Previous, Repeat and Shuffle; the queue panel's drag
reorder; the toast of a missing file; and keyboard shortcuts that act once per key press."""
import json
import time

import pytest

from harness import make_audio
from harness import database_ready as _database_ready, element_center as _center, pointer_actions as _pointer

PLAYER = "window.__PELLORY_PLAYER"


# ---- helpers ---------------------------------------------------------------------------------------

def _library_with(tmp_path, folders, count=3, seconds=8.0, stream_server=False):
    """Audio files under one folder, listed in the settings; the start-up scan imports them."""
    music = tmp_path / "music"
    paths = [make_audio(music / f"t{i}.mp3", seconds, title=f"Track {i}", artist="Band", album="Album")
             for i in range(count)]
    # in English: the controls are found by their labels
    folders.write_config(
        f"language = \"en\"\nlibrary_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n"
        f"audio_stream_server = {'true' if stream_server else 'false'}\n")
    return paths


def _open_library(app, count):
    app.open_page("/#/library")
    app.wait_for(lambda: _database_ready(app), message="the database")
    app.wait_for(lambda: app.js("return !!document.querySelector('header[aria-label=\"Header\"]')"),
                 timeout=15, message="the header")
    app.wait_for(lambda: app.js("return document.querySelectorAll('[role=option][data-track-id]').length")
                 == count, timeout=30, message="the library rows")


def _state(app):
    return app.js(f"""const p = {PLAYER}; const s = p.getState();
        return {{ titles: s.queue.map(t => t.title), cursor: s.queueCursor, paused: s.isPaused,
                  repeat: s.repeat, shuffle: s.shuffle, time: p.getCurrentTime(), src: p.audio.src }};""")


def _move(x, y, duration=0):
    return {"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": duration}


DOWN = {"type": "pointerDown", "button": 0}
UP = {"type": "pointerUp", "button": 0}


def _double_click(app, selector, index=0):
    x, y = _center(app, selector, index)
    _pointer(app, [_move(x, y), DOWN, UP, DOWN, UP])


def _click(app, selector, index=0):
    x, y = _center(app, selector, index)
    _pointer(app, [_move(x, y), DOWN, UP])


def _press_key(app, key):
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
    app.driver.cmd("DELETE", "/actions")


def _row_index(app, title):
    return app.js("""return [...document.querySelectorAll('[role=option][data-track-id]')]
        .findIndex(r => r.textContent.includes(arguments[0]));""", title)


def _first_title(app):
    """The title of the library's first row: files without track numbers come in the scan's order."""
    return app.js("return document.querySelector('[role=option][data-track-id]').children[1].textContent")


def _play_row(app, title):
    _double_click(app, "[role=option][data-track-id]", _row_index(app, title))
    app.wait_for(lambda: (s := _state(app)) and not s["paused"] and s["time"] > 0.2, timeout=20,
                 message=f"{title} playing")


# ---- cases -----------------------------------------------------------------------------------------

@pytest.mark.parametrize("stream_server", [False, True], ids=["asset-origin", "stream-server"])
def test_a_double_clicked_track_plays_and_seeks(folders, start_app, tmp_path, stream_server):
    # long enough that the track cannot end during the steps, however loaded the machine
    _library_with(tmp_path, folders, count=2, seconds=40.0, stream_server=stream_server)
    app = start_app()
    _open_library(app, 2)
    _play_row(app, "Track 1")
    state = _state(app)
    assert state["titles"][state["cursor"]] == "Track 1"
    if stream_server:
        base = app.js("return window.__PELLORY_STREAM_SERVER_URL")
        assert state["src"].startswith(base + "/stream?track_id=")
    else:
        assert state["src"].startswith(app.js("return window.__ORVALE__.assetBase") + "/")
    app.js(f"{PLAYER}.setCurrentTime(5)")
    app.wait_for(lambda: _state(app)["time"] >= 5, message="the seek")
    assert not _state(app)["paused"]

    # a press on the header's seek bar, three quarters of the way in: to about 30 s of 40
    x, y = app.js("""const track = document.querySelector('header input[type=range]').parentElement.parentElement;
        const r = track.getBoundingClientRect();
        return [Math.round(r.left + r.width * 3 / 4), Math.round(r.top + r.height / 2)];""")
    _pointer(app, [_move(x, y), DOWN, UP])
    app.wait_for(lambda: 29 <= _state(app)["time"] < 35, message="the seek from the seek bar")
    assert not _state(app)["paused"]


def test_header_next_previous_repeat_and_shuffle(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=3, seconds=8.0)
    app = start_app()
    _open_library(app, 3)
    first = _first_title(app)
    _play_row(app, first)
    assert _state(app)["cursor"] == 0
    header = 'header[aria-label="Header"] '

    _click(app, header + 'button[aria-label="Next"]')
    app.wait_for(lambda: _state(app)["cursor"] == 1, message="next")
    # under 5 s into the track, Previous goes back one; held at the start, as a loaded machine may take
    # longer than that between the two clicks
    app.js(f"{PLAYER}.pause(); {PLAYER}.setCurrentTime(0);")
    app.wait_for(lambda: _state(app)["paused"] and _state(app)["time"] < 1, message="held at the start")
    _click(app, header + 'button[aria-label="Previous"]')
    app.wait_for(lambda: _state(app)["cursor"] == 0, message="previous")

    _click(app, header + 'button[aria-label="Repeat"]')
    app.wait_for(lambda: _state(app)["repeat"] == "All", message="repeat all")
    assert app.invoke("plugin:config|get_config")["audio_repeat"] == "All"

    order = _state(app)["titles"]
    _click(app, header + 'button[aria-label="Shuffle"]')
    app.wait_for(lambda: _state(app)["shuffle"], message="shuffle on")
    on = _state(app)
    assert on["cursor"] == 0 and on["titles"][0] == first and sorted(on["titles"]) == sorted(order)
    _click(app, header + 'button[aria-label="Shuffle"]')
    app.wait_for(lambda: not _state(app)["shuffle"], message="shuffle off")
    assert _state(app)["titles"] == order
    assert app.invoke("plugin:config|get_config")["audio_shuffle"] is False


def test_the_volume_slider_sets_unmutes_and_saves_the_volume(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=1, seconds=8.0)
    with open(folders.storage / "config.toml", "a") as config:
        config.write("audio_muted = true\naudio_volume = 1.0\n")
    app = start_app()
    _open_library(app, 1)
    assert app.js(f"return {PLAYER}.isMuted()") is True
    # the popover opens when the pointer comes onto the button
    x, y = _center(app, 'header[aria-label="Header"] button[aria-label="Volume"]')
    _pointer(app, [_move(x, y)])
    slider = 'input[type=range][aria-label="Volume"]'
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", slider), message="the volume popover")
    app.wait_for(lambda: app.js("""const r = document.querySelector(arguments[0]).parentElement.parentElement
        .getBoundingClientRect(); return r.width > 0;""", slider), message="the slider laid out")
    # half-way along the slider: volume 0.5 ^ 2.5
    sx, sy = app.js("""const r = document.querySelector(arguments[0]).parentElement.parentElement.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", slider)
    _pointer(app, [_move(x, y), _move(sx, sy, 100), DOWN, UP])
    app.wait_for(lambda: abs(app.js(f"return {PLAYER}.getVolume()") - 0.177) < 0.03, message="the volume")
    assert app.js(f"return {PLAYER}.isMuted()") is False
    app.wait_for(lambda: abs(app.invoke("plugin:config|get_config")["audio_volume"] - 0.177) < 0.03,
                 message="the saved volume")
    assert app.invoke("plugin:config|get_config")["audio_muted"] is False


def test_the_playing_bar_links_lead_to_the_artist_and_the_album(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=1, seconds=8.0)
    app = start_app()
    _open_library(app, 1)
    _play_row(app, _first_title(app))
    header = 'header[aria-label="Header"] '
    links = app.js("return [...document.querySelectorAll(arguments[0] + 'a')].map(a => a.textContent)", header)
    assert links == ["Band", "Album"]
    _click(app, header + "a", 1)
    app.wait_for(lambda: "/artists/Band" in app.url() and "focused_album" in app.url(), message="the album's view")
    app.wait_for(lambda: app.js("return document.querySelectorAll('[data-track-group]').length") == 1,
                 message="the album block")
    _click(app, header + "a", 0)
    app.wait_for(lambda: app.url().endswith("/artists/Band"), message="the artist's view")


QUEUE_ROWS = 'li[aria-roledescription="sortable"]'


def _queue_panel_of_four(folders, start_app, tmp_path):
    """The first of four library tracks playing and the queue panel open on the three upcoming ones; gives
    the app and the queue's titles in order."""
    _library_with(tmp_path, folders, count=4, seconds=8.0)
    app = start_app()
    _open_library(app, 4)
    _play_row(app, _first_title(app))
    # held, so that the track cannot end (and the queue move on) while a loaded machine runs the steps
    app.js(f"{PLAYER}.pause();")
    app.wait_for(lambda: _state(app)["paused"], message="paused")
    order = _state(app)["titles"]
    _click(app, 'header[aria-label="Header"] button[aria-label="Queue"]')
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", QUEUE_ROWS) == 3,
                 message="the queue panel")
    return app, order


def test_queue_panel_reorders_by_dragging(folders, start_app, tmp_path):
    app, order = _queue_panel_of_four(folders, start_app, tmp_path)
    x, y = _center(app, QUEUE_ROWS, 2)
    tx, ty = _center(app, QUEUE_ROWS, 0)
    # past the 8 px threshold first, then onto the first upcoming row
    _pointer(app, [_move(x, y), DOWN, _move(x, y - 12, 50), _move(tx, ty, 200), _move(tx, ty - 2, 50), UP])
    # the third upcoming track is now the first upcoming one; the current track stays
    expected = [order[0], order[3], order[1], order[2]]
    app.wait_for(lambda: _state(app)["titles"] == expected, message="the reordered queue")
    assert _state(app)["cursor"] == 0


def test_queue_panel_removes_plays_and_clears(folders, start_app, tmp_path):
    app, order = _queue_panel_of_four(folders, start_app, tmp_path)
    assert "3 tracks" in app.js("return document.querySelector(arguments[0]).parentElement.parentElement.textContent", QUEUE_ROWS)

    # "×" shows under the pointer and removes its row only
    x, y = _center(app, QUEUE_ROWS, 0)
    bx, by = _center(app, QUEUE_ROWS + " button", 0)
    _pointer(app, [_move(x, y), _move(bx, by, 50), DOWN, UP])
    app.wait_for(lambda: _state(app)["titles"] == [order[0], order[2], order[3]], message="the first upcoming removed")

    # a double press plays that row now; the rows between stay before the cursor
    _double_click(app, QUEUE_ROWS, 1)
    app.wait_for(lambda: _state(app)["cursor"] == 2 and not _state(app)["paused"], message="the last row playing")
    assert _state(app)["titles"] == [order[0], order[2], order[3]]
    app.wait_for(lambda: "Queue is empty" in app.js("return document.body.textContent"), message="nothing upcoming")


@pytest.mark.parametrize("stream_server", [False, True], ids=["asset-origin", "stream-server"])
def test_a_missing_file_shows_the_toast_and_empties_the_queue(folders, start_app, tmp_path, stream_server):
    paths = _library_with(tmp_path, folders, count=2, seconds=4.0, stream_server=stream_server)
    app = start_app()
    _open_library(app, 2)
    paths[1].unlink()
    _double_click(app, "[role=option][data-track-id]", _row_index(app, "Track 1"))
    text = "The track file could not be found. It may be due to a file move or an unmounted partition."
    app.wait_for(lambda: text in app.js("return document.body.textContent"), message="the toast")
    assert _state(app)["titles"] == []


def test_a_track_that_ends_moves_on_and_the_last_one_stops_the_queue(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=2, seconds=1.5)
    app = start_app()
    _open_library(app, 2)
    _double_click(app, "[role=option][data-track-id]", 0)
    app.wait_for(lambda: _state(app)["cursor"] == 0 and not _state(app)["paused"], message="the first track")
    app.wait_for(lambda: _state(app)["cursor"] == 1, timeout=10, message="the second track after the first ended")
    # repeat None: the end of the last track empties the queue, and the header drops the playing bar
    app.wait_for(lambda: _state(app)["titles"] == [], timeout=10, message="the queue emptied")
    app.wait_for(lambda: not app.js("return !!document.querySelector('header button[aria-label=\"Queue\"]')"),
                 message="no playing bar")


def test_repeat_one_replays_a_track_that_ends(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=2, seconds=1.5)
    app = start_app()
    _open_library(app, 2)
    _double_click(app, "[role=option][data-track-id]", 0)
    app.wait_for(lambda: _state(app)["cursor"] == 0 and not _state(app)["paused"], message="the first track")
    # held while repeat is set: on a loaded machine the short track could end before the clicks land
    app.js(f"{PLAYER}.pause();")
    repeat = 'header[aria-label="Header"] button[aria-label="Repeat"]'
    _click(app, repeat)
    _click(app, repeat)
    app.wait_for(lambda: _state(app)["repeat"] == "One", message="repeat one")
    assert app.js("return document.querySelector(arguments[0]).getAttribute('aria-pressed')", repeat) == "mixed"
    app.js(f"{PLAYER}.play();")
    app.wait_for(lambda: _state(app)["time"] > 1.0, message="near the end")
    app.wait_for(lambda: (s := _state(app))["time"] < 0.8 and s["cursor"] == 0 and len(s["titles"]) == 2
                 and not s["paused"], timeout=10, message="the same track again")


def test_keyboard_shortcuts_act_once_per_key_press(folders, start_app, tmp_path):
    _library_with(tmp_path, folders, count=2, seconds=30.0)
    app = start_app()
    _open_library(app, 2)
    _play_row(app, "Track 0")
    app.js("document.activeElement && document.activeElement.blur()")
    _press_key(app, " ")
    app.wait_for(lambda: _state(app)["paused"], message="paused by Space")
    _press_key(app, " ")
    app.wait_for(lambda: not _state(app)["paused"], message="playing again by Space")
    before = _state(app)["time"]
    _press_key(app, "\ue014")  # ArrowRight
    app.wait_for(lambda: _state(app)["time"] >= before + 9, message="seek by ArrowRight")
    assert _state(app)["time"] < before + 15
    before = _state(app)["time"]
    _press_key(app, "\ue012")  # ArrowLeft
    app.wait_for(lambda: _state(app)["time"] <= before - 8, message="seek back by ArrowLeft")
    assert _state(app)["time"] > before - 12

    # with a header button focused by a click, Space still only toggles playback, once
    header = 'header[aria-label="Header"] '
    _click(app, header + 'button[aria-label="Pause"]')
    app.wait_for(lambda: _state(app)["paused"], message="paused by the button")
    _press_key(app, " ")
    app.wait_for(lambda: not _state(app)["paused"], message="playing again by Space")
    time.sleep(0.5)
    assert not _state(app)["paused"]
    cursor = _state(app)["cursor"]
    app.js("document.querySelector(arguments[0]).focus()", header + 'button[aria-label="Next"]')
    _press_key(app, " ")
    app.wait_for(lambda: _state(app)["paused"], message="paused by Space on the Next button")
    time.sleep(0.5)
    assert _state(app)["paused"] and _state(app)["cursor"] == cursor

    # typed into the search field, Space is a character and no shortcut
    _press_key(app, " ")
    app.wait_for(lambda: not _state(app)["paused"], message="playing before the search")
    field = 'input[aria-label="Search library"]'
    app.js("document.querySelector(arguments[0]).focus()", field)
    _press_key(app, " ")
    app.wait_for(lambda: app.js("return document.querySelector(arguments[0]).value", field) == " ",
                 message="the space typed")
    assert not _state(app)["paused"]


def test_real_key_presses_act_once(folders, start_app, tmp_path, xinput):
    """Keys typed on the display (XTest), not synthesised by the driver: Space and the arrows act once
    per press, and Ctrl+L reaches the library whether the page or the native menu's accelerator takes it."""
    _library_with(tmp_path, folders, count=2, seconds=30.0)
    app = start_app()
    _open_library(app, 2)
    geometry = app.wait_for(lambda: app.window_geometry(), message="the window")
    _play_row(app, _first_title(app))
    app.js("document.activeElement && document.activeElement.blur()")
    xinput.point_into(geometry)
    xinput.keys("space")
    app.wait_for(lambda: _state(app)["paused"], message="paused by Space")
    time.sleep(0.5)
    assert _state(app)["paused"]
    xinput.keys("space")
    app.wait_for(lambda: not _state(app)["paused"], message="playing again")
    # a focused header button takes no part: Space only toggles playback
    cursor = _state(app)["cursor"]
    app.js("document.querySelector('header button[aria-label=\"Next\"]').focus()")
    xinput.keys("space")
    app.wait_for(lambda: _state(app)["paused"], message="paused by Space on the Next button")
    time.sleep(0.5)
    assert _state(app)["paused"] and _state(app)["cursor"] == cursor
    xinput.keys("space")
    app.wait_for(lambda: not _state(app)["paused"], message="playing again")
    app.js("document.activeElement && document.activeElement.blur()")
    before = _state(app)["time"]
    xinput.keys("Right")
    app.wait_for(lambda: _state(app)["time"] >= before + 9, message="seek by ArrowRight")
    time.sleep(0.5)
    assert _state(app)["time"] < before + 15

    for shown_bar in (False, True):
        if shown_bar:
            app.invoke("plugin:app-menu|show")  # answers once the bar is shown
        app.js("location.hash = '#/settings/library'")
        app.wait_for(lambda: "/settings/library" in app.url(), message="the settings page")
        # that the accelerator keeps the key from the page is the shell's case (test_facilities)
        xinput.keys("Control_L", "l")
        app.wait_for(lambda: app.url().endswith("#/library"), message="the library by Ctrl+L")


@pytest.mark.parametrize("through_menu", [False, True], ids=["page-key", "menu-accelerator"])
def test_control_o_adds_a_folder_scans_it_and_lists_its_tracks(folders, start_app, tmp_path, through_menu, xinput):
    """Ctrl+O opens the folder picker (answered by the shell's test answers); the chosen folder is added,
    scanned and listed. With the menu bar shown the native item takes the key and sends AddLibraryFolders."""
    music = tmp_path / "music"
    for i in range(2):
        make_audio(music / f"n{i}.mp3", 1.0, title=f"New {i}", artist="Band", album="Album")
    answers = tmp_path / "answers.json"
    answers.write_text(json.dumps({"open": str(music)}))
    folders.write_config('language = "en"\n')
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(answers)})
    app.open_page("/#/library")
    app.wait_for(lambda: _database_ready(app), message="the database")
    app.wait_for(lambda: "There is no music in your library" in app.js("return document.body.textContent"),
                 message="the empty library")
    geometry = app.wait_for(lambda: app.window_geometry(), message="the window")
    if through_menu:
        app.invoke("plugin:app-menu|show")
    xinput.point_into(geometry)
    xinput.keys("Control_L", "o")
    app.wait_for(lambda: app.js("return document.querySelectorAll('[role=option][data-track-id]').length") == 2,
                 timeout=30, message="the new tracks listed")
    assert app.invoke("plugin:config|get_config")["library_folders"] == [str(music)]
