"""Drives the real Orvale binary through WebKitWebDriver (W3C WebDriver over HTTP), standard library only.

Typical use (see conftest.py for the fixtures):

    app = App.start(Folders.make(tmp_path))        # private XDG folders, ORVALE_AUTOMATION=1
    app.open_page()                                # loads orvale://localhost/ in the main window
    app.invoke("plugin:app|version")               # -> "1.0.0"; a refusal raises CommandError(text)
    app.listen("LibraryScanProgress")              # collect an event in the page
    app.wait_for(lambda: app.events("LibraryScanProgress"))
    app.stop()
"""
from __future__ import annotations

import base64
import functools
import itertools
import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request
import warnings
import zlib
from dataclasses import dataclass, field
from pathlib import Path

import x11

ROOT = Path(__file__).resolve().parents[2]
PAGE_ORIGIN = "orvale://localhost"
DOUBLE_CLICK_MS = 1200
RUN_PROGRAM = Path(__file__).resolve().parent / "run_program.py"

# Every time limit of the harness is multiplied by this: the limits are there to end a run that will never
# finish, and the machine running the suite may be loaded far beyond its cores.
TIME_SCALE = float(os.environ.get("ORVALE_E2E_TIME_SCALE", "2"))


def binary_path() -> str:
    return os.environ.get("ORVALE_BINARY", str(ROOT / "build" / "src" / "main" / "orvale"))


def gated_open_env(folder: Path, gate: Path) -> dict[str, str]:
    """The environment of App.start that loads a slow disk into the program alone (run_program.py preloads
    it; tests/e2e/gated_open.c, built beside the program): a file under `folder` opens only once `gate` is
    gone."""
    library = Path(binary_path()).resolve().parents[2] / "tests" / "e2e" / "liborvale_e2e_gated_open.so"
    env = {"ORVALE_E2E_PRELOAD": str(library), "ORVALE_E2E_GATED_FOLDER": f"{folder.resolve()}/",
           "ORVALE_E2E_GATE": str(gate)}
    # In a sanitizer build the sanitizer's runtime then no longer comes first among the program's libraries.
    if os.environ.get("ORVALE_E2E_SANITIZER"):
        env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return env


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CommandError(Exception):
    """A command the page called was rejected; args[0] is the plain error text the page received."""


class WebDriverError(Exception):
    pass


class ProgramEnded(Exception):
    """The program under test ended while a test waited on it or talked to it; the text says how (exit
    code or signal) and gives the end of its output."""


@dataclass
class Folders:
    """Private XDG folders for one run of the program."""

    root: Path
    config: Path = field(init=False)
    data: Path = field(init=False)
    cache: Path = field(init=False)
    runtime: Path = field(init=False)

    def __post_init__(self) -> None:
        self.config = self.root / "config"
        self.data = self.root / "data"
        self.cache = self.root / "cache"
        self.runtime = self.root / "runtime"

    @classmethod
    def make(cls, root: Path) -> "Folders":
        f = cls(Path(root))
        for p in (f.config, f.data, f.cache, f.runtime):
            p.mkdir(parents=True, exist_ok=True)
        f.runtime.chmod(0o700)
        # The web driver's two presses of a double click reach the page as far apart as the machine's load
        # makes them; past GTK's double-click time (400 ms) they are two single clicks and the page never
        # sees the double click. A longer time for the test's own GTK settings.
        gtk = f.config / "gtk-3.0"
        gtk.mkdir(exist_ok=True)
        (gtk / "settings.ini").write_text(f"[Settings]\ngtk-double-click-time = {DOUBLE_CLICK_MS}\n")
        return f

    @property
    def storage(self) -> Path:
        return self.config / "orvale"

    def write_config(self, text: str) -> Path:
        self.storage.mkdir(parents=True, exist_ok=True)
        path = self.storage / "config.toml"
        path.write_text(text)
        return path

    def env(self) -> dict[str, str]:
        return {
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
        }


class WebDriver:
    def __init__(self, port: int) -> None:
        self.base = f"http://127.0.0.1:{port}"
        self.session: str | None = None
        # called with the error when a request fails; raises ProgramEnded when the program has crashed
        self.on_failure = None

    def request(self, method: str, path: str, body: dict | None = None, timeout: float = 60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout * TIME_SCALE) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}").get("value", {})
            error = WebDriverError(f"{payload.get('error')}: {payload.get('message')}")
            if self.on_failure:
                self.on_failure(error)
            raise error from None
        except (urllib.error.URLError, OSError) as e:
            if self.on_failure:
                self.on_failure(e)
            raise

    def cmd(self, method: str, path: str, body: dict | None = None, timeout: float = 60):
        return self.request(method, f"/session/{self.session}{path}", body, timeout)


class _bound_or_static:
    """A method that can be called on an instance (self is the instance) or on the class (self is None)."""

    def __init__(self, function) -> None:
        self.function = function
        functools.update_wrapper(self, function)

    def __get__(self, instance, owner):
        return functools.partial(self.function, instance)


class App:
    """One running program under WebKitWebDriver."""

    _starts = itertools.count(1)

    def __init__(self, folders: Folders, driver_proc: subprocess.Popen, driver: WebDriver, log_path: Path,
                 status_path: Path | None = None) -> None:
        self.folders = folders
        self.driver_proc = driver_proc
        self.driver = driver
        self.log_path = log_path
        self.status_path = status_path
        self._stopped = False
        driver.on_failure = self._fail_if_ended

    @classmethod
    def start(cls, folders: Folders, args: list[str] | None = None, env: dict[str, str] | None = None,
              timeout: float = 60) -> "App":
        port = free_port()
        number = next(cls._starts)
        status_path = folders.root / f"program-{number}.status"
        run_env = dict(os.environ)
        run_env.update(folders.env())
        run_env["ORVALE_AUTOMATION"] = "1"
        run_env.setdefault("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:max")
        run_env.update(env or {})
        run_env["ORVALE_E2E_PROGRAM"] = binary_path()
        run_env["ORVALE_E2E_STATUS"] = str(status_path)
        # one file per start, so that a case that starts the program more than once keeps each start's
        # output (a sanitizer's report among it)
        log_path = folders.root / f"app-{number}.log"
        log = open(log_path, "wb")
        proc = subprocess.Popen([shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver", f"--port={port}"],
                                env=run_env, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        driver = WebDriver(port)
        app = cls(folders, proc, driver, log_path, status_path)
        deadline = time.monotonic() + 10 * TIME_SCALE
        while True:
            try:
                driver.request("GET", "/status", timeout=2)
                break
            except (urllib.error.URLError, ConnectionError, OSError):
                if proc.poll() is not None:
                    raise ProgramEnded(f"WebKitWebDriver ended with code {proc.returncode}\n{app._log_tail()}")
                if time.monotonic() > deadline:
                    app.stop()
                    raise
                time.sleep(0.05)
        # the program goes through run_program.py, which writes down its pid and how it ended
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": str(RUN_PROGRAM), "args": list(args or [])}}}}
        try:
            value = driver.request("POST", "/session", caps, timeout=timeout)
        except Exception:
            app.stop()
            raise
        driver.session = value["sessionId"]
        return app

    # ---- the program's process -------------------------------------------------------------------

    def _status_lines(self) -> list[str]:
        if self.status_path is None:
            return []
        try:
            return self.status_path.read_text().splitlines()
        except OSError:
            return []

    @property
    def pid(self) -> int | None:
        """The program's process id (the one its windows carry in _NET_WM_PID), None before it started."""
        for line in self._status_lines():
            if line.startswith("pid "):
                return int(line.split()[1])
        return None

    def ended(self) -> str | None:
        """None while the program runs; once it ended, how: "exit code N" or "signal N (SIGNAME)"."""
        for line in self._status_lines():
            kind, _, value = line.partition(" ")
            if kind == "exit":
                return f"exit code {value}"
            if kind == "signal":
                try:
                    name = signal.Signals(int(value)).name
                except ValueError:
                    name = "unknown"
                return f"signal {value} ({name})"
        return None

    def crashed(self) -> str | None:
        """How the program ended when it ended other than with code 0, else None."""
        how = self.ended()
        return how if how and how != "exit code 0" else None

    def _log_tail(self, lines: int = 40) -> str:
        try:
            text = self.log_path.read_text(errors="replace").splitlines()
        except OSError:
            return "(no output)"
        return "the end of its output:\n" + "\n".join(text[-lines:])

    def _fail_if_ended(self, cause: BaseException | None = None) -> None:
        how = self.crashed()
        if how and not self._stopped:
            raise ProgramEnded(f"the program (pid {self.pid}) ended with {how}; {self._log_tail()}") from cause

    def app_pids(self) -> list[int]:
        """The program's processes: the program itself (its WebKit processes are its children)."""
        pid = self.pid
        if pid is not None and _alive(pid):
            return [pid]
        # before the program started: whatever the driver started
        return [p for p in _children(self.driver_proc.pid)]

    def processes(self) -> list[int]:
        """Every live process of this run: the driver, the program and their descendants."""
        return [self.driver_proc.pid, *_descendants(self.driver_proc.pid)]

    def windows(self, name: str | None = None, viewable: bool | None = True) -> list:
        """The program's top-level windows (x11.Window), top of the stack first."""
        pid = self.pid
        return [] if pid is None else x11.windows(pid, name, viewable)

    def window_geometry(self, name: str = "Orvale"):
        """x, y, width, height of the program's top-most viewable window with this name, or None."""
        pid = self.pid
        return None if pid is None else x11.window_geometry(name, pid)

    def stop(self) -> None:
        """Ends the session, the driver and the program, and returns once every process of this run has
        ended and the program's windows are gone: the next test must not see them or find files in use."""
        if self._stopped:
            return
        self._stopped = True
        pids = set(self.processes())
        program = self.pid
        try:
            if self.driver.session and self.driver_proc.poll() is None:
                self.driver.request("DELETE", f"/session/{self.driver.session}", timeout=10)
        except Exception:
            pass
        self.driver_proc.terminate()
        try:
            self.driver_proc.wait(timeout=10 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            self.driver_proc.kill()
            self.driver_proc.wait()
        killed = wait_gone(pids, timeout=10)
        if killed:
            warnings.warn(f"processes of the run had to be killed after the driver ended: {killed}")
        if program is not None:
            _wait(lambda: not x11.windows(program, viewable=None), 10, f"the windows of process {program} gone")

    # ---- the page -----------------------------------------------------------------------------------

    def open_page(self, path: str = "/") -> None:
        self.driver.cmd("POST", "/url", {"url": PAGE_ORIGIN + path})

    def url(self) -> str:
        return self.driver.cmd("GET", "/url")

    def reload(self) -> None:
        self.driver.cmd("POST", "/refresh", {})

    def js(self, script: str, *args):
        """Runs `script` (a function body; use `return`) in the page and gives its JSON value."""
        return self.driver.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script: str, *args, timeout: float = 60):
        """Runs an async function body in the page; `done(value)` is the last argument."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.driver.cmd("POST", "/execute/async", {"script": body, "args": list(args)}, timeout)

    def invoke(self, cmd: str, args: dict | None = None):
        """Calls a command from the page, as the interface does. Raises CommandError with the error text."""
        result = self.js_async(
            "window.__ORVALE__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));",
            cmd, args or {})
        if not result["ok"]:
            raise CommandError(result["error"])
        return result["value"]

    def listen(self, event: str) -> None:
        """Collects every `event` delivered to the page from now on (see events()). The harness keeps its
        own handler numbers (far above the page's) and routes them before the page's dispatch."""
        self.js_async(
            "const ev = arguments[0];"
            "const b = window.__ORVALE__;"
            "if (!window.__e2e) {"
            "  window.__e2e = {events: {}, handlers: new Map(), next: 900000000};"
            "  const pageDispatch = b.dispatch;"
            "  b.dispatch = (id, text) => {"
            "    const h = window.__e2e.handlers.get(id);"
            "    if (h) h(JSON.parse(text)); else if (pageDispatch) pageDispatch(id, text);"
            "  };"
            "}"
            "const e2e = window.__e2e;"
            "e2e.events[ev] = e2e.events[ev] || [];"
            "const handler = e2e.next++;"
            "e2e.handlers.set(handler, e => e2e.events[ev].push(e));"
            "b.invoke('plugin:event|listen', {event: ev, target: {kind: 'Any'}, handler})"
            ".then(done, e => done(String(e)));",
            event)

    def events(self, event: str) -> list:
        return self.js("return (window.__e2e && window.__e2e.events[arguments[0]]) || [];", event)

    # ---- waiting and the outside view --------------------------------------------------------------

    @_bound_or_static
    def wait_for(self, predicate, timeout: float = 20, interval: float = 0.1, message: str = "condition"):
        """Calls `predicate` until it gives a true value, and gives that value. Called on an app (app.wait_for)
        it fails at once, with the exit code or signal and the end of the program's output, when the program
        crashes; called on the class (App.wait_for) it only waits."""
        if self is None:
            return _wait(predicate, timeout, message, interval)
        try:
            return _wait(predicate, timeout, message, interval, self._fail_if_ended)
        except TimeoutError as e:
            how = self.ended()
            if how:  # it ended with code 0, which a test may expect; say so all the same
                raise TimeoutError(f"{e}; the program (pid {self.pid}) had ended with {how}") from None
            raise

    def log_text(self) -> str:
        return self.log_path.read_text(errors="replace")

    def log_file(self) -> str:
        p = self.folders.storage / "orvale.log"
        return p.read_text(errors="replace") if p.exists() else ""

    def page_ready_count(self) -> int:
        """How many times a page has finished its start (shown the window and applied the saved menu bar)."""
        return self.log_file().count("UI is ready!")


_launches = itertools.count(1)


def _kept_launch(command: list[str], folder: Path, run) -> subprocess.CompletedProcess:
    """Runs a launch to its end through `run(out, err)`, which starts `command` with those files as its
    standard output and standard error and gives its exit code; they are files of `folder` (the case's
    folder: launch-N.stdout and launch-N.stderr), so that they outlive the case, a sanitizer's report among
    them. Gives the ended launch as subprocess.run(command, capture_output=True, text=True) does."""
    number = next(_launches)
    out_path, err_path = folder / f"launch-{number}.stdout", folder / f"launch-{number}.stderr"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        code = run(out, err)
    return subprocess.CompletedProcess(command, code, out_path.read_text(errors="replace"),
                                       err_path.read_text(errors="replace"))


def run_launch(command: list[str], folder: Path, **kwargs) -> subprocess.CompletedProcess:
    """Runs a launch of the program to its end, as subprocess.run(command, capture_output=True, text=True,
    **kwargs) does, its output kept in files of `folder` (_kept_launch)."""
    return _kept_launch(command, folder,
                        lambda out, err: subprocess.run(command, stdout=out, stderr=err, **kwargs).returncode)


def run_launch_told_in_a_window(command: list[str], folder: Path, timeout: float, **kwargs):
    """Runs a launch that ends by telling its user in a message window (a running instance did not take its
    handover), kept as run_launch keeps it: waits for a viewable window of the launch's own process (by
    _NET_WM_PID, never by name) and checks that it is a dialog the launch waits on, closes it as a user
    does, and waits for the launch's end. Gives the ended launch (as run_launch) and the window as it was
    first seen (x11.Window: its name and geometry). A launch that shows no window within `timeout` is killed
    and fails the test."""
    shown_windows = []

    def run(out, err) -> int:
        proc = subprocess.Popen(command, stdout=out, stderr=err, **kwargs)
        try:
            shown = _wait(lambda: proc.poll() is not None or x11.windows_of_type(proc.pid, "DIALOG"), timeout,
                          "the launch's message window")
            assert proc.poll() is None, f"the launch ended with {proc.returncode} without a message window: " + \
                Path(err.name).read_text(errors="replace")
            window = shown[0]
            assert [w.id for w in x11.windows(proc.pid)] == [window.id], x11.windows(proc.pid)
            shown_windows.append(window)
            x11.close_window(window.id)
            proc.wait(timeout=30 * TIME_SCALE)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode

    ended = _kept_launch(command, folder, run)
    return ended, shown_windows[0]


def _wait(predicate, timeout: float, message: str, interval: float = 0.1, check=None):
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        try:
            value = predicate()
        except Exception as e:
            if check:
                check(e)
            raise
        if value:
            return value
        if check:
            check()
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {message} ({timeout * TIME_SCALE:g} s)")
        time.sleep(interval)


def _ppids() -> dict[int, int]:
    found = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if fields[0] != "Z":
            found[int(entry.name)] = int(fields[1])
    return found


def _children(pid: int) -> list[int]:
    return [p for p, parent in _ppids().items() if parent == pid]


def _descendants(pid: int) -> list[int]:
    """The live descendants of a process."""
    ppids = _ppids()
    found, frontier = [], {pid}
    while frontier:
        frontier = {p for p, parent in ppids.items() if parent in frontier}
        found += sorted(frontier)
    return found


def wait_gone(pids, timeout: float = 10) -> list[int]:
    """Waits until the processes have ended (zombies count as ended); those left after `timeout` seconds
    (scaled) are killed, and waited for again. Gives the ones that had to be killed."""
    pids = set(pids)
    deadline = time.monotonic() + timeout * TIME_SCALE
    while any(_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [p for p in pids if _alive(p)]
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    deadline = time.monotonic() + 10 * TIME_SCALE
    while any(_alive(p) for p in left) and time.monotonic() < deadline:
        time.sleep(0.05)
    return left


def _alive(pid: int) -> bool:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def viewable_windows(title: str, pid: int | None = None) -> int:
    """How many top-level windows with this exact name are mapped and viewable: those of process `pid`
    (the tests' way), or of the whole display when None."""
    return len(x11.windows(pid, title))


def make_audio(path: Path, seconds: float = 1.0, title: str | None = None, artist: str | None = None,
               album: str | None = None) -> Path:
    """A short sine tone encoded by ffmpeg; the container follows the extension (.mp3, .flac, .ogg, ...)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    cmd = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}"]
    for key, value in (("title", title), ("artist", artist), ("album", album)):
        if value is not None:
            cmd += ["-metadata", f"{key}={value}"]
    subprocess.run(cmd + [str(path)], check=True)
    return path


def page_picture(app: App, x: int, y: int, width: int, height: int) -> list[list[int]]:
    """A rectangle of the page (viewport coordinates) as WebKit draws it, taken through the web driver,
    not from the screen: rows of 0xRRGGBB values, one per CSS pixel (a device scale of 1, as on the test
    display), like x11.screen_pixels. None of it may lie outside the viewport."""
    data = base64.b64decode(app.driver.cmd("GET", "/screenshot"))
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG"
    pos, compressed, header = 8, b"", None
    while pos < len(data):
        size = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + size]
        pos += size + 12
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            compressed += body
    full_width, full_height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    if x < 0 or y < 0 or x + width > full_width or y + height > full_height:
        raise ValueError(f"{width}x{height} at {x},{y} is not within the page's {full_width}x{full_height}")
    depth, colour, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour in (2, 6) and not interlace, f"an unexpected PNG form {tuple(header[8:])}"
    step = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(compressed), full_width * step
    rows, above = [], bytearray(stride)
    for j in range(y + height):  # each row is read through the one above it
        start = j * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):  # the filters of the PNG format, each byte from its left, upper, upper-left
            a = line[i - step] if i >= step else 0
            b = above[i]
            c = above[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        if j >= y:
            rows.append([(line[i] << 16) | (line[i + 1] << 8) | line[i + 2]
                         for i in range(x * step, (x + width) * step, step)])
        above = line
    return rows


def database_ready(app: App) -> bool:
    """True once the database is open; until then its commands are refused as "state not managed". (Asks for
    the playlists: cheap however large the library is.)"""
    try:
        app.invoke("plugin:database|get_all_playlists")
        return True
    except CommandError as e:
        if "state not managed" in e.args[0]:
            return False
        raise


def library_config(music: Path, extra: str = "") -> str:
    """Settings text: English, `music` as the one library folder, scanned at start-up; `extra` appended."""
    return f"language = \"en\"\nlibrary_autorefresh = true\nlibrary_folders = [{json.dumps(str(music))}]\n{extra}"


def press_keys(app: App, *keys: str) -> None:
    """Presses and releases each key in turn (WebDriver key values, e.g. "\\ue007" for Enter)."""
    actions = []
    for key in keys:
        actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    app.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    app.driver.cmd("DELETE", "/actions")


def element_center(app: App, selector: str, index: int = 0) -> list[int]:
    """Scrolls the index-th element matching `selector` to the middle and gives its centre in the viewport."""
    return app.js("""const el = document.querySelectorAll(arguments[0])[arguments[1]];
        el.scrollIntoView({block: 'center'});
        const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", selector, index)


def pointer_actions(app: App, steps: list) -> None:
    """Performs one sequence of WebDriver mouse actions, then releases every input state."""
    app.driver.cmd("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
    app.driver.cmd("DELETE", "/actions")


# The playlists' links in the side list of the playlists view.
SIDE_LINKS = "nav a[href*='/playlists/']"


def record_menus(app: App) -> None:
    """Records the menus the page asks the shell for, so a test can choose an item as the shell would."""
    app.js("""const h = window.webkit.messageHandlers.orvale;
        const post = h.postMessage.bind(h);
        window.__menus = [];
        h.postMessage = (m) => {
          const msg = JSON.parse(m);
          if (msg.cmd === 'plugin:menu|new') window.__menus.push(msg.args);
          return post(m);
        };""")


def side_playlist_names(app: App) -> list[str]:
    return app.js("return [...document.querySelectorAll(arguments[0])].map(a => a.textContent);", SIDE_LINKS)


def open_side_playlist_menu(app: App, name: str) -> None:
    """Opens the context menu of the side list's playlist named `name` (a right press on its link)."""
    app.js("""const link = [...document.querySelectorAll(arguments[0])].find(a => a.textContent === arguments[1]);
        link.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2}));""",
           SIDE_LINKS, name)
