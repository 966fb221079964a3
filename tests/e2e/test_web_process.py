"""The window's web process ending under the program (a crash in WebKit or a graphics driver, made here by
killing it): the page comes back at its route in a new web process while the program runs on, and a page
that ends again and again is given up for a failure text instead of a reload loop; files a later launch
hands over then are refused, and that launch says so. A web process that ends
before its page's first load finished, or that stops, never leaves an invisible program: the page comes
back or the failure text shows, and a later launch shows the window all the same. A web process that works,
however slowly, is left to bring its page up; one the shell ended runs to its end."""
import os
import select
import signal
import subprocess
import sys
import time

import pytest

import x11
from harness import (TIME_SCALE, _alive, _descendants, binary_path, database_ready, make_audio, run_launch,
                     run_launch_told_in_a_window, viewable_windows)
from test_lifecycle import _Run, _user_env, _wait


def _web_processes(app) -> set[int]:
    """The program's own web processes: found among its descendants, never by name across the machine."""
    return _web_processes_of(app.pid)


def _web_processes_of(program: int) -> set[int]:
    found = set()
    for pid in _descendants(program):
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


def _give_up_the_page(app) -> None:
    """Kills the page's web process each time it has come back, until the shell gives the page up."""
    for ready in (2, 3):
        killed = _kill_web_process(app)
        app.wait_for(lambda: app.page_ready_count() == ready, timeout=15, message=f"start {ready} of the page")
        app.wait_for(lambda: killed not in _web_processes(app), message="the killed web process gone")
    _kill_web_process(app)
    app.wait_for(lambda: "not loading the page again" in app.log_file(), timeout=15, message="the page given up")


def test_a_page_whose_web_process_keeps_ending_is_given_up_for_the_failure_text(folders, start_app):
    app = _started(folders, start_app, "/library")
    program = app.pid
    _give_up_the_page(app)
    log = app.log_file()
    assert "The web process of window main ended (crashed) 3 times within 60 seconds; not loading the page again" in log
    # no reload loop: the program runs on with its window shown (the failure drawn in place of the page)
    assert log.count("again in a new one") == 2
    assert app.page_ready_count() == 3
    assert app.pid == program and app.ended() is None
    assert viewable_windows("Orvale", app.pid) == 1


def test_files_handed_to_a_page_given_up_are_refused_and_the_launch_says_so(folders, start_app, tmp_path):
    song = make_audio(tmp_path / "refused.ogg", 6.0, title="Refused")
    app = _started(folders, start_app, "/library")
    _give_up_the_page(app)

    second, window = run_launch_told_in_a_window([binary_path(), str(song)], folders.root, 60, env=_user_env(folders))
    assert second.returncode == 1, second.stdout + second.stderr
    assert window.name == "Orvale cannot open files now"
    assert ("Could not hand over to the running instance, not starting a second one: the running instance refused "
            "the handover: it cannot open files now") in second.stderr
    assert "Refused the files of a later launch: the window shows a failure in place of the page" in app.log_file()
    # nothing was sent to the page that is not there
    assert "Handling opened files from command line arguments" not in app.log_text()
    # a launch without files only shows the window, which it does as before
    plain = run_launch([binary_path()], folders.root, env=_user_env(folders), timeout=60)
    assert plain.returncode == 0, plain.stdout + plain.stderr
    assert app.ended() is None
    assert viewable_windows("Orvale", app.pid) == 1


def _picture(region) -> list[list[int]]:
    return x11.screen_pixels(*region)


def _differing(picture, other) -> int:
    """How many pixels differ between two pictures of one region."""
    return sum(p != q for row, other_row in zip(picture, other) for p, q in zip(row, other_row))


def _steady_picture(region) -> list[list[int]]:
    """What the screen shows in a region once it has stopped changing."""
    pictures = [_picture(region)]
    while True:
        time.sleep(0.3)
        pictures.append(_picture(region))
        if pictures[-1] == pictures[-2]:
            return pictures[-1]
        assert len(pictures) < 100 * TIME_SCALE, "the page never stopped changing"


LANGUAGE_SELECT = "[...document.querySelectorAll('select')].find(s => [...s.options].some(o => o.value === 'zh-TW'))"


def test_a_page_loaded_again_after_its_web_process_ended_shows_the_language_chosen_meanwhile(
        folders, start_app, xinput):
    # nothing stored: the program starts in its default language, Chinese
    app = start_app()
    app.open_page("/#/settings/ui")
    app.wait_for(lambda: app.page_ready_count() == 1, message="the page's start")
    app.wait_for(lambda: database_ready(app), message="the database")
    app.wait_for(lambda: app.js(f"return !!{LANGUAGE_SELECT}"), message="the language setting")
    window = app.wait_for(lambda: app.window_geometry(), message="the window")
    xinput.move(window[0] + window[2] + 100, window[1] + window[3] + 100)  # over nothing of the page
    # only the settings' tab menu, which holds translated texts and nothing that moves, scrolls or shows
    # a notice: the rest of the page may differ for reasons of its own once loaded again
    tabs = app.js("const r = document.querySelector('main nav').getBoundingClientRect();"
                  "return [r.left, r.top, r.width, r.height].map(Math.round);")
    assert tabs[2] > 0 and tabs[3] > 0, tabs
    region = (window[0] + tabs[0], window[1] + tabs[1], tabs[2], tabs[3])
    app.wait_for(lambda: viewable_windows("Orvale", app.pid) == 1, message="the window shown")
    app.wait_for(lambda: len({p for row in _picture(region) for p in row}) > 1, message="the tab menu drawn")
    chinese = _steady_picture(region)

    # English chosen in the settings: stored, shown, and the start-up record left as it was
    app.js("const select = " + LANGUAGE_SELECT + ";"
           "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'en');"
           "select.dispatchEvent(new Event('change', {bubbles: true}));")
    app.wait_for(lambda: 'language = "en"' in (folders.storage / "config.toml").read_text(), message="English stored")
    app.wait_for(lambda: app.js("return document.querySelector('main').innerText.includes('Language')"),
                 message="the page in English")
    assert app.js("return window.__PELLORY_INITIAL_CONFIG.language") == "zh-CN"
    # the tab menu drawn again in English, which may come a little after the text
    app.wait_for(lambda: _picture(region) != chinese, message="the tab menu in English")
    english = _steady_picture(region)
    assert english != chinese

    _kill_web_process(app)
    app.wait_for(lambda: app.page_ready_count() == 2, timeout=15, message='"UI is ready!" a second time')
    # The page back in English: far nearer the English picture than the Chinese one (a new page may
    # smooth a few edges otherwise, or show a tab's focus); in its start-up language it would show the
    # Chinese picture.
    def in_english() -> bool:
        now = _picture(region)
        return _differing(now, english) * 3 < _differing(now, chinese)

    app.wait_for(in_english, timeout=15, interval=0.3, message="the page back in English")
    assert 'language = "en"' in (folders.storage / "config.toml").read_text()


# The program run as a user runs it (no driver, which would end its session with the web process), its
# page loaded by the shell itself.

def _has_sent_its_id(web: int) -> bool:
    """Whether the web process has sent WebKit its process id: it closes the socket named by its last
    argument right after. WebKit ends the whole program (SIGTRAP after "readPIDFromPeer: Unexpected short
    read from PID socket") when a web process dies before that, which no program can prevent; these tests
    end web processes only after it."""
    try:
        with open(f"/proc/{web}/cmdline", "rb") as f:
            socket_fd = f.read().rstrip(b"\0").split(b"\0")[-1].decode()
        return not os.path.exists(f"/proc/{web}/fd/{socket_fd}")
    except (OSError, ValueError):
        return False


def _new_web_process(run: _Run, known: set[int]) -> int:
    found = _wait(lambda: _web_processes_of(run.proc.pid) - known or run.proc.poll() is not None, 60,
                  "a new web process")
    assert run.proc.poll() is None, run.output()
    assert len(found) == 1, found
    return found.pop()


def _stop_new_web_process(run: _Run, known: set[int]) -> int:
    """Stops the program's next web process as soon as it appears (before it has sent its id)."""
    web = _new_web_process(run, known)
    os.kill(web, signal.SIGSTOP)
    return web


def _kill_before_its_page_loads(run: _Run, known: set[int]) -> int:
    """Kills the program's next web process before its page's load finished: stopped as soon as it has
    sent its id, so that its page cannot load on, then killed."""
    web = _new_web_process(run, known)
    _wait(lambda: _has_sent_its_id(web) or not _alive(web), 60, "the web process's id sent")
    os.kill(web, signal.SIGSTOP)
    if run.has_line("Navigating to") or run.has_line("UI is ready!"):
        os.kill(web, signal.SIGCONT)
        pytest.skip("the page loaded before its web process could be stopped")
    os.kill(web, signal.SIGKILL)
    return web


def _ended_by_themselves(*stopped: int) -> None:
    """Web processes the test stopped and the shell ended: resumed by the shell, each has found that WebKit
    let go of it and ended."""
    _wait(lambda: not any(_alive(p) for p in stopped), 30, "the stopped web processes ended")


def _second_launch(folders) -> None:
    second = run_launch([binary_path()], folders.root, env=_user_env(folders), timeout=60)
    assert second.returncode == 0, second.stdout + second.stderr


def _window_shown(run: _Run) -> bool:
    return len(x11.windows(run.proc.pid, "Orvale")) == 1


_ENDED_STOPPED = ("The web process of window main is ended: its page did not come back and it made no progress for "
                  "15 seconds; loading orvale://localhost/index.html again in a new one")


def _has_ended(pidfd: int) -> bool:
    """Whether the process behind a pidfd has ended (a pidfd reaches its own process only, whatever number
    the system gives out later)."""
    return bool(select.select([pidfd], [], [], 0)[0])


def _close_and_wait(run: _Run) -> int:
    """Closes the program's window as a user does; its exit code."""
    _wait(lambda: _window_shown(run), 30, "the window shown")
    x11.close_window(x11.windows(run.proc.pid, "Orvale")[0].id)
    return run.proc.wait(timeout=30 * TIME_SCALE)


def _hands_over_to(run: _Run, folders) -> None:
    """A launch hands over to the running program, which is still running once it has."""
    with open(folders.root / "handover-launch.log", "ab") as kept:
        second = subprocess.Popen([binary_path()], env=_user_env(folders), stdout=kept, stderr=subprocess.STDOUT)
    try:
        _wait(lambda: second.poll() is not None or run.proc.poll() is not None, 60, "the launch handed over")
    finally:
        if second.poll() is None:  # the program has ended: the launch became the running instance
            second.kill()
        second.wait()
    assert run.proc.poll() is None, run.output()
    assert second.returncode == 0


def _no_web_process_left(*pidfds: int) -> None:
    """After the program's end: its web processes have ended, and none of it is left under this test (which
    takes in the orphans of the programs it started)."""
    _wait(lambda: all(_has_ended(fd) for fd in pidfds) and not _web_processes_of(os.getpid()), 30,
          "the program's web processes ended")


@pytest.mark.parametrize("kills", [1, 2])
def test_a_web_process_killed_before_the_first_load_finished_brings_the_page_back(folders, kills):
    folders.write_config('language = "en"\n')
    run = _Run(_user_env(folders))
    try:
        known: set[int] = set()
        for _ in range(kills):
            known.add(_kill_before_its_page_loads(run, known))
        _wait(lambda: run.has_line("UI is ready!") or run.proc.poll() is not None, 60, "the page back")
        assert run.proc.poll() is None, run.output()
        # its first load never finished: its address was loaded anew, each time
        again = "The web process of window main ended (crashed); loading orvale://localhost/index.html again"
        assert run.output().count(again) == kills, run.output()
        assert run.has_line("Navigating to '/library'")
        _wait(lambda: _window_shown(run), 30, "the window shown")
        _second_launch(folders)
        assert _window_shown(run) and run.proc.poll() is None
    finally:
        run.end()


def test_a_web_process_that_stops_is_ended_and_a_launch_meanwhile_shows_the_window(folders):
    folders.write_config('language = "en"\n')
    run = _Run(_user_env(folders))
    try:
        killed = _kill_before_its_page_loads(run, set())
        stopped = _stop_new_web_process(run, {killed})
        # nothing has shown the window: the page never ran
        if run.has_line("did not come back"):
            pytest.skip("the machine is too busy: the page's time to come back passed before the launch")
        assert not x11.windows(run.proc.pid, "Orvale"), run.output()
        # a launch meanwhile hands over to the running program, which shows its window
        _second_launch(folders)
        _wait(lambda: _window_shown(run), 30, "the window shown by the launch")
        # the stopped web process is ended in time and the page comes back in a new one
        _wait(lambda: run.has_line("UI is ready!") or run.proc.poll() is not None, 90, "the page back")
        assert run.proc.poll() is None, run.output()
        assert run.has_line(_ENDED_STOPPED), run.output()
        assert _window_shown(run)
        _ended_by_themselves(stopped)
    finally:
        run.end()


def test_a_page_that_never_comes_back_counts_toward_giving_up_and_the_window_shows_the_failure(folders):
    folders.write_config('language = "en"\n')
    run = _Run(_user_env(folders))
    try:
        known = {_kill_before_its_page_loads(run, set())}
        # the next two web processes stop at once: each counts as one more end once its time has passed
        for _ in range(2):
            known.add(_stop_new_web_process(run, known))
            _wait(lambda: run.output().count("did not come back") == len(known) - 1 or run.proc.poll() is not None,
                  90, "the stopped web process ended")
        _wait(lambda: run.has_line("not loading the page again") or run.proc.poll() is not None, 30, "given up")
        assert run.proc.poll() is None, run.output()
        assert run.has_line("The web process of window main ended (its page did not come back and it made no "
                            "progress for 15 seconds) 3 times within 60 seconds; not loading the page again"), \
            run.output()
        assert not run.has_line("UI is ready!")
        # the failure text is drawn by the shell in the window it shows
        _wait(lambda: _window_shown(run), 30, "the window with the failure text")
        _second_launch(folders)
        assert _window_shown(run) and run.proc.poll() is None
        _ended_by_themselves(*known)
    finally:
        run.end()


@pytest.mark.parametrize("then", ["killed", "left alone"])
def test_a_web_process_given_up_on_runs_to_its_end_and_harms_nothing_later(folders, then):
    folders.write_config('language = "en"\n')
    run = _Run(_user_env(folders))
    handles = []
    try:
        stopped = _new_web_process(run, set())
        handles.append(os.pidfd_open(stopped))
        signal.pidfd_send_signal(handles[0], signal.SIGSTOP)
        _wait(lambda: run.has_line("UI is ready!") or run.proc.poll() is not None, 90, "the page back")
        assert run.proc.poll() is None, run.output()
        assert run.has_line(_ENDED_STOPPED), run.output()
        handles += [os.pidfd_open(p) for p in _web_processes_of(run.proc.pid) - {stopped}]
        if then == "killed" and not _has_ended(handles[0]):
            signal.pidfd_send_signal(handles[0], signal.SIGKILL)
        # ended and reaped by the program, which lives on (WebKit ends the whole program when a web process
        # it waits for dies, as one that is still stopped would be) and takes a launch's handover
        _wait(lambda: not os.path.exists(f"/proc/{stopped}") or run.proc.poll() is not None, 30,
              "the web process given up on gone")
        _hands_over_to(run, folders)
        assert _window_shown(run)
        assert _close_and_wait(run) == 0, run.output()
        _no_web_process_left(*handles)
    finally:
        run.end()
        for fd in handles:
            os.close(fd)


def test_a_web_process_stopped_when_the_window_closes_ends_with_the_program(folders):
    folders.write_config('language = "en"\n')
    run = _Run(_user_env(folders))
    try:
        _wait(lambda: run.has_line("UI is ready!") or run.proc.poll() is not None, 60, "the page up")
        _wait(lambda: _window_shown(run), 30, "the window shown")
        (web,) = _web_processes_of(run.proc.pid)
        handle = os.pidfd_open(web)
        try:
            signal.pidfd_send_signal(handle, signal.SIGSTOP)
            assert _close_and_wait(run) == 0, run.output()
            _no_web_process_left(handle)
        finally:
            os.close(handle)
    finally:
        run.end()


# The program and its children pinned to one CPU beside busy loops: its page takes far longer than the
# bound for a web process that makes no progress, while its web process works all along.
_BUSY_LOOPS = 24


def test_a_page_slowed_by_a_busy_machine_is_left_to_come_up(folders):
    folders.write_config('language = "en"\n')
    cpu = str(max(os.sched_getaffinity(0)))
    loops = [subprocess.Popen(["taskset", "-c", cpu, sys.executable, "-c", "while True: pass"])
             for _ in range(_BUSY_LOOPS)]
    try:
        run = _Run(_user_env(folders), prefix=("taskset", "-c", cpu))
        try:
            _wait(lambda: run.has_line("UI is ready!") or run.has_line("not loading the page again")
                  or run.proc.poll() is not None, 600, "the page up")
            assert run.proc.poll() is None, run.output()
            assert not run.has_line("did not come back"), run.output()
            assert not run.has_line("again in a new one"), run.output()
            assert run.output().count("UI is ready!") == 1
        finally:
            run.end()
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
