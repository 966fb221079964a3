"""Real X input on the test display (XTest): keys and the pointer, for what the web driver cannot reach
(native windows and menus, the shell's own key handling, drags from other programs), and the top-level
windows of the display with their owner's pid (`_NET_WM_PID`), name, state and geometry.

Every X call of the tests goes through this module. Xlib's own error handlers end the whole process
(a request about a window that has just gone away is enough), so both are replaced here, once, before the
first connection: an X error is recorded and the call that caused it reports failure; a lost connection
raises XConnectionLost in the test instead of ending pytest."""
from __future__ import annotations

import ctypes
import threading
import time
from dataclasses import dataclass


class XConnectionLost(Exception):
    """The connection to the X server broke; the display must not be used any more."""


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))
_IO_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_IO_ERROR_EXIT_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)

_IS_VIEWABLE = 2
_CLIENT_MESSAGE = 33
_REVERT_TO_PARENT = 2
FOCUS_NONE = 0
FOCUS_POINTER_ROOT = 1


class _Xlib:
    """libX11 and libXtst with their signatures, and the process's X error handlers."""

    def __init__(self) -> None:
        x = self.x = ctypes.CDLL("libX11.so.6")
        t = self.tst = ctypes.CDLL("libXtst.so.6")
        sig = {
            "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
            "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
            "XFlush": (ctypes.c_int, [ctypes.c_void_p]),
            "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
            "XFree": (ctypes.c_int, [ctypes.c_void_p]),
            "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
            "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
            "XQueryTree": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                          ctypes.POINTER(ctypes.c_ulong),
                                          ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                          ctypes.POINTER(ctypes.c_uint)]),
            "XGetWindowProperty": (ctypes.c_int, [
                ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                ctypes.POINTER(ctypes.c_void_p)]),
            "XGetWindowAttributes": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong,
                                                    ctypes.POINTER(_XWindowAttributes)]),
            "XTranslateCoordinates": (ctypes.c_int, [
                ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]),
            "XSendEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                          ctypes.c_void_p]),
            "XKeysymToKeycode": (ctypes.c_ubyte, [ctypes.c_void_p, ctypes.c_ulong]),
            "XStringToKeysym": (ctypes.c_ulong, [ctypes.c_char_p]),
            "XSetInputFocus": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]),
            "XGetImage": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]),
            "XGetPixel": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]),
            "XDestroyImage": (ctypes.c_int, [ctypes.c_void_p]),
            "XRaiseWindow": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]),
            "XSetErrorHandler": (ctypes.c_void_p, [_ERROR_HANDLER]),
            "XSetIOErrorHandler": (ctypes.c_void_p, [_IO_ERROR_HANDLER]),
        }
        for name, (restype, argtypes) in sig.items():
            fn = getattr(x, name)
            fn.restype, fn.argtypes = restype, argtypes
        self.has_exit_handler = hasattr(x, "XSetIOErrorExitHandler")
        if self.has_exit_handler:
            x.XSetIOErrorExitHandler.restype = None
            x.XSetIOErrorExitHandler.argtypes = [ctypes.c_void_p, _IO_ERROR_EXIT_HANDLER, ctypes.c_void_p]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_ulong]

        self.lock = threading.Lock()
        self.errors: list[tuple[int, int, int]] = []  # (error code, request code, resource)
        self.lost: set[int] = set()  # displays whose connection broke

        def on_error(display, event):
            e = event.contents
            self.errors.append((e.error_code, e.request_code, e.resourceid))
            return 0

        def on_io_error(display):
            self.lost.add(display or 0)
            return 0

        def on_io_error_exit(display, data):
            self.lost.add(display or 0)

        # kept referenced: Xlib calls them for as long as the process lives
        self._handlers = (_ERROR_HANDLER(on_error), _IO_ERROR_HANDLER(on_io_error),
                          _IO_ERROR_EXIT_HANDLER(on_io_error_exit))
        x.XSetErrorHandler(self._handlers[0])
        x.XSetIOErrorHandler(self._handlers[1])

    def open(self):
        display = self.x.XOpenDisplay(None)
        if not display:
            raise XConnectionLost("cannot open the X display")
        if self.has_exit_handler:
            # without it a broken connection ends the process once the handler above returns
            self.x.XSetIOErrorExitHandler(display, self._handlers[2], None)
        return display


_lib: _Xlib | None = None


def xlib() -> _Xlib:
    """The loaded libraries, with the error handlers installed (once, before any connection)."""
    global _lib
    if _lib is None:
        _lib = _Xlib()
    return _lib


@dataclass(frozen=True)
class Window:
    id: int
    pid: int | None
    name: str | None
    viewable: bool
    geometry: tuple[int, int, int, int]  # absolute x, y, width, height


class _Connection:
    """One connection; every request made through it that fails (a window gone away) is answered by None."""

    def __init__(self) -> None:
        self.lib = xlib()
        self.x = self.lib.x
        self.display = self.lib.open()
        self.root = self.x.XDefaultRootWindow(self.display)

    def close(self) -> None:
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def check(self) -> None:
        if self.display in self.lib.lost:
            raise XConnectionLost("the connection to the X server broke")

    def sync(self) -> bool:
        """Waits until the server has handled every request sent; False when one of them failed."""
        with self.lib.lock:
            before = len(self.lib.errors)
            self.x.XSync(self.display, 0)
            self.check()
            return len(self.lib.errors) == before

    def atom(self, name: str) -> int:
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def property(self, window: int, name: str, kind: int = 0) -> bytes | None:
        """The raw value of a window's property (32-bit items as C longs), or None."""
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        with self.lib.lock:
            before = len(self.lib.errors)
            status = self.x.XGetWindowProperty(self.display, window, self.atom(name), 0, 1 << 16, 0, kind,
                                               ctypes.byref(actual_type), ctypes.byref(actual_format),
                                               ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
            self.check()
            failed = status != 0 or len(self.lib.errors) != before
        if failed or not data.value:
            return None
        try:
            if actual_format.value == 0:
                return None
            size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[actual_format.value]
            return ctypes.string_at(data.value, count.value * size)
        finally:
            self.x.XFree(data)

    def children(self) -> list[int]:
        """The root's children, from the bottom of the stack up."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        with self.lib.lock:
            ok = self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(count))
            self.check()
        if not ok:
            return []
        try:
            return [kids[i] for i in range(count.value)]
        finally:
            if kids:
                self.x.XFree(kids)

    def describe(self, window: int) -> Window | None:
        attrs = _XWindowAttributes()
        with self.lib.lock:
            before = len(self.lib.errors)
            ok = self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attrs))
            x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            ok = ok and self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0,
                                                     ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
            self.check()
            if not ok or len(self.lib.errors) != before:
                return None  # gone while we looked
        raw_pid = self.property(window, "_NET_WM_PID")
        pid = ctypes.c_long.from_buffer_copy(raw_pid[:ctypes.sizeof(ctypes.c_long)]).value if raw_pid else None
        raw_name = self.property(window, "_NET_WM_NAME") or self.property(window, "WM_NAME")
        name = raw_name.decode(errors="replace") if raw_name is not None else None
        return Window(window, pid, name, attrs.map_state == _IS_VIEWABLE, (x.value, y.value, attrs.width, attrs.height))

    def windows(self) -> list[Window]:
        found = []
        for w in self.children():
            info = self.describe(w)
            if info is not None:
                found.append(info)
        return found


def windows(pids=None, name: str | None = None, viewable: bool | None = True) -> list[Window]:
    """The display's top-level windows, top of the stack first: those of the given processes (a pid or a
    collection of pids, matched by `_NET_WM_PID`; None for every window), with this exact name, and
    viewable or not (None for both)."""
    if isinstance(pids, int):
        pids = {pids}
    with _Connection() as c:
        found = c.windows()
    return [w for w in reversed(found)
            if (pids is None or w.pid in pids) and (name is None or w.name == name)
            and (viewable is None or w.viewable == viewable)]


def window_geometry(title: str, pid: int | None = None):
    """Absolute x, y, width, height of the top-most viewable window with this name (of process `pid`; every
    process's when None), or None. A dialog over a window of the same name wins."""
    found = windows(pid, title)
    return found[0].geometry if found else None


def own_window(pid: int, title: str) -> int | None:
    """The id of the viewable top-level window named `title` that belongs to the process `pid`, or None."""
    found = windows(pid, title)
    return found[0].id if found else None


def minimum_size(window: int):
    """The minimum size (width, height) a window asks for in its WM_NORMAL_HINTS, or None."""
    with _Connection() as c:
        raw = c.property(window, "WM_NORMAL_HINTS")
    if raw is None:
        return None
    size = ctypes.sizeof(ctypes.c_long)
    fields = [ctypes.c_long.from_buffer_copy(raw[i:i + size]).value for i in range(0, len(raw) - size + 1, size)]
    program_minimum = 1 << 4  # PMinSize
    if len(fields) < 7 or not fields[0] & program_minimum:
        return None
    return fields[5], fields[6]


def _has_type(c: _Connection, window: int, atom: int) -> bool:
    raw = c.property(window, "_NET_WM_WINDOW_TYPE") or b""
    size = ctypes.sizeof(ctypes.c_long)
    return atom in {ctypes.c_ulong.from_buffer_copy(raw[i:i + size]).value for i in range(0, len(raw) - size + 1, size)}


def stacking(pid: int) -> list[tuple[int, str]]:
    """The viewable top-level windows of the process `pid`, top of the stack first, each with its kind:
    "dialog", "normal" (_NET_WM_WINDOW_TYPE_DIALOG, _NORMAL) or "other". Read from the X server's own
    order of the root's children, which is the order on screen when no window manager runs (the test
    display has none); a window manager would put its frames there instead."""
    with _Connection() as c:
        kinds = [(c.atom("_NET_WM_WINDOW_TYPE_DIALOG"), "dialog"), (c.atom("_NET_WM_WINDOW_TYPE_NORMAL"), "normal")]
        found = [w for w in c.windows() if w.pid == pid and w.viewable]
        return [(w.id, next((k for atom, k in kinds if _has_type(c, w.id, atom)), "other")) for w in reversed(found)]


def raise_window(window: int) -> bool:
    """Puts a window on top of the stack, as a window manager does for a click (XRaiseWindow). False when
    the window was gone."""
    with _Connection() as c:
        with c.lib.lock:
            c.x.XRaiseWindow(c.display, window)
        return c.sync()


def windows_of_type(pid: int, kind: str) -> list[Window]:
    """The viewable windows of the process `pid` whose _NET_WM_WINDOW_TYPE holds _NET_WM_WINDOW_TYPE_<kind>
    ("POPUP_MENU", "TOOLTIP", "DIALOG"), top of the stack first."""
    with _Connection() as c:
        wanted = c.atom(f"_NET_WM_WINDOW_TYPE_{kind}")
        found = [w for w in c.windows() if w.pid == pid and w.viewable and _has_type(c, w.id, wanted)]
    return found[::-1]


def popup_menus(pid: int) -> int:
    """How many viewable pop-up menu windows (type _NET_WM_WINDOW_TYPE_POPUP_MENU) the process `pid` has."""
    return len(windows_of_type(pid, "POPUP_MENU"))


_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


def screen_pixels(x: int, y: int, width: int, height: int) -> list[list[int]]:
    """What the display shows in a rectangle (absolute coordinates): rows of 0xRRGGBB values (a 24-bit
    true-colour screen, as the test display is). None of it may lie outside the screen."""
    with _Connection() as c:
        with c.lib.lock:
            before = len(c.lib.errors)
            image = c.x.XGetImage(c.display, c.root, x, y, width, height, _ALL_PLANES, _Z_PIXMAP)
            c.check()
            if not image or len(c.lib.errors) != before:
                raise ValueError(f"no image of {width}x{height} at {x},{y}")
        try:
            return [[c.x.XGetPixel(image, i, j) & 0xFFFFFF for i in range(width)] for j in range(height)]
        finally:
            c.x.XDestroyImage(image)


def close_window(window: int) -> bool:
    """Asks a window to close as a window manager does (WM_DELETE_WINDOW). False when the window was gone."""
    with _Connection() as c:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.display = c.display
        event.xclient.window = window
        event.xclient.message_type = c.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = c.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0  # CurrentTime
        with c.lib.lock:
            c.x.XSendEvent(c.display, window, 0, 0, ctypes.byref(event))
        return c.sync()


class X:
    """Keyboard and pointer through the XTest extension of the test display."""

    def __init__(self) -> None:
        lib = xlib()
        self.xlib = lib.x
        self.xtst = lib.tst
        self._connection = _Connection()
        self.display = self._connection.display

    def close(self) -> None:
        self._connection.close()
        self.display = None

    def sync(self) -> bool:
        """Waits until the server has handled everything sent (the events are then queued to the windows)."""
        return self._connection.sync()

    def move(self, x: int, y: int) -> None:
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.sync()

    def point_into(self, geometry) -> None:
        """Moves the pointer to the middle of a window (x, y, width, height). There is no window manager, so
        the pointer gives the focus: once the server has handled the motion, keys go to that window, and
        the window reads its enter and focus events before them."""
        x, y, width, height = geometry
        self.move(x + width // 2, y + height // 2)

    def focus(self, window: int) -> None:
        """Gives the keyboard focus as a window manager would: to a window, to none (FOCUS_NONE), or to
        whichever window is under the pointer (FOCUS_POINTER_ROOT)."""
        self.xlib.XSetInputFocus(self.display, window, _REVERT_TO_PARENT, 0)
        self.sync()

    def button(self, pressed: bool, number: int = 1) -> None:
        self.xtst.XTestFakeButtonEvent(self.display, number, 1 if pressed else 0, 0)
        self.sync()

    def keycode(self, name: str) -> int:
        return self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(name.encode()))

    def keys(self, *names: str) -> None:
        """Presses the keys in order and releases them in reverse ("Control_L", "l")."""
        codes = [self.keycode(n) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.display, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, c, 0, 0)
        self.sync()


def answer_window(proc, title: str, key: str | tuple[str, ...], timeout: float = 60) -> None:
    """Presses `key` (or each key of a tuple, in order) in the viewable window named `title` of the process
    `proc` until `proc` ends. There is no window manager: the pointer gives the focus, and a key pressed
    while the window is still being set up can be lost, so the keys are pressed again every two seconds."""
    deadline = time.monotonic() + timeout
    geometry = None
    while geometry is None:
        if time.monotonic() > deadline or proc.poll() is not None:
            raise TimeoutError(f"no window {title!r} of process {proc.pid} "
                               f"({'ended with ' + str(proc.poll()) if proc.poll() is not None else 'running'})")
        geometry = window_geometry(title, proc.pid)
        if geometry is None:
            time.sleep(0.1)
    xinput = X()
    try:
        xinput.move(geometry[0] + 10, geometry[1] + 10)
        while proc.poll() is None and time.monotonic() < deadline:
            for k in (key,) if isinstance(key, str) else key:
                xinput.keys(k)
            try:
                proc.wait(timeout=2)
            except Exception:  # still running: the key was lost, press again
                pass
    finally:
        xinput.close()
