"""Links clicked in the page, in the real program: the window never opens a second window or leaves its
own origin; a link that asks for a new window, or is clicked with Ctrl or Shift, opens in the system's
default application when it is a web, mail or phone address; the menu's "Report an issue" opens the
maker's site the same way. The default application here is a fake
browser registered through the test's own XDG folders, which writes down what it was given."""
import time

import pytest

from test_facilities import shown

ANCHOR_ELEMENT = """
    const a = document.createElement('a');
    a.id = 'e2e-link'; a.href = arguments[0]; a.textContent = 'link';
    if (arguments[1]) a.target = '_blank';
    a.style.cssText = 'position:fixed;left:200px;top:200px;z-index:99999;padding:20px;background:#fff;font-size:20px';
    document.getElementById('e2e-link')?.remove();
    document.body.appendChild(a);
    const r = a.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""


@pytest.fixture
def browser(folders):
    """A fake default browser for http, https and mailto; gives the file it writes each address to."""
    opened = folders.root / "opened.txt"
    script = folders.root / "fake-browser.sh"
    script.write_text(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
    script.chmod(0o755)
    apps = folders.data / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
    (apps / "fake-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Fake browser\n"
        f"Exec={script} %u\nMimeType={';'.join(kinds)};\n")
    (folders.config / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{k}=fake-browser.desktop\n" for k in kinds))
    return opened


def _click(app, x, y, modifier=None):
    actions = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pause", "duration": 0},
        {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
        {"type": "pause", "duration": 0}]}]
    if modifier:
        actions.append({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": modifier}, {"type": "pause", "duration": 0},
            {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0},
            {"type": "keyUp", "value": modifier}]})
    app.driver.cmd("POST", "/actions", {"actions": actions})
    app.driver.cmd("DELETE", "/actions")


def _opened(path):
    return path.read_text().split() if path.exists() else []


CTRL, SHIFT = "\ue009", "\ue008"


def test_new_window_and_modified_clicks_open_outside_only_for_web_mail_and_phone(app, browser):
    app.open_page()
    app.wait_for(lambda: app.url().endswith("#/library"), message="the start page")
    page = app.url()

    x, y = app.js(ANCHOR_ELEMENT, "https://example.org/new-window", True)
    _click(app, x, y)
    app.wait_for(lambda: _opened(browser) == ["https://example.org/new-window"], message="the new-window link")

    for modifier, url in ((CTRL, "https://example.org/ctrl"), (SHIFT, "mailto:someone@example.org")):
        x, y = app.js(ANCHOR_ELEMENT, url, False)
        _click(app, x, y, modifier)
        app.wait_for(lambda: _opened(browser)[-1:] == [url], message=f"the link clicked with {modifier!r}")

    # a plain click does not leave the page, and other schemes never open
    for url, blank in (("https://example.org/plain", False), ("ftp://example.org/file", True),
                       ("file:///etc/hostname", True)):
        x, y = app.js(ANCHOR_ELEMENT, url, blank)
        _click(app, x, y)
    time.sleep(1.0)
    assert _opened(browser) == ["https://example.org/new-window", "https://example.org/ctrl",
                                "mailto:someone@example.org"]
    assert app.url() == page
    assert app.driver.cmd("GET", "/window/handles") == [app.driver.cmd("GET", "/window")]


def _open_menus(app):
    """The ids of the program's popup windows on the screen (its open menus)."""
    return {w.id for w in app.windows() if w.name != "Orvale"
            and w.geometry[0] + w.geometry[2] > 0 and w.geometry[1] + w.geometry[3] > 0}


def test_report_an_issue_opens_the_makers_site_in_the_default_browser(app, browser, xinput):
    window = shown(app)
    app.invoke("plugin:app-menu|show")
    xinput.point_into(window)
    # through the bar by keyboard: F10 opens the first menu, Left wraps to Help, Up to its last item. A key
    # goes to the open menu only once the menu has taken the keyboard, so each menu is waited for.
    before = _open_menus(app)
    xinput.keys("F10")
    first = app.wait_for(lambda: _open_menus(app) - before, message="the first menu open")
    xinput.keys("Left")
    app.wait_for(lambda: (menus := _open_menus(app) - before) and menus != first, message="the Help menu open")
    xinput.keys("Up")
    xinput.keys("Return")
    opened = app.wait_for(lambda: _opened(browser), message="the maker's site opened")
    assert opened == ["https://orvale.app"]
    assert app.js("return 1") == 1  # the program keeps running
