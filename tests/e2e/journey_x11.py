"""Real key presses on the test display (XTest), for native windows that the web driver cannot reach,
such as the blocking dialog of a library database that cannot be opened."""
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


class Keyboard:
    """Pointer moves and key presses through the XTest extension of the current display."""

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
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = self.xlib.XOpenDisplay(None)
        assert self.display, "no X display"

    def close(self) -> None:
        self.xlib.XCloseDisplay(self.display)

    def move(self, x: int, y: int) -> None:
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.xlib.XFlush(self.display)

    def press(self, name: str) -> None:
        code = self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.xlib.XFlush(self.display)


def answer_window(proc: subprocess.Popen, title: str, key: str, timeout: float = 30) -> None:
    """Presses `key` in the viewable window named `title` until `proc` ends. There is no window manager:
    the pointer gives the focus, and a key pressed while the window is still being set up can be lost,
    so the key is pressed again every two seconds."""
    deadline = time.monotonic() + timeout
    geometry = None
    while geometry is None:
        if time.monotonic() > deadline or proc.poll() is not None:
            raise TimeoutError(f"no window {title!r} (process {'ended' if proc.poll() is not None else 'running'})")
        geometry = window_geometry(title)
        time.sleep(0.1)
    keyboard = Keyboard()
    try:
        keyboard.move(geometry[0] + 10, geometry[1] + 10)
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.5)
            keyboard.press(key)
            time.sleep(1.5)
    finally:
        keyboard.close()
