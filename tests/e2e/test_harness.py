"""The harness itself, on the test display: an X error never ends the test process, a program that
crashes is reported at once with its signal and output, and stop() leaves no process or window behind."""
import os
import signal
import time

import pytest

import x11
from harness import App, ProgramEnded, _alive

# Set to "address" by whoever runs the AddressSanitizer build (docs/sanitizers.md). Its own handler
# answers SIGSEGV, even one sent from outside: it prints its report and ends the program with code 1.
UNDER_ASAN = os.environ.get("ORVALE_E2E_SANITIZER") == "address"


def test_an_x_error_is_reported_and_does_not_end_the_test_process():
    gone = 0x3ffffff  # no window has this id: the server answers BadWindow
    assert x11.close_window(gone) is False
    assert x11.window_geometry("no such window") is None
    xinput = x11.X()
    try:
        assert xinput.sync() is True
    finally:
        xinput.close()


def test_a_crash_is_reported_at_once_with_the_signal_and_the_output(app):
    app.open_page()
    pid = app.pid
    assert pid and app.windows(viewable=None)
    os.kill(pid, signal.SIGSEGV)
    started = time.monotonic()
    with pytest.raises(ProgramEnded) as ended:
        app.wait_for(lambda: False, timeout=60, message="something that never comes")
    assert time.monotonic() - started < 30
    if UNDER_ASAN:
        assert "ended with exit code 1" in str(ended.value)
        assert "SUMMARY: AddressSanitizer: SEGV" in str(ended.value)
    else:
        assert "signal 11 (SIGSEGV)" in str(ended.value)
    assert "the end of its output" in str(ended.value)
    # a command sent to the crashed program says the same
    with pytest.raises(ProgramEnded):
        app.js("return 1")


def test_stop_waits_for_every_process_and_window_of_the_run(app):
    app.open_page()
    app.invoke("plugin:app-menu|show_window")
    app.wait_for(lambda: app.windows("Orvale"), message="the window")
    processes, pid = app.processes(), app.pid
    assert pid in processes and len(processes) > 2  # the driver, the program and its WebKit processes
    app.stop()
    assert not any(_alive(p) for p in processes)
    assert x11.windows(pid, viewable=None) == []
    app.stop()  # a second stop does nothing
