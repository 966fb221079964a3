"""The native menu's page actions in the real program: Reload loads the page again on the route it shows,
without the start page's redirect. The item is reached through its accelerator while the bar is shown
(real X input, as in test_facilities)."""
import time

from test_facilities import X, shown  # noqa: F401  (the X input helper and the shown-window wait)


def test_reload_loads_the_page_again_on_its_route(app):
    xinput = X()
    try:
        ax, ay, aw, ah = shown(app)
        app.wait_for(lambda: app.url().endswith("#/library"), message="the start page")
        app.invoke("plugin:app-menu|show")
        app.js("location.hash = '#/playlists';")
        app.wait_for(lambda: app.url().endswith("#/playlists"), message="the playlists view")
        app.js("window.__beforeReload = true;")
        navigations = app.log_file().count("Navigating to '")

        xinput.move(ax + aw // 2, ay + ah // 2)
        time.sleep(0.3)
        xinput.keys("Control_L", "r")
        # a new document: the marker is gone, the route stays, and the start page did not redirect it
        app.wait_for(lambda: app.js("return window.__beforeReload === undefined;"), message="a new document")
        app.wait_for(lambda: app.js("return document.readyState") == "complete", message="the page loaded")
        time.sleep(0.5)
        assert app.url().endswith("#/playlists")
        assert app.log_file().count("Navigating to '") == navigations
        assert app.js("return window.__PELLORY_INITIAL_CONFIG.default_view") == "Library"
    finally:
        xinput.close()
