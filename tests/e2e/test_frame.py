"""The application frame in the real program: footer navigation, library status during and after a
scan, both themes with the accent colour and the window's theme changes, the global styles, the
not-found and error views, the boot language and run-time language switch with their catalogs, a failed
command's toast, and folders dropped on the window. Screenshots of the frame in both themes are kept
under test-artifacts/."""
import base64
import json
import subprocess

import pytest

from harness import ROOT, library_config, make_audio, viewable_windows
from test_facilities import DRAG_SOURCE, drag, shown
from x11 import window_geometry

ARTIFACTS = ROOT / "test-artifacts"


def _ready(app):
    """Waits for the frame's start-up sequence: the footer is drawn and the theme is applied."""
    app.wait_for(lambda: app.js(
        "return !!document.querySelector('nav[aria-label=\"Main navigation\"]')"
        " && document.documentElement.style.getPropertyValue('--main-color') !== ''"), message="the frame")


def _start(folders, start_app, config=""):
    """The program in English (the default language is Chinese), with extra settings lines."""
    folders.write_config('language = "en"\n' + config)
    return start_app()


def _fragment(app):
    # One read of the address: read twice, a navigation between the reads can drop the "#".
    return app.url().partition("#")[2]


def _root_var(app, name):
    return app.js("return document.documentElement.style.getPropertyValue(arguments[0]).trim()", name)


def _screenshot(app, name):
    ARTIFACTS.mkdir(exist_ok=True)
    png = base64.b64decode(app.driver.cmd("GET", "/screenshot"))
    (ARTIFACTS / name).write_bytes(png)
    return png


def test_footer_navigation_moves_between_sections(folders, start_app):
    app = _start(folders, start_app)
    app.open_page()
    _ready(app)
    for label, route in (("Artists", "/artists"), ("Playlists", "/playlists"), ("Settings", "/settings/library"),
                         ("Library", "/library")):
        app.js("document.querySelector(`nav[aria-label=\"Main navigation\"] a[aria-label=\"${arguments[0]}\"]`).click()",
               label)
        app.wait_for(lambda: _fragment(app).startswith(route), message=route)
        active = app.js("return [...document.querySelectorAll('nav[aria-label=\"Main navigation\"] a')]"
                        ".filter(a => a.dataset.status === 'active').map(a => a.getAttribute('aria-label'))")
        assert active == [label]


def test_library_status_shows_the_start_up_scan_then_the_counts(folders, start_app, tmp_path):
    music = tmp_path / "music"
    for i in range(3):
        make_audio(music / f"t{i}.mp3", 1.0, title=f"Track {i}", artist="Band", album="Album")
    app = _start(folders, start_app, f"library_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n")
    app.open_page()
    # record every text the status block shows from the start
    app.js("""
        window.__statusTexts = [];
        const watch = () => {
          const block = document.querySelector('[aria-label="Library status"]');
          if (!block) return setTimeout(watch, 5);
          const note = () => window.__statusTexts.push(block.textContent);
          note();
          new MutationObserver(note).observe(block, {subtree: true, childList: true, characterData: true});
        };
        watch();""")
    final = app.wait_for(lambda: (t := app.js(
        "const b = document.querySelector('[aria-label=\"Library status\"]'); return b && b.textContent")) and
        t.startswith("3 tracks") and t, message="the library's counts")
    assert final == "3 tracks, 00:03"
    texts = app.js("return window.__statusTexts")
    assert any(t == "scanning tracks..." or " / " in t for t in texts), texts


@pytest.mark.parametrize("theme,accent,background", [
    ("dark", None, "hsl(216, 0%, 9.5%)"),
    ("light", "#e03c8a", "hsl(0, 0%, 100%)"),
])
def test_the_theme_and_accent_apply(folders, start_app, theme, accent, background):
    config = f'theme = "{theme}"\n'
    if accent:
        config += f'ui_accent_color = "{accent}"\n'
    app = _start(folders, start_app, config)
    app.open_page()
    _ready(app)
    assert _root_var(app, "--background") == background
    assert _root_var(app, "--color-scheme") == theme
    assert _root_var(app, "--main-color") == (accent or "#459ce7")
    png = _screenshot(app, f"frame-{theme}.png")
    assert png[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_page_follows_the_window_theme_without_saving_it(folders, start_app):
    # "__system" (the default): the page shows whatever the window's effective theme is
    app = _start(folders, start_app)
    app.open_page()
    _ready(app)
    assert _root_var(app, "--color-scheme") == "light"
    app.invoke("plugin:window|set_theme", {"label": "main", "value": "dark"})
    app.wait_for(lambda: _root_var(app, "--color-scheme") == "dark", message="the dark variables")
    assert _root_var(app, "--background") == "hsl(216, 0%, 9.5%)"
    # the accent stays, and the setting is untouched
    assert _root_var(app, "--main-color") == "#459ce7"
    assert app.invoke("plugin:config|get_config")["theme"] == "__system"
    app.invoke("plugin:window|set_theme", {"label": "main", "value": None})
    app.wait_for(lambda: _root_var(app, "--color-scheme") == "light", message="the light variables again")


def _pointer(app, *steps):
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(steps)}]})
    app.driver.cmd("DELETE", "/actions")


def _center_of(app, selector):
    return app.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", selector)


def test_the_global_styles_in_the_web_view(folders, start_app):
    app = _start(folders, start_app)
    app.open_page()
    _ready(app)
    style = app.js("""const frame = getComputedStyle(document.querySelector('[data-pellory-os]'));
        const html = getComputedStyle(document.documentElement);
        return [document.querySelector('[data-pellory-os]').dataset.pelloryOs, frame.fontWeight, html.fontSize,
                html.webkitUserSelect || html.userSelect, html.overflow];""")
    assert style == ["linux", "500", "12px", "none", "hidden"]

    # a small action button grows by a fifth while hovered
    button = 'header button[aria-label="Previous"]'
    x, y = _center_of(app, button)
    _pointer(app, {"type": "pointerMove", "origin": "viewport", "x": x, "y": y})
    app.wait_for(lambda: app.js("return getComputedStyle(document.querySelector(arguments[0])).transform", button)
                 == "matrix(1.2, 0, 0, 1.2, 0, 0)", message="the hover scale")

    # a footer entry pressed with the mouse shows no ring; reached from the keyboard it does
    link = 'footer nav a[aria-label="Artists"]'
    x, y = _center_of(app, link)
    _pointer(app, {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
             {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})
    app.wait_for(lambda: _fragment(app).startswith("/artists"), message="the artists view")
    ring = "const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];"
    assert app.js("return document.activeElement.getAttribute('aria-label')") == "Artists"
    assert app.js(ring)[0] == "none"
    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue004"}, {"type": "keyUp", "value": "\ue004"}]}]})  # Tab
    app.driver.cmd("DELETE", "/actions")
    app.wait_for(lambda: app.js("return document.activeElement.getAttribute('aria-label')") == "Playlists",
                 timeout=3, message="the focus on the next entry")
    assert app.js(ring) == ["solid", "2px"]


def test_a_path_without_a_route_shows_the_not_found_view_in_the_frame(folders, start_app):
    app = _start(folders, start_app)
    app.open_page("/#/nowhere")
    text = app.wait_for(lambda: (t := app.js("const m = document.querySelector('main'); return m && m.textContent"))
                        and "View not found" in t and t, message="the not-found view")
    assert "View not found (/nowhere). How did you get here?" in text
    assert app.js("return !!document.querySelector('nav[aria-label=\"Main navigation\"]')")


def test_a_failed_route_load_shows_the_error_view_without_the_frame(folders, start_app):
    app = _start(folders, start_app)
    app.open_page("/#/tracks/no-such-track")
    text = app.wait_for(lambda: (t := app.js("return document.getElementById('wrap').textContent"))
                        and "Something wrong happened" in t and t, message="the error view")
    assert "Something wrong happened: Track not found" in text
    assert not app.js("return !!document.querySelector('nav[aria-label=\"Main navigation\"]')")
    assert not app.js("return !!document.querySelector('main')")

    # "reloading the app" loads the root address again: the start view of the settings, in a whole frame
    app.js("[...document.querySelectorAll('button')].find(b => b.textContent === 'reloading the app').click()")
    app.wait_for(lambda: _fragment(app).startswith("/library"), message="the start view after the reload")
    _ready(app)


# ---- languages and toasts ----------------------------------------------------------------------------

NAV_LABELS = {"en": "Main navigation", "fr": "Navigation principale", "ru": "Основная навигация", "zh-CN": "主导航"}


def _nav_label(app):
    return app.js("const n = document.querySelector('footer nav'); return n && n.getAttribute('aria-label')")


# The page's one i18n runtime, found through the provider that hands it to the component tree.
_I18N = """const el = document.querySelector('footer');
    const key = el && Object.keys(el).find(k => k.startsWith('__reactFiber$'));
    let fiber = key ? el[key] : null;
    while (fiber && !(fiber.memoizedProps && fiber.memoizedProps.i18n && fiber.memoizedProps.i18n._messages)) {
      fiber = fiber.return;
    }
    const i18n = fiber.memoizedProps.i18n;"""


def _catalogs(app):
    """The languages whose catalog the page has loaded, and the active one."""
    return app.js(_I18N + """
        const loaded = Object.keys(i18n._messages).filter(c => Object.keys(i18n._messages[c]).length > 0);
        return [loaded.sort(), i18n.locale];""")


def _count_catalog_loads(app):
    """From now on, records every catalog the page adds to its runtime (one per catalog module fetched)."""
    app.js(_I18N + """
        window.__catalogLoads = [];
        const load = i18n.load.bind(i18n);
        i18n.load = (code, messages) => { window.__catalogLoads.push(code); return load(code, messages); };""")


@pytest.mark.parametrize("language,code", [("fr", "fr"), (None, "zh-CN"), ("de", "en")],
                         ids=["fr", "default", "no-catalog"])
def test_the_page_boots_in_the_injected_language_with_only_its_catalog(folders, start_app, language, code):
    # without a stored language the back end's default, Simplified Chinese, is injected; a language
    # without a catalog (a hand-edited file) comes up in English
    if language:
        folders.write_config(f'language = "{language}"\n')
    app = start_app()
    app.open_page()
    app.wait_for(lambda: _nav_label(app) == NAV_LABELS[code], message=f"the footer in {code}")
    assert app.js("return window.__PELLORY_INITIAL_CONFIG.language") == (language or "zh-CN")
    assert _catalogs(app) == [[code], code]
    app.wait_for(lambda: viewable_windows("Orvale", app.pid) == 1, message="the window shown")


def test_switching_the_language_redraws_at_once_and_loads_each_catalog_once(folders, start_app):
    app = _start(folders, start_app)
    app.open_page("/#/settings/ui")
    _ready(app)
    app.wait_for(lambda: app.js("return document.querySelectorAll('select').length") == 4, message="the settings")
    assert _catalogs(app) == [["en"], "en"]
    _count_catalog_loads(app)

    def choose(code):
        app.js("""const select = [...document.querySelectorAll('select')]
              .find(s => [...s.options].some(o => o.value === 'zh-TW'));
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
            select.dispatchEvent(new Event('change', {bubbles: true}));""", code)
        app.wait_for(lambda: _nav_label(app) == NAV_LABELS[code], message=f"the footer in {code}")
        app.wait_for(lambda: app.invoke("plugin:config|get_config")["language"] == code, message=f"{code} stored")

    choose("ru")
    # the whole frame follows, not only the settings page
    assert app.js("return document.querySelector('main').getAttribute('aria-label')") == "Основное содержимое приложения"
    assert app.js("return window.__catalogLoads") == ["ru"]
    choose("en")
    choose("ru")
    # languages loaded before are never fetched again
    assert app.js("return window.__catalogLoads") == ["ru"]
    assert _catalogs(app) == [["en", "ru"], "ru"]


def test_a_failed_command_shows_its_text_in_a_danger_toast(folders, start_app, tmp_path):
    music = tmp_path / "music"
    make_audio(music / "a.mp3", 1.0, title="Song", artist="Band", album="Album")
    answers = tmp_path / "answers.json"
    # the shell answers the track's context menu by choosing the playlist "Mix" under "Add to playlist"
    answers.write_text(json.dumps({"menu": "Mix"}))
    folders.write_config(library_config(music))
    app = start_app(env={"ORVALE_TEST_ANSWERS": str(answers)})
    app.open_page("/#/library")
    rows = "[role=option][data-track-id]"
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", rows) == 1,
                 timeout=30, message="the scanned track")
    track_id = app.js("return document.querySelector(arguments[0]).dataset.trackId", rows)
    mix = app.invoke("plugin:database|create_playlist", {"name": "Mix", "ids": []})
    # the view learns of the playlist, which is then deleted behind its back
    app.js("window.location.hash = '#/playlists'")
    app.wait_for(lambda: "/playlists/" in app.url(), message="the playlists view")
    app.js("window.location.hash = '#/library'")
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", rows) == 1, message="back")
    app.invoke("plugin:database|delete_playlist", {"id": mix["id"]})

    x, y = app.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", rows)
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
    app.driver.cmd("DELETE", "/actions")
    danger = app.wait_for(lambda: app.js("""return [...document.querySelectorAll('[data-toast-type=danger]')]
        .map(t => t.textContent);"""), message="the danger toast")
    assert danger == ["Playlist not found"]
    app.wait_for(lambda: "Playlist not found" in app.log_text(), message="the error line")
    assert app.invoke("plugin:database|get_tracks", {"ids": [track_id]})[0]["id"] == track_id


# ---- folders dropped on the window ---------------------------------------------------------------------

def test_dropped_folders_join_the_library_and_the_rest_is_counted(folders, start_app, tmp_path, xinput):
    first, second = tmp_path / "First", tmp_path / "Second"
    make_audio(first / "a.mp3", 1.0, title="From first", artist="Band", album="One")
    make_audio(second / "b.mp3", 1.0, title="From second", artist="Band", album="Two")
    note = tmp_path / "note.txt"
    note.write_text("not music")
    app = _start(folders, start_app)
    ax, ay, aw, ah = shown(app)
    _ready(app)

    overlay = """return getComputedStyle([...document.querySelectorAll('div')]
        .find(d => d.textContent === 'Add music to the library').parentElement).opacity;"""
    source = subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, first.as_uri(), note.as_uri(), second.as_uri()])
    try:
        geometry = app.wait_for(lambda: window_geometry("e2e drag source", source.pid), message="the drag source")
        # dropped once the page shows its overlay: the window has taken the drag
        drag(xinput, geometry, (ax + aw // 2, ay + ah // 2), over=lambda: app.js(overlay) != "0")
        toasts = app.wait_for(lambda: (t := app.js("""return [...document.querySelectorAll('[data-toast-type]')]
            .map(e => [e.dataset.toastType, e.textContent]);""")) and len(t) >= 3 and t, message="the toasts")
    finally:
        source.kill()
    assert ["warning", "1 invalid item ignored"] in toasts
    assert ["success", "2 folders added to the library"] in toasts
    assert ["success", "2 track(s) were added to the library."] in toasts
    assert app.invoke("plugin:config|get_config")["library_folders"] == [str(first), str(second)]
    # the scan was followed by a refresh: the open library view lists the new tracks
    app.wait_for(lambda: sorted(app.js("""return [...document.querySelectorAll('[role=option][data-track-id]')]
        .map(r => r.children[1].textContent);""")) == ["From first", "From second"], message="the new rows")
    # the overlay is gone again after the drop
    app.wait_for(lambda: app.js(overlay) == "0", message="the overlay hidden")
