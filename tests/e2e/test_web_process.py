"""The window's web process ending under the program (a crash in WebKit or a graphics driver, made here by
killing it): the page comes back at its route in a new web process while the program runs on, and a page
that ends again and again is given up for a failure text instead of a reload loop."""
import os
import signal

from harness import _descendants, database_ready, viewable_windows


def _web_processes(app) -> set[int]:
    """The program's own web processes: found among its descendants, never by name across the machine."""
    found = set()
    for pid in _descendants(app.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(argv0) == b"WebKitWebProcess":
            found.add(pid)
    return found


def _kill_web_process(app) -> int:
    """Kills the program's one web process and gives its pid."""
    processes = app.wait_for(lambda: _web_processes(app), message="the window's web process")
    assert len(processes) == 1, processes
    pid = processes.pop()
    os.kill(pid, signal.SIGKILL)
    return pid


def _started(folders, start_app, route):
    folders.write_config('language = "en"\n')
    app = start_app()
    app.open_page("/#" + route)
    app.wait_for(lambda: app.page_ready_count() == 1, message="the page's start")
    app.wait_for(lambda: database_ready(app), message="the database")
    return app


# WebKitWebDriver deletes its session when the page's web process ends, so from then on the program is
# watched from outside: its log file, its processes and its window.

def test_a_killed_web_process_brings_the_page_back_at_its_route(folders, start_app):
    app = _started(folders, start_app, "/artists")
    program = app.pid
    killed = _kill_web_process(app)

    app.wait_for(lambda: app.page_ready_count() == 2, timeout=15, message='"UI is ready!" a second time')
    log = app.log_file()
    ended = ("The web process of window main ended (crashed); "
             "loading orvale://localhost/#/artists again in a new one")
    assert ended in log, log
    after = log[log.index(ended):]
    # the new page opened the route it showed, and the database, still open, answered it
    assert "Navigated to: /artists" in after
    assert "[DatabaseBridge] getAllArtists" in after
    assert _web_processes(app) and killed not in _web_processes(app)
    assert app.pid == program and app.ended() is None
    assert viewable_windows("Orvale", app.pid) == 1


def test_a_page_whose_web_process_keeps_ending_is_given_up_for_the_failure_text(folders, start_app):
    app = _started(folders, start_app, "/library")
    program = app.pid
    for ready in (2, 3):
        killed = _kill_web_process(app)
        app.wait_for(lambda: app.page_ready_count() == ready, timeout=15, message=f"start {ready} of the page")
        app.wait_for(lambda: killed not in _web_processes(app), message="the killed web process gone")
    _kill_web_process(app)

    app.wait_for(lambda: "not loading the page again" in app.log_file(), timeout=15, message="the page given up")
    log = app.log_file()
    assert "The web process of window main ended (crashed) 3 times within 60 seconds; not loading the page again" in log
    # no reload loop: the program runs on with its window shown (the failure drawn in place of the page)
    assert log.count("again in a new one") == 2
    assert app.page_ready_count() == 3
    assert app.pid == program and app.ended() is None
    assert viewable_windows("Orvale", app.pid) == 1
