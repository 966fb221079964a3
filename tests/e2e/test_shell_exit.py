"""Closing the main window in the real program, started as a user starts it (no test driver): the event
loop ends, the process exits with code 0, and the window's geometry is saved, never its visibility."""
import ctypes
import json
import os
import subprocess
import time

from harness import binary_path, viewable_windows


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _window_id(title):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        line = line.strip()
        if f'"{title}"' in line and line.startswith("0x"):
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
            if "Map State: IsViewable" in info:
                return int(wid, 16)
    return None


def _close_window(wid):
    """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.display = display
    event.xclient.window = wid
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def test_closing_the_window_ends_the_program_with_code_0_and_saves_its_geometry(folders):
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    proc = subprocess.Popen([binary_path()], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 30
        wid = None
        while wid is None and time.monotonic() < deadline:
            wid = _window_id("Orvale")  # the page shows the window once it is ready
            time.sleep(0.2)
        assert wid, "the page never showed the window"
        time.sleep(0.5)
        _close_window(wid)
        assert proc.wait(timeout=20) == 0, proc.stdout.read().decode(errors="replace")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert viewable_windows("Orvale") == 0
    state = json.loads((folders.config / "app.orvale.player" / ".window-state.json").read_text())
    main = state["main"]
    assert main["width"] >= 900 and main["height"] >= 550
    assert "visible" not in main
