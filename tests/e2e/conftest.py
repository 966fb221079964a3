import ctypes
import os
import sys
import warnings
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import x11  # noqa: E402
from harness import App, Folders, binary_path, wait_gone, _descendants  # noqa: E402
from x11 import X  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36


def pytest_configure(config):
    if not os.environ.get("DISPLAY"):
        pytest.exit("the end-to-end tests need a display: run scripts/e2e.sh", returncode=2)
    if not Path(binary_path()).exists():
        pytest.exit(f"no program at {binary_path()}: build first", returncode=2)
    # Processes a test started stay this process's descendants when their parent ends first (the WebKit
    # processes of a program that was killed), so the check after each test finds them.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    x11.xlib()  # the X error handlers, before anything talks to the display
    _mark("started")


def pytest_sessionfinish(session, exitstatus):
    _mark(f"finished {int(exitstatus)}")


def _mark(text: str) -> None:
    """Tells scripts/e2e.sh how far pytest got: a run that ends without "finished" has crashed."""
    path = os.environ.get("ORVALE_E2E_PROGRESS")
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


@pytest.fixture(autouse=True)
def _nothing_left_behind():
    """After each test, waits until every process it started has ended and their windows are gone, so the
    next test starts on an empty display; what is still running after the time limit is killed and
    reported as a warning."""
    yield
    killed = wait_gone(_descendants(os.getpid()), timeout=15)
    if killed:
        warnings.warn(f"processes still running after the test were killed: {killed}")
    # every window with an owner belongs to a process of this run, all of which have ended
    try:
        App.wait_for(lambda: not _owned_windows(), timeout=10, message="the windows of the test's programs gone")
    except TimeoutError:
        warnings.warn(f"windows left on the display after the test: {_owned_windows()}")


def _owned_windows():
    return [w for w in x11.windows(viewable=None) if w.pid is not None]


@pytest.fixture
def folders(tmp_path) -> Folders:
    return Folders.make(tmp_path)


@pytest.fixture
def start_app(folders):
    """start_app(args=None, env=None) starts the program with the test's folders; all are stopped at the end."""
    started = []

    def start(args=None, env=None):
        app = App.start(folders, args=args, env=env)
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


@pytest.fixture
def app(start_app) -> App:
    return start_app()


@pytest.fixture
def xinput():
    """Real keys and pointer on the test display (x11.X)."""
    x = X()
    yield x
    x.close()
