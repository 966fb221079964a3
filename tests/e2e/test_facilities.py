"""The shell's facilities as the page uses them: the window theme and its change event, run-time context
menus, the opener's refusals, lstat of dropped paths with the drag events, message boxes, and the native
menu's accelerators. Popups and dialogs are answered through ORVALE_TEST_ANSWERS (automation only);
keys and the drag are real X input through XTest."""
import json
import subprocess
import sys
import textwrap
import time

import pytest

from harness import CommandError, viewable_windows
from x11 import FOCUS_NONE, FOCUS_POINTER_ROOT, own_window, window_geometry


def shown(app):
    """Opens the page and waits until the page has finished its start: the program's window shown and its
    saved menu bar applied. (show_window shows the window first and sets the bar after; a key pressed or a
    bar shown by the test in between would race with it.) Gives the window's geometry."""
    ready = app.page_ready_count()
    app.open_page()
    app.wait_for(lambda: app.page_ready_count() > ready, message="the page's start (the window shown, the bar set)")
    app.wait_for(lambda: viewable_windows("Orvale", app.pid) == 1, message="the window shown")
    return app.wait_for(lambda: app.window_geometry(), message="the window's geometry")


def answers(folders, **values):
    path = folders.root / "answers.json"
    path.write_text(json.dumps(values))
    return path


def start_with_answers(start_app, folders, **values):
    return start_app(env={"ORVALE_TEST_ANSWERS": str(answers(folders, **values))})


def page_callback(app):
    """A page callback number whose calls the test can read back with callback_values()."""
    app.listen("e2e-install-router")
    return app.js("""
        const e2e = window.__e2e;
        const id = e2e.next++;
        e2e.calls = e2e.calls || {};
        e2e.calls[id] = [];
        e2e.handlers.set(id, v => e2e.calls[id].push(v));
        return id;""")


def callback_values(app, handler):
    return app.js("return window.__e2e.calls[arguments[0]];", handler)


# ---- theme --------------------------------------------------------------------------------------------

def test_the_theme_event_is_sent_only_when_the_effective_theme_changes(app):
    app.open_page()
    app.listen("window://theme-changed")
    assert app.invoke("plugin:window|theme", {"label": "main"}) == "light"
    app.invoke("plugin:window|set_theme", {"label": "main", "value": "light"})  # no change
    app.invoke("plugin:window|set_theme", {"label": "main", "value": "dark"})
    assert app.invoke("plugin:window|theme", {"label": "main"}) == "dark"
    app.invoke("plugin:window|set_theme", {"label": "main", "value": "dark"})  # no change
    app.invoke("plugin:window|set_theme", {"label": "main", "value": None})    # back to the system's
    app.wait_for(lambda: len(app.events("window://theme-changed")) >= 2, message="two theme events")
    time.sleep(0.3)
    assert [e["payload"] for e in app.events("window://theme-changed")] == ["dark", "light"]
    with pytest.raises(CommandError):
        app.invoke("plugin:window|set_theme", {"label": "main", "value": "Dark"})


def test_a_window_created_dark_reports_dark(start_app, folders):
    folders.write_config('theme = "dark"\n')
    app = start_app()
    app.open_page()
    assert app.invoke("plugin:window|theme", {"label": "main"}) == "dark"


# ---- context menus ------------------------------------------------------------------------------------

MENU = [
    {"kind": "item", "id": "1", "text": "1 track selected", "enabled": False},
    {"kind": "separator"},
    {"kind": "submenu", "text": "Add to playlist", "enabled": True,
     "items": [{"kind": "item", "id": "2", "text": "Create new playlist...", "enabled": True}]},
    {"kind": "item", "id": "3", "text": 'Copy "_Rain_"', "enabled": True},
]


def test_the_chosen_item_of_a_context_menu_reaches_the_page(start_app, folders):
    app = start_with_answers(start_app, folders, menu='Copy "_Rain_"')
    shown(app)
    handler = page_callback(app)
    rid = app.invoke("plugin:menu|new", {"items": MENU, "handler": handler})
    assert app.invoke("plugin:menu|popup", {"rid": rid, "window": "main"}) is None
    assert app.wait_for(lambda: callback_values(app, handler), message="the chosen item") == ["3"]

    answers(folders, menu="Create new playlist...")  # inside the submenu
    rid = app.invoke("plugin:menu|new", {"items": MENU, "handler": handler})
    app.invoke("plugin:menu|popup", {"rid": rid, "window": "main"})
    app.wait_for(lambda: len(callback_values(app, handler)) == 2, message="the second choice")
    assert callback_values(app, handler) == ["3", "2"]


def test_a_dismissed_menu_or_a_disabled_item_calls_nothing(start_app, folders):
    app = start_with_answers(start_app, folders, menu="1 track selected")
    shown(app)
    handler = page_callback(app)
    rid = app.invoke("plugin:menu|new", {"items": MENU, "handler": handler})
    app.invoke("plugin:menu|popup", {"rid": rid, "window": "main"})
    time.sleep(0.5)
    assert callback_values(app, handler) == []
    with pytest.raises(CommandError) as bad:
        app.invoke("plugin:menu|new", {"items": [{"kind": "item", "text": "no id"}], "handler": handler})
    assert "invalid args `items` for command `new`" in bad.value.args[0]


# ---- opener, shell, dialogs -----------------------------------------------------------------------------

@pytest.mark.parametrize("url", ["file:///etc/passwd", "/home/user", "javascript:alert(1)", "ftp://example.com/x"])
def test_open_url_refuses_everything_outside_the_four_patterns(app, url):
    app.open_page()
    with pytest.raises(CommandError) as refused:
        app.invoke("plugin:opener|open_url", {"url": url})
    assert refused.value.args[0] == f"Not allowed to open url {url}"
    with pytest.raises(CommandError) as shell:
        app.invoke("plugin:shell|open", {"path": url})
    assert shell.value.args[0] == f"Not allowed to open url {url}"


def test_no_program_can_be_chosen_to_open_a_url(app):
    app.open_page()
    with pytest.raises(CommandError) as refused:
        app.invoke("plugin:shell|open", {"path": "https://example.com", "with": "/bin/sh"})
    assert refused.value.args[0].startswith("Not allowed to open url https://example.com")


def test_message_boxes_answer_which_button_was_pressed(start_app, folders):
    app = start_with_answers(start_app, folders, message=True)
    shown(app)
    args = {"message": "Remove 2 track(s)?", "title": "Remove tracks", "kind": "warning",
            "okButtonLabel": "Remove", "cancelButtonLabel": "Cancel"}
    assert app.invoke("plugin:dialog|message", args) is True
    answers(folders, message=False)
    assert app.invoke("plugin:dialog|message", args) is False


def test_the_folder_picker_answers_one_path_or_a_list(start_app, folders, tmp_path):
    app = start_with_answers(start_app, folders, open=[str(tmp_path)])
    shown(app)
    assert app.invoke("plugin:dialog|open", {"options": {"directory": True, "multiple": False}}) == str(tmp_path)
    assert app.invoke("plugin:dialog|open", {"options": {"directory": True, "multiple": True}}) == [str(tmp_path)]
    answers(folders, open=None)
    assert app.invoke("plugin:dialog|open", {"options": {"directory": True, "multiple": True}}) is None


# ---- dropped files --------------------------------------------------------------------------------------

DRAG_SOURCE = textwrap.dedent("""
    import sys
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk, Gdk
    uris = sys.argv[1:]
    win = Gtk.Window(title="e2e drag source")
    win.set_default_size(120, 120)
    win.move(1100, 600)
    box = Gtk.EventBox()
    win.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda w, c, data, info, t: data.set_uris(uris))
    box.connect("drag-end", lambda *a: Gtk.main_quit())
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()
""")


def drag(xinput, source_geometry, target, over=None):
    """Drags with the real pointer from the middle of the source window to `target`, and drops once
    `over()` says the target sees the drag (when given). The moves are paced: the source must take the
    pointer (its drag grab) before the pointer leaves its window, and nothing outside shows when it has."""
    sx, sy, sw, sh = source_geometry
    xinput.move(sx + sw // 2, sy + sh // 2)
    time.sleep(0.2)
    xinput.button(True)
    time.sleep(0.1)
    x0, y0 = sx + sw // 2, sy + sh // 2
    for i in range(1, 31):  # past GTK's drag threshold, then across to the target
        xinput.move(x0 + (target[0] - x0) * i / 30, y0 + (target[1] - y0) * i / 30)
        time.sleep(0.03)
    if over is None:
        time.sleep(0.5)
    else:
        App_wait(over, timeout=10)
    xinput.button(False)


def test_dropped_folders_reach_the_page_and_only_they_can_be_lstat(app, tmp_path, xinput):
    music = tmp_path / "Dropped Music"
    (music / "Album").mkdir(parents=True)
    (music / "Album" / "a.mp3").write_bytes(b"x" * 10)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    ax, ay, aw, ah = shown(app)
    for event in ("window://drag-enter", "window://drag-over", "window://drag-drop", "window://drag-leave"):
        app.listen(event)
    with pytest.raises(CommandError) as before:
        app.invoke("plugin:fs|lstat", {"path": str(music)})
    assert before.value.args[0] == f"forbidden path: {music}"

    source = subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, music.as_uri()])
    try:
        geometry = App_wait(lambda: window_geometry("e2e drag source", source.pid))
        drag(xinput, geometry, (ax + aw // 2, ay + ah // 2), over=lambda: app.events("window://drag-over"))
        drops = App_wait(lambda: app.events("window://drag-drop"), timeout=10)
    finally:
        source.kill()
    assert drops[0]["payload"]["paths"] == [str(music)]
    assert set(drops[0]["payload"]["position"]) == {"x", "y"}
    assert app.events("window://drag-enter")[0]["payload"]["paths"] == [str(music)]
    assert app.events("window://drag-over")
    assert app.events("window://drag-leave") == []  # a drop is not a leave

    info = app.invoke("plugin:fs|lstat", {"path": str(music)})
    assert info == {"isFile": False, "isDirectory": True, "isSymlink": False, "size": info["size"]}
    assert app.invoke("plugin:fs|lstat", {"path": str(music / "Album" / "a.mp3")})["size"] == 10
    for refused in (elsewhere, music / ".." / "elsewhere"):
        with pytest.raises(CommandError) as no:
            app.invoke("plugin:fs|lstat", {"path": str(refused)})
        assert no.value.args[0] == f"forbidden path: {refused}"


def App_wait(predicate, timeout=20):
    from harness import App
    return App.wait_for(predicate, timeout=timeout)


# ---- the native menu ----------------------------------------------------------------------------------

COUNT_KEYS = """
    window.__keys = [];
    window.addEventListener('keydown', e => { if (e.ctrlKey && e.key !== 'Control') window.__keys.push(e.key); }, true);
"""


def test_accelerators_act_through_the_menu_only_while_the_bar_is_shown(app, xinput):
    window = shown(app)
    app.listen("GoToLibrary")
    app.listen("GoToSettings")
    app.js(COUNT_KEYS)
    xinput.point_into(window)

    # Hidden bar: the key reaches the page, and no menu event is sent.
    xinput.keys("Control_L", "l")
    App_wait(lambda: app.js("return window.__keys.length") == 1)
    time.sleep(0.3)
    assert app.events("GoToLibrary") == []

    # Shown bar: the accelerator sends the menu's event once, and the page gets no key press.
    app.invoke("plugin:app-menu|show")  # answers once the bar is shown
    xinput.keys("Control_L", "l")
    App_wait(lambda: app.events("GoToLibrary"))
    xinput.keys("Control_L", "comma")
    App_wait(lambda: app.events("GoToSettings"))
    time.sleep(0.3)
    assert len(app.events("GoToLibrary")) == 1
    assert len(app.events("GoToSettings")) == 1
    assert app.js("return window.__keys") == ["l"]
    config = app.invoke("plugin:config|get_config")
    assert config["menu_bar_visible"] is True

    app.invoke("plugin:app-menu|hide")
    assert app.invoke("plugin:config|get_config")["menu_bar_visible"] is False


def test_the_add_folder_item_sends_the_picked_folder(start_app, folders, xinput, tmp_path):
    app = start_with_answers(start_app, folders, open=str(tmp_path))
    window = shown(app)
    app.listen("AddLibraryFolders")
    app.invoke("plugin:app-menu|show")
    xinput.point_into(window)
    xinput.keys("Control_L", "o")
    got = App_wait(lambda: app.events("AddLibraryFolders"))
    assert got[0]["payload"] == [str(tmp_path)]


def test_the_window_focus_answer_agrees_with_the_pages_own_focus(app, xinput):
    """The setting "Follow playing track" acts on the shell's answer; the page's document.hasFocus() must
    never say otherwise. There is no window manager: the focus is set here as one would, then left to the
    pointer."""
    x, y, width, height = shown(app)
    window = own_window(app.pid, "Orvale")
    steps = [
        ("the window given the focus", lambda: xinput.focus(window), True),
        ("no focus", lambda: xinput.focus(FOCUS_NONE), False),
        ("the focus to the pointer, which is outside", lambda: (xinput.move(x + width + 20, y + height + 20),
                                                                 xinput.focus(FOCUS_POINTER_ROOT)), False),
        ("the pointer moved into the window", lambda: xinput.point_into((x, y, width, height)), True),
        ("the pointer moved out again", lambda: xinput.move(x + width + 20, y + height + 20), False),
    ]
    for name, act, focused in steps:
        act()
        app.wait_for(lambda: app.invoke("plugin:window|is_focused", {"label": "main"}) is focused
                     and app.js("return document.hasFocus()") is focused, timeout=5, message=name)
