"""The shell's own journeys: page origin, injected globals, commands and their refusals, events, the
start page and the window's visibility."""
import json
import os
import sqlite3
import urllib.error
import urllib.request

import pytest

from harness import CommandError, database_ready, make_audio, viewable_windows


def test_page_loads_from_the_page_origin_with_the_injected_globals(app):
    app.open_page()
    assert app.url().startswith("orvale://localhost/")
    g = app.js("""return {
        config: window.__PELLORY_INITIAL_CONFIG,
        keys: Object.keys(window.__PELLORY_INITIAL_CONFIG),
        platform: window.__PELLORY_PLATFORM,
        queue: window.__PELLORY_INITIAL_QUEUE,
        hasStream: '__PELLORY_STREAM_SERVER_URL' in window,
        assetBase: window.__ORVALE__ && window.__ORVALE__.assetBase,
    };""")
    assert g["platform"] == "linux"
    assert g["queue"] is None
    assert g["hasStream"] is False
    assert g["keys"][:3] == ["language", "theme", "ui_accent_color"]
    assert len(g["keys"]) == 21
    assert isinstance(g["assetBase"], str)


def test_own_and_shell_commands_round_trip(app):
    app.open_page()
    config = app.invoke("plugin:config|get_config")
    assert config["default_view"] == "Library"
    assert app.invoke("plugin:app|version") == "1.0.0"
    assert app.invoke("plugin:app|name") == "Orvale"
    assert app.invoke("plugin:config|get_storage_dir") == str(app.folders.storage)


def test_refusals_carry_the_shell_texts(app):
    app.open_page()
    with pytest.raises(CommandError) as refused:
        app.invoke("plugin:database|get_track", {"id": "x"})
    assert refused.value.args[0] == "Command plugin:database|get_track not allowed by ACL"
    with pytest.raises(CommandError) as printing:
        app.invoke("plugin:webview|print")
    assert printing.value.args[0] == "Command plugin:webview|print not allowed by ACL"
    with pytest.raises(CommandError) as missing:
        app.invoke("plugin:default-view|set", {})
    assert missing.value.args[0] == (
        "invalid args `defaultView` for command `set`: command set missing required key defaultView")


def test_an_emitted_event_reaches_every_listener_of_the_page(app):
    app.open_page()
    app.listen("Ping")
    app.listen("Ping")
    app.invoke("plugin:event|emit", {"event": "Ping", "payload": {"n": 1}})
    got = app.wait_for(lambda: len(app.events("Ping")) >= 2 and app.events("Ping"), message="two deliveries")
    assert [e["payload"] for e in got] == [{"n": 1}, {"n": 1}]
    assert all(e["event"] == "Ping" for e in got)


def test_scan_progress_reaches_the_page(app, tmp_path):
    music = tmp_path / "music"
    for i in range(3):
        make_audio(music / f"t{i}.mp3", 0.5, title=f"Track {i}", artist="Band", album="Album")
    app.open_page()
    app.wait_for(lambda: database_ready(app), message="the database")
    app.listen("LibraryScanProgress")
    result = app.invoke("plugin:database|scan_library", {"importPaths": [str(music)], "refresh": False})
    assert result["track_count"] == 3
    progress = app.wait_for(lambda: app.events("LibraryScanProgress"), message="scan progress")
    assert progress[-1]["payload"]["total"] == 3
    assert len(app.invoke("plugin:database|get_all_tracks")) == 3


def test_a_file_and_a_link_to_it_are_stored_and_counted_once(app, tmp_path):
    """The page's result toasts show track_count: a rescan that adds nothing must answer 0."""
    music = tmp_path / "music"
    make_audio(music / "a.mp3", 0.5, title="A")
    os.symlink(music / "a.mp3", music / "link.mp3")
    app.open_page()
    app.wait_for(lambda: database_ready(app), message="the database")
    args = {"importPaths": [str(music)], "refresh": False}
    assert app.invoke("plugin:database|scan_library", args)["track_count"] == 1
    for _ in range(2):
        again = app.invoke("plugin:database|scan_library", args)
        assert (again["track_count"], again["track_failures"]) == (0, 0)
    assert len(app.invoke("plugin:database|get_all_tracks")) == 1


def _status_of(url: str, headers: dict) -> int:
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as response:
            return response.status
    except urllib.error.HTTPError as e:
        return e.code


def _write_tracks(folders, count: int, path, title) -> None:
    """`count` tracks written into the library's database by another program (the program reads the
    library again), with the path and title given for each number."""
    con = sqlite3.connect(folders.storage / "orvale.db")
    with con:
        con.executemany(
            "INSERT INTO tracks (id, path, title, album, artists, genres, duration, album_artist, is_compilation)"
            " VALUES (?,?,?,?,?,?,?,?,0)",
            [(f"00000000-0000-4000-8000-{i:012}", path(i), title(i), "Album", json.dumps(["Band"]),
              json.dumps(["Rock"]), 200, "Band") for i in range(count)])
    con.close()


def test_a_large_answer_is_fetched_from_the_loopback_origin_once_per_reply(app, folders):
    app.open_page("/#/settings/about")
    app.wait_for(lambda: database_ready(app), message="the database")
    # about 600 KB of JSON
    _write_tracks(folders, 2000, lambda i: f"/music/Band/Album/{i:04} Song.flac", lambda i: f"Song {i}")
    base = app.js("return window.__ORVALE__.assetBase")
    url = app.js_async("""window.webkit.messageHandlers.orvale.postMessage(JSON.stringify(
        {cmd: 'plugin:database|get_all_tracks', args: {}})).then((text) => done(JSON.parse(text).body));""")
    assert url.startswith(base + "/__reply/"), url
    # another origin, or a request that names none, is refused without using the answer up
    assert _status_of(url, {"Origin": "http://example.com"}) == 403
    assert _status_of(url, {}) == 403
    fetched = app.js_async("""fetch(arguments[0]).then(async (r) => {
        const json = await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).json();
        done({type: r.headers.get('content-type'), count: json.length});
      }).catch((e) => done(String(e)));""", url)
    assert fetched == {"type": "application/gzip", "count": 2000}
    assert _status_of(url, {"Origin": "orvale://localhost"}) == 404  # served once: one reply named it
    # calls that share the kept text are named one address, which serves each of them: the used-up
    # address again, while the text is unchanged (the page still holds what it parsed from it)
    urls = app.js_async("""const post = () => window.webkit.messageHandlers.orvale.postMessage(JSON.stringify(
        {cmd: 'plugin:database|get_all_tracks', args: {}})).then((text) => JSON.parse(text).body);
      Promise.all([post(), post()]).then(done);""")
    assert urls[0] == urls[1] == url, urls
    assert [_status_of(urls[0], {"Origin": "orvale://localhost"}) for _ in range(3)] == [200, 200, 404]
    # the bridge's invoke fetches and parses it once for every call waiting on it (its fetch is held
    # here until all three replies are in, so they all meet it)
    shared = app.js_async("""
      const handler = window.webkit.messageHandlers.orvale;
      const post = handler.postMessage, realFetch = window.fetch;
      let replies = 0, fetches = 0, allIn;
      const allReplied = new Promise((resolve) => (allIn = resolve));
      handler.postMessage = function (message) {
        return post.call(this, message).then((text) => { if (++replies === 3) allIn(); return text; });
      };
      window.fetch = (...args) => { fetches++; return allReplied.then(() => realFetch(...args)); };
      Promise.all([1, 2, 3].map(() => window.__ORVALE__.invoke('plugin:database|get_all_tracks')))
        .then((values) => done({count: values[0].length, same: values.every((v) => v === values[0]), fetches}),
              (e) => done(String(e)))
        .finally(() => { handler.postMessage = post; window.fetch = realFetch; });""")
    assert shared == {"count": 2000, "same": True, "fetches": 1}
    # the interface's own call takes the same way
    assert len(app.invoke("plugin:database|get_all_tracks")) == 2000
    app.open_page("/#/library")
    app.wait_for(lambda: app.js("return document.querySelectorAll('[role=option][data-track-id]').length > 0"),
                 timeout=60, message="the library's rows")


def test_a_long_library_comes_in_parts_joined_in_order(folders, start_app):
    folders.write_config('language = "en"\n')
    app = start_app()
    app.open_page("/#/settings/about")
    app.wait_for(lambda: database_ready(app), message="the database")
    # about 3 MB of JSON: a part per MiB; commas, brackets and quotes in the texts
    _write_tracks(folders, 9000, lambda i: f"/music/Band, \"the\" [{i % 7}]/Album/{i:05} Song.flac",
                  lambda i: f"Song, {{{i}}} \"x\"")
    envelope = app.js_async("""window.webkit.messageHandlers.orvale.postMessage(JSON.stringify(
        {cmd: 'plugin:database|get_all_tracks', args: {}})).then((text) => done(JSON.parse(text)));""")
    assert envelope["parts"] >= 2, envelope
    url, parts = envelope["body"], envelope["parts"]
    assert _status_of(url, {"Origin": "orvale://localhost"}) == 404  # only its parts are served
    ids = app.js_async("""const [url, parts] = arguments;
      Promise.all(Array.from({length: parts}, (_, i) => fetch(url + '/' + i).then(async (r) => {
        if (r.headers.get('content-type') !== 'application/gzip') throw r.status;
        return new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).json();
      }))).then((arrays) => done(arrays.map((a) => a.map((t) => t.id))), (e) => done(String(e)));""", url, parts)
    assert all(len(part) > 0 for part in ids), [len(part) for part in ids]
    joined = [i for part in ids for i in part]
    assert sorted(joined) == sorted(f"00000000-0000-4000-8000-{i:012}" for i in range(9000))
    assert [_status_of(f"{url}/{i}", {"Origin": "orvale://localhost"}) for i in range(parts)] == [404] * parts
    # the bridge's invoke joins the parts in the same order, every path and title whole
    tracks = app.invoke("plugin:database|get_all_tracks")
    assert [t["id"] for t in tracks] == joined
    assert {t["title"] for t in tracks} == {f"Song, {{{i}}} \"x\"" for i in range(9000)}
    # and so does the page's own (its workers read the parts): a search finds tracks of the first part
    # and of the last
    app.js("performance.clearResourceTimings()")
    app.open_page("/#/library")
    rows = "[role=option][data-track-id]"
    app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length > 0", rows),
                 timeout=60, message="the library's rows")
    # read by the page's workers: none of its parts was fetched by the page itself (a worker's fetches
    # are in the worker's own timeline)
    assert app.js("""return performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/__reply/')).map((e) => e.name)""") == []
    for i in (0, 8999):
        app.js("""const field = document.querySelector('input[aria-label="Search library"]');
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
            field.dispatchEvent(new Event('input', {bubbles: true}));""", f"{{{i}}}")
        app.wait_for(lambda: app.js("return [...document.querySelectorAll(arguments[0])].map((r) => r.dataset.trackId)",
                                    rows) == [f"00000000-0000-4000-8000-{i:012}"], message=f"the search for track {i}")


@pytest.mark.parametrize("view,route", [(None, "#/library"), ("Artists", "#/artists"), ("Playlists", "#/playlists")])
def test_the_start_page_follows_default_view(folders, start_app, view, route):
    if view:
        folders.write_config(f'default_view = "{view}"\n')
    app = start_app()
    app.open_page()
    assert app.wait_for(lambda: app.url().endswith(route) and app.url(), message=route)
    assert f"Navigating to '{route[1:]}'" in app.log_file()


def test_a_reload_keeps_the_start_up_globals(app):
    app.open_page()
    config = app.invoke("plugin:config|get_config")
    started_with = config["language"]
    config["language"] = "fr" if started_with != "fr" else "en"
    app.invoke("plugin:config|set_config", {"config": config})
    app.reload()
    assert app.js("return window.__PELLORY_INITIAL_CONFIG.language") == started_with
    assert app.invoke("plugin:config|get_config")["language"] == config["language"]


def test_the_window_stays_hidden_until_show_window(app):
    assert viewable_windows("Orvale", app.pid) == 0
    app.open_page()
    app.invoke("plugin:app-menu|show_window")
    assert app.wait_for(lambda: viewable_windows("Orvale", app.pid) >= 1, message="a visible window")
    assert app.invoke("plugin:window|is_visible") is True


def test_log_lines_reach_the_file_and_the_page(app):
    app.open_page()
    app.listen("log://log")
    app.invoke("plugin:log|log", {"level": 4, "message": "from the page"})
    lines = app.wait_for(lambda: [e for e in app.events("log://log") if "from the page" in e["payload"]["message"]],
                         message="the page's own log line")
    assert lines[0]["payload"]["level"] == 4
    assert "\x1b[33mWARN\x1b[0m][webview] from the page" in lines[0]["payload"]["message"]
    assert lines[0]["payload"]["message"] + "\n" in app.log_file()


def test_the_page_is_served_with_its_policy_and_the_policy_is_enforced(app):
    app.open_page()
    policy = app.js_async("fetch('/index.html').then(r => done(r.headers.get('content-security-policy')));")
    directives = {d.strip().split(" ", 1)[0]: d.strip() for d in policy.split(";")}
    assert directives["script-src"].startswith("script-src 'self' 'sha256-")
    assert directives["object-src"] == "object-src 'self'"
    assert "http://127.0.0.1:*" in directives["media-src"]
    # a picture from a remote origin and an inline script are blocked, a data URL picture is not
    blocked = app.js_async("""
        const seen = [];
        document.addEventListener('securitypolicyviolation', e => seen.push(e.violatedDirective));
        const remote = document.createElement('img'); remote.src = 'https://example.org/x.png';
        const data = document.createElement('img');
        data.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
        const script = document.createElement('script'); script.textContent = 'window.__inlineRan = true;';
        document.body.append(remote, data, script);
        data.onload = () => setTimeout(() => done({seen, inline: !!window.__inlineRan, data: data.naturalWidth}), 300);""")
    assert "img-src" in blocked["seen"] and "script-src" in " ".join(blocked["seen"])
    assert blocked["inline"] is False
    assert blocked["data"] == 1
