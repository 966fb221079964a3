#!/usr/bin/env python3
"""Interface speed of the library view with a large library, in the real program's web view.

Fills a fresh orvale.db with N generated tracks (written straight into the tracks table: the files do
not need to exist for listing), starts the program under WebKitWebDriver (tests/e2e/harness.py) and
measures in the page, with performance.now():

  - first rows: the library route is entered from another view of a freshly loaded page; from the
    `get_all_tracks` reply arriving in the page (the channel's promise resolving with the reply text)
    to the first row element in the DOM, and to the next painted frame;
  - search: one character appended to the header's search field (value set, `input` event dispatched,
    as typing does), several words typed a character at a time; until the page's DOM has changed
    (React's commit), and until the next painted frame;
  - sort: a press of a column header (`click()` on the button); until the rows in the DOM changed, and
    until the next painted frame.

"Next painted frame" is taken as the first task after the next requestAnimationFrame callback, so it
includes style, layout and paint of that frame and any wait for the frame itself.

usage (starts its own Xvfb and D-Bus when there is no display):
  python3 bench/ui/run.py [--tracks 100000] [--loads 5] [--binary build/src/main/orvale] [--json]
"""
from __future__ import annotations

import argparse
import json
import os
import random
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

ROWS = "[role=option][data-track-id]"
SEARCH_FIELD = 'input[aria-label="Search library"]'

# ---- the generated library -------------------------------------------------------------------------

SYLLABLES = ("ka lo mi ré su na to vé ri an el or ze ba du fi go hü ja ni mo pa qu sa té us vi wo xa yo "
             "lé mar tin son ber gen dal ström ah ow").split()
GENRES = ["Rock", "Pop", "Jazz", "Electronic", "Classical", "Hip-Hop", "Folk", "Metal", "Soul", "Blues",
          "Reggae", "Country", "Ambient", "Funk", "Punk", "Disco", "House", "Techno", "Latin", "Gospel"]


def _word(rng: random.Random) -> str:
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 3))).capitalize()


def _phrase(rng: random.Random, low: int, high: int) -> str:
    return " ".join(_word(rng) for _ in range(rng.randint(low, high)))


def generate_tracks(count: int, seed: int = 12):
    """Rows for the tracks table: albums of 10 tracks by about 4,000 artists, some featured guests."""
    rng = random.Random(seed)
    artists = [_phrase(rng, 1, 2) for _ in range(4000)]
    rows = []
    album_count = (count + 9) // 10
    for a in range(album_count):
        album_artist = rng.choice(artists)
        album = _phrase(rng, 1, 3)
        genres = rng.sample(GENRES, rng.randint(1, 2))
        year = rng.randint(1955, 2026) if rng.random() < 0.9 else None
        compilation = rng.random() < 0.03
        disk_of = 2 if rng.random() < 0.1 else 1
        for n in range(10):
            if len(rows) == count:
                break
            track_artists = [album_artist] + ([rng.choice(artists)] if rng.random() < 0.1 else [])
            if compilation:
                track_artists = [rng.choice(artists)]
            disk_no = 1 + n // 5 if disk_of == 2 else (1 if rng.random() < 0.7 else None)
            title = _phrase(rng, 1, 4)
            rows.append((
                str(uuid.UUID(int=rng.getrandbits(128), version=4)),
                f"/home/user/Music/{album_artist}/{album}/{n + 1:02} {title}.flac",
                title, album, json.dumps(track_artists, ensure_ascii=False), json.dumps(genres),
                year, rng.randint(60, 600), n + 1, 10, disk_no, disk_of,
                "Various Artists" if compilation else album_artist, int(compilation),
            ))
    return rows


def fill_database(db: Path, rows) -> None:
    con = sqlite3.connect(db)
    try:
        con.execute("DELETE FROM tracks")
        con.executemany(
            "INSERT INTO tracks (id, path, title, album, artists, genres, year, duration, track_no, track_of,"
            " disk_no, disk_of, album_artist, is_compilation) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
        con.commit()
    finally:
        con.close()


# ---- page-side measurements ------------------------------------------------------------------------

# The first task after the next frame: rAF callbacks run before style, layout and paint of a frame;
# a message posted from there is handled once that frame is done.
AFTER_FRAME_JS = """
function afterFrame(callback) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => callback(performance.now());
    channel.port2.postMessage(0);
  });
}
"""

FIRST_ROWS_JS = AFTER_FRAME_JS + """
const ROWS = arguments[0];
const marks = {};
const handler = window.webkit.messageHandlers.orvale;
const original = handler.postMessage;
handler.postMessage = function (message) {
  const reply = original.call(this, message);
  if (typeof message === 'string' && message.includes('"plugin:database|get_all_tracks"')) {
    marks.send = performance.now();
    reply.then((text) => {
      marks.reply = performance.now();
      marks.bytes = typeof text === 'string' ? text.length : -1;
    });
  }
  return reply;
};
if (handler.postMessage === original) { done({error: 'the channel cannot be watched'}); return; }
const observer = new MutationObserver(() => {
  if (marks.row !== undefined || !document.querySelector(ROWS)) return;
  marks.row = performance.now();
  observer.disconnect();
  afterFrame((t) => {
    marks.frame = t;
    handler.postMessage = original;
    done(marks);
  });
});
observer.observe(document.body, {subtree: true, childList: true});
marks.navigate = performance.now();
location.hash = '#/library';
"""

# The DOM change is the end of React's commit: when the commit ran inside the dispatch (a discrete
# event), the observer already holds records right after it; otherwise the observer's callback marks it.
KEYSTROKE_JS = AFTER_FRAME_JS + """
const [selector, char, rowsSelector] = arguments;
const input = document.querySelector(selector);
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
let changed = null;
const observer = new MutationObserver(() => { if (changed === null) changed = performance.now(); });
observer.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
const start = performance.now();
setValue.call(input, input.value + char);
input.dispatchEvent(new Event('input', {bubbles: true}));
const returned = performance.now();
if (observer.takeRecords().length > 0) changed = returned;
afterFrame((frame) => {
  observer.disconnect();
  done({dom: changed === null ? null : changed - start, frame: frame - start, sync: returned - start,
        rows: document.querySelectorAll(rowsSelector).length, value: input.value});
});
"""

CLEAR_JS = """
const input = document.querySelector(arguments[0]);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
input.dispatchEvent(new Event('input', {bubbles: true}));
return input.value;
"""

SORT_JS = AFTER_FRAME_JS + """
const [title, rowsSelector] = arguments;
const button = [...document.querySelectorAll('[role=group] button')].find((b) => b.textContent.trim() === title);
const list = document.querySelector('[role=listbox]');
const firstBefore = document.querySelector(rowsSelector).dataset.trackId;
let changed = null;
let finished = false;
const finish = () => {
  if (finished) return;
  finished = true;
  afterFrame((frame) => {
    observer.disconnect();
    done({dom: changed === null ? null : changed - start, frame: frame - start,
          changedFirst: document.querySelector(rowsSelector).dataset.trackId !== firstBefore});
  });
};
const observer = new MutationObserver(() => {
  if (changed === null) changed = performance.now();
  finish();
});
observer.observe(list, {subtree: true, childList: true, characterData: true, attributes: true});
const start = performance.now();
button.click();
if (observer.takeRecords().length > 0) { changed = performance.now(); finish(); }
setTimeout(finish, 5000);
"""


# ---- the run ---------------------------------------------------------------------------------------

def _load_settings_page(app) -> None:
    """A freshly loaded page on a view that does not list tracks (the query cache starts empty)."""
    app.open_page("/#/settings/about")
    app.reload()
    app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0]) && !window.__benchLoaded",
                                SEARCH_FIELD), timeout=30, message="the settings view")
    app.js("window.__benchLoaded = true;")
    time.sleep(0.5)


def _stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return {"median": None, "min": None, "max": None, "n": 0}
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def library_of(root: Path, tracks: int, database_timeout: float):
    """Private folders under `root` whose orvale.db holds `tracks` generated tracks: a first start creates
    the database and its tables (within `database_timeout` seconds), then the tracks go straight in."""
    from harness import App, Folders, database_ready

    folders = Folders.make(root)
    folders.write_config('language = "en"\nlibrary_autorefresh = false\nauto_update_checker = false\n'
                         'library_sort_by = "Artist"\nlibrary_sort_order = "Asc"\n'
                         'default_view = "Library"\n')
    app = App.start(folders)
    try:
        app.open_page("/#/settings/about")
        app.wait_for(lambda: database_ready(app), timeout=database_timeout, message="the database")
    finally:
        app.stop()
    t = time.monotonic()
    fill_database(folders.storage / "orvale.db", generate_tracks(tracks))
    print(f"{tracks} tracks written in {time.monotonic() - t:.1f} s", file=sys.stderr)
    return folders


def run(args) -> dict:
    from harness import App, database_ready

    results: dict = {"tracks": args.tracks}
    with tempfile.TemporaryDirectory(prefix="orvale-bench-ui-", ignore_cleanup_errors=True) as tmp:
        folders = library_of(Path(tmp), args.tracks, database_timeout=30)

        app = App.start(folders)
        try:
            app.open_page("/#/settings/about")
            app.wait_for(lambda: database_ready(app), timeout=30, message="the database")

            # first rows, on freshly loaded pages
            loads = []
            for i in range(args.loads):
                _load_settings_page(app)
                marks = app.js_async(FIRST_ROWS_JS, ROWS, timeout=120)
                if "error" in marks:
                    raise RuntimeError(marks["error"])
                loads.append(marks)
                print(f"load {i + 1}: send→reply {marks['reply'] - marks['send']:.0f} ms, "
                      f"reply→first row {marks['row'] - marks['reply']:.0f} ms, "
                      f"reply→frame {marks['frame'] - marks['reply']:.0f} ms", file=sys.stderr)
            results["reply_bytes"] = loads[-1]["bytes"]
            results["first_rows"] = {
                "send_to_reply": _stats([m["reply"] - m["send"] for m in loads]),
                "reply_to_row": _stats([m["row"] - m["reply"] for m in loads]),
                "reply_to_frame": _stats([m["frame"] - m["reply"] for m in loads]),
                "navigate_to_frame": _stats([m["frame"] - m["navigate"] for m in loads]),
            }
            app.wait_for(lambda: app.js("return document.querySelectorAll(arguments[0]).length", ROWS) > 0,
                         message="the library rows")
            time.sleep(1)

            # search: words typed a character at a time; the field cleared between words
            rng = random.Random(7)
            sample = generate_tracks(min(args.tracks, 2000))
            words = [rng.choice(sample)[2].split()[0].lower()[:5] for _ in range(3)]
            words += [json.loads(rng.choice(sample)[4])[0].lower()[:6] for _ in range(2)]
            keys = []
            for word in words:
                for char in word:
                    k = app.js_async(KEYSTROKE_JS, SEARCH_FIELD, char, ROWS)
                    k["word"] = word
                    keys.append(k)
                    time.sleep(0.15)
                app.js(CLEAR_JS, SEARCH_FIELD)
                time.sleep(0.5)
            for k in keys:
                print(f"search {k['value']!r:10}: dom {k['dom'] if k['dom'] is None else round(k['dom'], 1)} ms, "
                      f"frame {k['frame']:.1f} ms, {k['rows']} rows shown", file=sys.stderr)
            results["search_words"] = words
            results["search"] = {"dom": _stats([k["dom"] for k in keys]), "frame": _stats([k["frame"] for k in keys]),
                                 "in_dispatch": sum(1 for k in keys if k["dom"] is not None and k["dom"] <= k["sync"])}

            # sort: header presses, each changing the order
            presses = ["Title", "Title", "Duration", "Album", "Genre", "Artist", "Artist"] * 2
            sorts = []
            for title in presses:
                s = app.js_async(SORT_JS, title, ROWS)
                s["column"] = title
                sorts.append(s)
                print(f"sort {title:9}: dom {s['dom'] if s['dom'] is None else round(s['dom'], 1)} ms, "
                      f"frame {s['frame']:.1f} ms, first row changed {s['changedFirst']}", file=sys.stderr)
                time.sleep(0.5)
            results["sort"] = {"dom": _stats([s["dom"] for s in sorts]), "frame": _stats([s["frame"] for s in sorts])}
        finally:
            app.stop()
    return results


def report(results: dict) -> str:
    def fmt(s):
        if s["median"] is None:
            return "–"
        return f"{s['median']:.1f} ms (min {s['min']:.1f}, max {s['max']:.1f}, n={s['n']})"

    fr, se, so = results["first_rows"], results["search"], results["sort"]
    lines = [
        f"{results['tracks']} tracks, get_all_tracks reply {results['reply_bytes'] / 1e6:.1f} M characters",
        f"first rows   send → reply            {fmt(fr['send_to_reply'])}",
        f"             reply → first row       {fmt(fr['reply_to_row'])}   goal ≤ 1000 ms",
        f"             reply → painted frame   {fmt(fr['reply_to_frame'])}",
        f"             route change → frame    {fmt(fr['navigate_to_frame'])}",
        f"search key   → DOM changed           {fmt(se['dom'])}   goal ≤ 16 ms median",
        f"             → painted frame         {fmt(se['frame'])}",
        f"sort press   → rows changed          {fmt(so['dom'])}   goal ≤ 50 ms median",
        f"             → painted frame         {fmt(so['frame'])}",
    ]
    return "\n".join(lines)


def prepare(binary_arg: str, script: str) -> bool:
    """Gives the bench a display and the program to run: without a display, runs `script` again under
    a virtual display and a private D-Bus, as the end-to-end tests have (does not return then). False,
    with the reason on stderr, when that cannot be done or the program is missing."""
    if not os.environ.get("DISPLAY"):
        xvfb = shutil.which("xvfb-run")
        if not xvfb:
            print("no display and no xvfb-run", file=sys.stderr)
            return False
        os.execv(xvfb, [xvfb, "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
                        sys.executable, str(Path(script).resolve()), *sys.argv[1:]])
    binary = str(Path(binary_arg).resolve())
    if not Path(binary).exists():
        print(f"no program at {binary}: build first (scripts/build.sh)", file=sys.stderr)
        return False
    os.environ["ORVALE_BINARY"] = binary
    os.environ.setdefault("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:max")
    return True


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tracks", type=int, default=100_000)
    parser.add_argument("--loads", type=int, default=5, help="freshly loaded pages for the first-rows time")
    parser.add_argument("--binary", default=os.environ.get("ORVALE_BINARY", str(ROOT / "build" / "src" / "main" / "orvale")))
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    args = parser.parse_args()

    if not prepare(args.binary, __file__):
        return 2

    results = run(args)
    print(json.dumps(results, indent=2) if args.json else report(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
