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

import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PAGE_ORIGIN = "orvale://localhost"


def binary_path() -> str:
    return os.environ.get("ORVALE_BINARY", str(ROOT / "build" / "src" / "main" / "orvale"))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CommandError(Exception):
    """A command the page called was rejected; args[0] is the plain error text the page received."""


class WebDriverError(Exception):
    pass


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

    def request(self, method: str, path: str, body: dict | None = None, timeout: float = 60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}").get("value", {})
            raise WebDriverError(f"{payload.get('error')}: {payload.get('message')}") from None

    def cmd(self, method: str, path: str, body: dict | None = None, timeout: float = 60):
        return self.request(method, f"/session/{self.session}{path}", body, timeout)


class App:
    """One running program under WebKitWebDriver."""

    def __init__(self, folders: Folders, driver_proc: subprocess.Popen, driver: WebDriver, log_path: Path) -> None:
        self.folders = folders
        self.driver_proc = driver_proc
        self.driver = driver
        self.log_path = log_path

    @classmethod
    def start(cls, folders: Folders, args: list[str] | None = None, env: dict[str, str] | None = None,
              timeout: float = 60) -> "App":
        port = free_port()
        run_env = dict(os.environ)
        run_env.update(folders.env())
        run_env["ORVALE_AUTOMATION"] = "1"
        run_env.setdefault("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:max")
        run_env.update(env or {})
        log_path = folders.root / "app.log"
        log = open(log_path, "wb")
        proc = subprocess.Popen([shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver", f"--port={port}"],
                                env=run_env, stdout=log, stderr=subprocess.STDOUT)
        driver = WebDriver(port)
        deadline = time.monotonic() + 10
        while True:
            try:
                driver.request("GET", "/status", timeout=2)
                break
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > deadline:
                    proc.kill()
                    raise
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary_path(), "args": list(args or [])}}}}
        try:
            value = driver.request("POST", "/session", caps, timeout=timeout)
        except Exception:
            proc.kill()
            raise
        driver.session = value["sessionId"]
        return cls(folders, proc, driver, log_path)

    def app_pids(self) -> list[int]:
        """The program's processes (the driver's children)."""
        out = subprocess.run(["pgrep", "-P", str(self.driver_proc.pid)], capture_output=True, text=True).stdout
        return [int(p) for p in out.split()]

    def stop(self) -> None:
        pids = self.app_pids()
        try:
            if self.driver.session:
                self.driver.request("DELETE", f"/session/{self.driver.session}", timeout=10)
        except Exception:
            pass
        self.driver_proc.terminate()
        try:
            self.driver_proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver_proc.kill()
        # The next test must not see this run's window or files in use.
        deadline = time.monotonic() + 10
        for pid in pids:
            while _alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if _alive(pid):
                os.kill(pid, 9)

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

    @staticmethod
    def wait_for(predicate, timeout: float = 20, interval: float = 0.1, message: str = "condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for {message}")
            time.sleep(interval)

    def log_text(self) -> str:
        return self.log_path.read_text(errors="replace")

    def log_file(self) -> str:
        p = self.folders.storage / "orvale.log"
        return p.read_text(errors="replace") if p.exists() else ""


def _alive(pid: int) -> bool:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def viewable_windows(title: str) -> int:
    """How many X windows with this exact name are mapped and viewable on the current display."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    count = 0
    for line in tree.splitlines():
        line = line.strip()
        if f'"{title}"' not in line or not line.startswith("0x"):
            continue
        wid = line.split()[0]
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            count += 1
    return count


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


def side_playlist_names(app: App) -> list[str]:
    return app.js("return [...document.querySelectorAll(arguments[0])].map(a => a.textContent);", SIDE_LINKS)


def open_side_playlist_menu(app: App, name: str) -> None:
    """Opens the context menu of the side list's playlist named `name` (a right press on its link)."""
    app.js("""const link = [...document.querySelectorAll(arguments[0])].find(a => a.textContent === arguments[1]);
        link.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2}));""",
           SIDE_LINKS, name)
