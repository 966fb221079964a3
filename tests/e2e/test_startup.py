"""Start-up of the real program before and around the window: the legacy folder's move, the settings file
loaded, repaired or refused, the start-up lines on standard output, and the compatibility environment
that the web view's processes inherit."""
import os
import subprocess
from pathlib import Path

from harness import binary_path, run_launch


def _run_until_exit(folders, timeout=30):
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    return run_launch([binary_path()], folders.root, env=env, timeout=timeout)


def _descendants(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    kids = [int(p) for p in out.split()]
    return kids + [d for k in kids for d in _descendants(k)]


def _environ(pid):
    try:
        raw = Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    return dict(item.split("=", 1) for item in raw.decode(errors="replace").split("\0") if "=" in item)


def test_a_file_named_like_the_legacy_folder_is_moved_and_start_up_fails(folders):
    (folders.config / "pellory").write_text("not a folder")
    run = _run_until_exit(folders)
    assert run.returncode == 1, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "Renamed config folder from pellory to orvale"
    assert lines[1].startswith("[init] Error during initialization: ")
    assert "[init] Initialization successful" not in run.stdout
    assert (folders.config / "orvale").read_text() == "not a folder"
    assert not (folders.config / "pellory").exists()


def test_the_legacy_folder_is_moved_and_its_settings_are_loaded_and_normalised(folders, start_app):
    legacy = folders.config / "pellory"
    legacy.mkdir()
    (legacy / "config.toml").write_text('default_view = "Artists"\nunknown_key = 3\n')
    app = start_app()
    app.open_page()
    app.wait_for(lambda: app.url().endswith("#/artists"), message="the configured start page")
    out = app.log_text()
    renamed = out.index("Renamed config folder from pellory to orvale")
    ok = out.index("[init] Initialization successful")
    handling = out.index('[file_associations] Handling opened files at startup: ["')
    assert renamed < ok < handling
    assert "[file_associations] Found those valid paths: []" in out
    text = (folders.storage / "config.toml").read_text()
    assert 'default_view = "Artists"' in text and "unknown_key" not in text
    assert not legacy.exists()
    assert app.js("return window.__PELLORY_INITIAL_QUEUE") is None


def test_both_folders_present_leaves_the_legacy_one_alone(folders, start_app):
    legacy = folders.config / "pellory"
    legacy.mkdir()
    (legacy / "config.toml").write_text('default_view = "Playlists"\n')
    folders.write_config('default_view = "Artists"\n')
    app = start_app()
    app.open_page()
    assert app.invoke("plugin:config|get_config")["default_view"] == "Artists"
    assert (legacy / "config.toml").read_text() == 'default_view = "Playlists"\n'
    assert "Renamed config folder" not in app.log_text()


def test_a_broken_settings_file_is_replaced_by_the_defaults_without_a_message(folders, start_app):
    folders.write_config('library_sort_order = "Desc"\n')
    app = start_app()
    app.open_page()
    assert app.invoke("plugin:config|get_config")["library_sort_order"] == "Asc"
    assert 'library_sort_order = "Asc"' in (folders.storage / "config.toml").read_text()
    out = app.log_text()
    assert "[init] Initialization successful" in out
    assert "[init] Error" not in out


def test_wayland_compat_reaches_the_web_views_processes(folders, start_app):
    folders.write_config("wayland_compat = true\n")
    app = start_app()
    app.open_page()
    pids = [d for p in app.app_pids() for d in _descendants(p)]
    envs = [_environ(p) for p in pids]
    assert any(e.get("GDK_BACKEND") == "x11" and e.get("WEBKIT_DISABLE_COMPOSITING_MODE") == "1" for e in envs)


def test_without_wayland_compat_the_environment_is_left_as_it_was(folders, start_app):
    app = start_app(env={"WEBKIT_DISABLE_COMPOSITING_MODE": "keep"})
    app.open_page()
    pids = [d for p in app.app_pids() for d in _descendants(p)]
    envs = [_environ(p) for p in pids]
    assert envs and all(e.get("WEBKIT_DISABLE_COMPOSITING_MODE") == "keep" for e in envs if e)
    assert not any(e.get("GDK_BACKEND") == "x11" for e in envs)
