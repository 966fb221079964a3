#!/usr/bin/env python3
"""The library at full speed: page open → first rows of 100,000 tracks, beside `sqlite3 -json`.

Fills a fresh orvale.db with N generated tracks (bench/ui/run.py's generator), starts the real program
under WebKitWebDriver (tests/e2e/harness.py) and, in several rounds, in turn:

  - dumps the table with `sqlite3 -json orvale.db 'SELECT * FROM tracks' > /dev/null` (wall time);
  - loads the page afresh at /library and takes, in the page, the time from the navigation's start
    (performance.now() is counted from it) to the first row element in the DOM and to the next painted
    frame. Two kinds of round: "ready" (nothing was written since the last read) and "after a write"
    (one track is updated through `update_track` just before the page loads, so the library must be read
    from the database again while the page opens).

Then, once:

  - main-thread stall: while the page calls `get_all_tracks` (the bridge's own `invoke`, the result
    dropped), a thread asks the driver for the window's size over and over; that answer comes from the
    program's main thread, so the longest gap between answers is the longest time that thread was held;
  - 100 parallel calls: the page starts 100 `get_all_tracks` calls at once (results dropped as they
    come) and counts the bodies fetched meanwhile (the page's resource timing); the summed resident
    memory of the program and its WebKit processes is sampled every 50 ms and its peak reported with
    the time until the last call answered.

The ratio reported is the median first-rows time over the median `sqlite3 -json` time of the same run.

usage (starts its own Xvfb and D-Bus when there is no display):
  python3 bench/ui/first_rows.py [--tracks 100000] [--rounds 5] [--binary build/src/main/orvale] [--json]
         [--skip-parallel]
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

ROWS = "[role=option][data-track-id]"

# Installed once the reloaded page's load event has fired (the library is not shown by then: its rows
# need the data). Resolves with the times of the first row and of the next painted frame.
WATCH_ROWS_JS = """
const ROWS = arguments[0];
function afterFrame(callback) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => callback(performance.now());
    channel.port2.postMessage(0);
  });
}
const pageMarks = () => performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]);
const finish = (row, early) => afterFrame((frame) => done({row, frame, early, marks: pageMarks()}));
if (document.querySelector(ROWS)) { finish(performance.now(), true); return; }
const observer = new MutationObserver(() => {
  if (!document.querySelector(ROWS)) return;
  const row = performance.now();
  observer.disconnect();
  finish(row, false);
});
observer.observe(document.documentElement, {subtree: true, childList: true});
"""

CALL_ONCE_JS = """
const start = performance.now();
window.__ORVALE__.invoke('plugin:database|get_all_tracks')
  .then((v) => done({count: v.length, ms: performance.now() - start}), (e) => done({error: String(e)}));
"""

PARALLEL_JS = """
const n = arguments[0];
performance.setResourceTimingBufferSize(100000);
const bodies = () => performance.getEntriesByType('resource').filter((e) => e.name.includes('/__reply/')).length;
const before = bodies();
const start = performance.now();
let answered = 0, failed = 0, count = -1;
for (let i = 0; i < n; i++) {
  window.__ORVALE__.invoke('plugin:database|get_all_tracks').then((v) => { count = v.length; }, () => { failed++; })
    .finally(() => {
      if (++answered === n) done({ms: performance.now() - start, failed, count, bodies_fetched: bodies() - before});
    });
}
"""


# The trace of one load of the library (entered from another view of a fresh page, so the channel can
# be watched): the call sent, its reply arrived, its value's text in the page (for a value sent as a
# body: fetched, and inflated when it came compressed; the page's JSON.parse of a large text is the
# mark; of a value in parts, the first part's), the parses done (their time summed), the first row;
# and, separately, the JSON parse of the same text.
TRACE_JS = """
const ROWS = arguments[0];
const marks = {};
const handler = window.webkit.messageHandlers.orvale;
const post = handler.postMessage;
const parse = JSON.parse;
handler.postMessage = function (message) {
  const reply = post.call(this, message);
  if (typeof message === 'string' && message.includes('"plugin:database|get_all_tracks"')) {
    marks.send = marks.send ?? performance.now();
    reply.then(() => { marks.reply = marks.reply ?? performance.now(); });
  }
  return reply;
};
JSON.parse = function (text, ...rest) {
  if (typeof text !== 'string' || text.length < 1000000 || marks.row !== undefined) return parse.call(this, text, ...rest);
  const start = performance.now();
  marks.body = marks.body ?? start;
  const value = parse.call(this, text, ...rest);
  marks.parsed = performance.now();
  marks.parsing = (marks.parsing ?? 0) + marks.parsed - start;
  return value;
};
const observer = new MutationObserver(() => {
  if (marks.row !== undefined || !document.querySelector(ROWS)) return;
  marks.row = performance.now();
  observer.disconnect();
  handler.postMessage = post;
  JSON.parse = parse;
  done(marks);
});
observer.observe(document.body, {subtree: true, childList: true});
marks.navigate = performance.now();
location.hash = '#/library';
"""

PARSE_JS = """
const handler = window.webkit.messageHandlers.orvale;
const read = async (url) => {
  const response = await fetch(url);
  return response.headers.get('content-type') === 'application/gzip'
    ? await new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text()
    : await response.text();
};
handler.postMessage(JSON.stringify({cmd: 'plugin:database|get_all_tracks', args: {}})).then(async (text) => {
  const envelope = JSON.parse(text);
  let bodies = null;
  if (typeof envelope.body === 'string') {
    const urls = envelope.parts > 1
      ? Array.from({length: envelope.parts}, (_, i) => envelope.body + '/' + i) : [envelope.body];
    bodies = await Promise.all(urls.map(read));
  }
  const t0 = performance.now();
  const value = bodies === null ? JSON.parse(text).value : [].concat(...bodies.map((b) => JSON.parse(b)));
  done({parse: performance.now() - t0, count: value.length,
        chars: bodies === null ? text.length : bodies.reduce((n, b) => n + b.length, 0)});
}).catch((e) => done({error: String(e)}));
"""


def trace_loads(app, loads: int) -> dict:
    out = []
    for i in range(loads):
        app.open_page(f"/index.html?trace={i}#/settings/about")
        app.wait_for(lambda: app.js("return !!document.querySelector('input[aria-label=\"Search library\"]')"),
                     timeout=120, message="the settings view")
        time.sleep(1.0)
        marks = app.js_async(TRACE_JS, ROWS, timeout=180)
        marks.update(app.js_async(PARSE_JS, timeout=180))
        arrived = marks.get("body", marks["reply"])
        entry = {"send_to_data": arrived - marks["send"], "data_to_row": marks["row"] - arrived,
                 "parse": marks["parse"], "chars": marks["chars"]}
        if "body" in marks:
            # of a value in parts: the first part's text in the page, all parts parsed, the last parse done
            entry["reply_to_body"] = marks["body"] - marks["reply"]
            entry["page_parse"] = marks["parsing"]
            entry["parsed_to_row"] = marks["row"] - marks["parsed"]
        print(f"trace {i + 1}: {entry}", file=sys.stderr)
        out.append(entry)
    return {k: _stats([e[k] for e in out]) for k in out[0] if k != "chars"} | {"chars": out[0]["chars"]}


def _stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return {"median": None, "min": None, "max": None, "n": 0}
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def sqlite_dump_ms(db: Path) -> float:
    t = time.monotonic()
    with open(os.devnull, "wb") as sink:
        subprocess.run(["sqlite3", "-json", str(db), "SELECT * FROM tracks"], stdout=sink, check=True)
    return (time.monotonic() - t) * 1000


def tree_rss_kib(root_pids: list[int]) -> int:
    """Resident memory of the given processes and all their descendants (the WebKit processes)."""
    children: dict[int, list[int]] = {}
    rss: dict[int, int] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
            fields = stat.rsplit(")", 1)[1].split()
            ppid = int(fields[1])
            rss[int(entry)] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    total, todo, seen = 0, list(root_pids), set()
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.add(pid)
        total += rss.get(pid, 0)
        todo.extend(children.get(pid, []))
    return total


_loads = 0


def open_library_page(app) -> dict:
    """A new document at /library (a new address each time, so it is a full load, not a route change)."""
    global _loads
    from harness import WebDriverError
    for attempt in range(3):
        _loads += 1
        try:
            app.open_page(f"/index.html?load={_loads}#/library")
            return app.js_async(WATCH_ROWS_JS, ROWS, timeout=180)
        except WebDriverError as e:  # a load the driver gave up on (a very busy machine): once more
            print(f"page load failed ({e}); again", file=sys.stderr)
            time.sleep(2)
    raise RuntimeError("the page would not load")


def main_thread_stall(app, calls: int = 3) -> dict:
    """Longest gap between the driver's window-size answers while get_all_tracks replies are handed over,
    and the same with nothing going on."""

    def probe(stop: threading.Event, gaps: list[float]) -> None:
        last = time.monotonic()
        while not stop.is_set():
            try:
                app.driver.cmd("GET", "/window/rect")
            except Exception as e:  # noqa: BLE001 - the probe must not outlive a failed run
                print(f"probe: {e}", file=sys.stderr)
                return
            now = time.monotonic()
            gaps.append((now - last) * 1000)
            last = now

    def measure(action) -> float:
        stop, gaps = threading.Event(), []
        worker = threading.Thread(target=probe, args=(stop, gaps))
        worker.start()
        time.sleep(0.3)
        action()
        time.sleep(0.3)
        stop.set()
        worker.join()
        return max(gaps) if gaps else float("nan")

    idle = [measure(lambda: time.sleep(1.0)) for _ in range(2)]
    busy = []
    for _ in range(calls):
        busy.append(measure(lambda: app.js_async(CALL_ONCE_JS, timeout=120)))
    return {"idle_max_gap_ms": max(idle), "call_max_gap_ms": _stats(busy)}


def parallel_calls(app, n: int) -> dict:
    pids = app.app_pids()
    base = tree_rss_kib(pids)
    peak = [base]
    stop = threading.Event()

    def sample() -> None:
        while not stop.is_set():
            peak[0] = max(peak[0], tree_rss_kib(pids))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        result = app.js_async(PARALLEL_JS, n, timeout=900)
    finally:
        stop.set()
        sampler.join()
    result["rss_before_mib"] = base / 1024
    result["rss_peak_mib"] = peak[0] / 1024
    return result


def run(args) -> dict:
    from harness import App, database_ready
    from run import library_of

    results: dict = {"tracks": args.tracks}
    with tempfile.TemporaryDirectory(prefix="orvale-bench-rows-", ignore_cleanup_errors=True) as tmp:
        folders = library_of(Path(tmp), args.tracks, database_timeout=60)
        db = folders.storage / "orvale.db"

        app = App.start(folders)
        try:
            # scripts here wait for whole library loads on a busy machine: the driver's 30 s is too short
            app.driver.cmd("POST", "/timeouts", {"script": 900_000, "pageLoad": 600_000})
            app.open_page("/index.html#/library")
            app.wait_for(lambda: database_ready(app), timeout=60, message="the database")
            app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", ROWS), timeout=120,
                         message="the first library rows")
            some_track = app.invoke("plugin:database|get_tracks",
                                    {"ids": [app.js("return document.querySelector(arguments[0]).dataset.trackId",
                                                    ROWS)]})[0]

            rounds = []
            for i in range(args.rounds):
                for kind in ("ready", "after a write"):
                    dump = sqlite_dump_ms(db)
                    if kind == "after a write":
                        some_track["title"] = f"Bench title {i}"
                        app.invoke("plugin:database|update_track", {"track": some_track})
                    marks = open_library_page(app)
                    rounds.append({"kind": kind, "sqlite": dump, **marks})
                    if marks.get("marks"):
                        print("  marks: " + ", ".join(f"{k} {v:.0f}" for k, v in marks["marks"]), file=sys.stderr)
                    print(f"round {i + 1} ({kind}): sqlite3 -json {dump:.0f} ms, first row {marks['row']:.0f} ms, "
                          f"painted {marks['frame']:.0f} ms{' (rows before the watch began)' if marks['early'] else ''}",
                          file=sys.stderr)
            sqlite = _stats([r["sqlite"] for r in rounds])
            results["sqlite_json_ms"] = sqlite
            for kind in ("ready", "after a write"):
                these = [r for r in rounds if r["kind"] == kind]
                row, frame = _stats([r["row"] for r in these]), _stats([r["frame"] for r in these])
                results[kind] = {"first_row_ms": row, "painted_ms": frame,
                                 "ratio_row": row["median"] / sqlite["median"],
                                 "ratio_painted": frame["median"] / sqlite["median"],
                                 "early": sum(1 for r in these if r["early"])}

            results["trace"] = trace_loads(app, args.trace_loads)
            results["stall"] = main_thread_stall(app)
            print(f"main-thread stall: {results['stall']}", file=sys.stderr)
            if not args.skip_parallel:
                open_library_page(app)  # a fresh page, so the earlier pages' garbage is not counted
                app.wait_for(lambda: app.js("return !!document.querySelector(arguments[0])", ROWS), timeout=120,
                             message="the library rows")
                time.sleep(2)
                results["parallel"] = parallel_calls(app, args.parallel)
                print(f"{args.parallel} parallel calls: {results['parallel']}", file=sys.stderr)
        finally:
            app.stop()
    return results


def report(r: dict) -> str:
    def fmt(s):
        return f"{s['median']:.0f} ms (min {s['min']:.0f}, max {s['max']:.0f}, n={s['n']})"

    lines = [f"{r['tracks']} tracks", f"sqlite3 -json dump             {fmt(r['sqlite_json_ms'])}"]
    for kind in ("ready", "after a write"):
        k = r[kind]
        lines.append(f"page open → first row ({kind:13}) {fmt(k['first_row_ms'])}  ratio {k['ratio_row']:.2f}"
                     f"  (goal ≤ 4)")
        lines.append(f"page open → painted   ({kind:13}) {fmt(k['painted_ms'])}  ratio {k['ratio_painted']:.2f}")
    t = r["trace"]
    lines.append(f"trace (library entered from another view, medians): call → data in the page "
                 f"{t['send_to_data']['median']:.0f} ms, data → first row {t['data_to_row']['median']:.0f} ms "
                 f"(of which JSON.parse of {t['chars'] / 1e6:.1f} M characters {t['parse']['median']:.0f} ms)")
    if "reply_to_body" in t:
        lines.append(f"  of the value sent as a body: reply → (first part's) text in the page "
                     f"{t['reply_to_body']['median']:.0f} ms, the page's parse {t['page_parse']['median']:.0f} ms, "
                     f"parsed → first row "
                     f"{t['parsed_to_row']['median']:.0f} ms")
    s = r["stall"]
    lines.append(f"main thread, longest gap: idle {s['idle_max_gap_ms']:.0f} ms, during a get_all_tracks reply "
                 f"{fmt(s['call_max_gap_ms'])}  (goal ≤ 50 ms)")
    if "parallel" in r:
        p = r["parallel"]
        lines.append(f"100 parallel calls: all answered in {p['ms'] / 1000:.1f} s, failed {p['failed']}, "
                     f"bodies fetched {p['bodies_fetched']}, "
                     f"RSS {p['rss_before_mib']:.0f} MiB before, peak {p['rss_peak_mib']:.0f} MiB")
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tracks", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parallel", type=int, default=100)
    parser.add_argument("--skip-parallel", action="store_true")
    parser.add_argument("--trace-loads", type=int, default=3)
    parser.add_argument("--binary", default=os.environ.get("ORVALE_BINARY", str(ROOT / "build" / "src" / "main" / "orvale")))
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    args = parser.parse_args()

    from run import prepare
    if not prepare(args.binary, __file__):
        return 2

    results = run(args)
    print(json.dumps(results, indent=2) if args.json else report(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
