import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import App, Folders, binary_path  # noqa: E402
from x11 import X  # noqa: E402


def pytest_configure(config):
    if not os.environ.get("DISPLAY"):
        pytest.exit("the end-to-end tests need a display: run scripts/e2e.sh", returncode=2)
    if not Path(binary_path()).exists():
        pytest.exit(f"no program at {binary_path()}: build first", returncode=2)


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
