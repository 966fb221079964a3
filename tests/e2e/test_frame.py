"""The application frame in the real program: footer navigation, library status during and after a
scan, both themes with the accent colour, and the not-found and error views. Screenshots of the frame
in both themes are kept under test-artifacts/."""
import base64
import json

import pytest

from harness import ROOT, make_audio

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
    return app.url().split("#", 1)[1] if "#" in app.url() else ""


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
