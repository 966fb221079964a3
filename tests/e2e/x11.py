"""Real X input on the test display (XTest): keys and the pointer, for what the web driver cannot reach
(native windows and menus, the shell's own key handling, drags from other programs), and the geometry
of the display's windows."""
from __future__ import annotations

import ctypes
import subprocess
import time


def window_geometry(title: str):
    """Absolute x, y, width, height of the top-most viewable window with this name, or None (the tree
    lists windows from the bottom of the stack up, so a dialog over a window of the same name wins)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in reversed(tree.splitlines()):
        line = line.strip()
        if f'"{title}"' not in line or not line.startswith("0x"):
            continue
        info = subprocess.run(["xwininfo", "-id", line.split()[0]], capture_output=True, text=True).stdout
        if "Map State: IsViewable" not in info:
            continue
        values = {}
        for row in info.splitlines():
            key, _, value = row.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    return None


def popup_menus(pid: int) -> int:
    """How many viewable pop-up menu windows the process `pid` has on the display (override-redirect
    windows whose _NET_WM_PID is `pid` and whose type is a popup menu)."""
    children = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    count = 0
    for line in children.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        wid = line.split()[0]
        props = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE"],
                               capture_output=True, text=True).stdout
        if f"_NET_WM_PID(CARDINAL) = {pid}\n" not in props + "\n" or "_NET_WM_WINDOW_TYPE_POPUP_MENU" not in props:
            continue
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            count += 1
    return count


def own_window(pid: int, title: str) -> str | None:
    """The id of the viewable top-level window named `title` that belongs to the process `pid`."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x") or f'"{title}"' not in line:
            continue
        wid = line.split()[0]
        props = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True).stdout
        if props.strip() != f"_NET_WM_PID(CARDINAL) = {pid}":
            continue
        if "Map State: IsViewable" in subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout:
            return wid
    return None


def minimum_size(wid: str):
    """The minimum size (width, height) the window asks for in its WM_NORMAL_HINTS, or None."""
    hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout
    for line in hints.splitlines():
        line = line.strip()
        if line.startswith("program specified minimum size:"):
            width, _, height = line.split(":", 1)[1].strip().partition(" by ")
            return int(width), int(height)
    return None


# An X error (a window gone between two calls) must not end the test process: Xlib's default handler exits.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


class X:
    """Keyboard and pointer through the XTest extension of the test display."""

    def __init__(self) -> None:
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XStringToKeysym.restype = ctypes.c_ulong
        self.xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.xlib.XSetErrorHandler(ctypes.cast(_X_ERROR_HANDLER, ctypes.c_void_p))
        self.display = self.xlib.XOpenDisplay(None)
        assert self.display, "no X display"

    def close(self) -> None:
        self.xlib.XCloseDisplay(self.display)

    def move(self, x: int, y: int) -> None:
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.xlib.XFlush(self.display)

    def point_into(self, geometry) -> None:
        """Moves the pointer to the middle of a window (x, y, width, height) and lets it settle: there is no
        window manager, so the pointer gives the focus."""
        x, y, width, height = geometry
        self.move(x + width // 2, y + height // 2)
        time.sleep(0.3)

    def button(self, pressed: bool, number: int = 1) -> None:
        self.xtst.XTestFakeButtonEvent(self.display, number, 1 if pressed else 0, 0)
        self.xlib.XFlush(self.display)

    def keys(self, *names: str) -> None:
        """Presses the keys in order and releases them in reverse ("Control_L", "l")."""
        codes = [self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(n.encode())) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.display, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, c, 0, 0)
        self.xlib.XFlush(self.display)


def answer_window(proc: subprocess.Popen, title: str, key: str | tuple[str, ...], timeout: float = 30) -> None:
    """Presses `key` (or each key of a tuple, in order) in the viewable window named `title` until `proc`
    ends. There is no window manager: the pointer gives the focus, and a key pressed while the window is
    still being set up can be lost, so the keys are pressed again every two seconds."""
    deadline = time.monotonic() + timeout
    geometry = None
    while geometry is None:
        if time.monotonic() > deadline or proc.poll() is not None:
            raise TimeoutError(f"no window {title!r} (process {'ended' if proc.poll() is not None else 'running'})")
        geometry = window_geometry(title)
        time.sleep(0.1)
    xinput = X()
    try:
        xinput.move(geometry[0] + 10, geometry[1] + 10)
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.5)
            for k in (key,) if isinstance(key, str) else key:
                xinput.keys(k)
            time.sleep(1.5)
    finally:
        xinput.close()
