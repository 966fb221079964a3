"""Closing the main window in the real program, started as a user starts it (no test driver): the event
loop ends, the process exits with code 0, and the window's geometry is saved, never its visibility. A run
that read an embedded cover leaves no journal of that read behind."""
import json
import os
import subprocess

import x11
from harness import App, binary_path


def test_closing_the_window_ends_the_program_with_code_0_and_saves_its_geometry(folders):
    env = dict(os.environ, **folders.env())
    env.pop("ORVALE_AUTOMATION", None)
    log = folders.root / "program.log"
    with open(log, "wb") as out:
        proc = subprocess.Popen([binary_path()], env=env, stdout=out, stderr=subprocess.STDOUT)

    def running():
        assert proc.poll() is None, f"the program ended with {proc.returncode}:\n{log.read_text(errors='replace')}"
        return True

    def ready_log():
        p = folders.storage / "orvale.log"
        return p.exists() and "UI is ready!" in p.read_text(errors="replace")

    try:
        # the page shows the window once it is ready; only this program's window is looked at
        window = App.wait_for(lambda: running() and x11.windows(proc.pid, "Orvale"), timeout=30,
                              message="the window shown by the page")[0]
        App.wait_for(lambda: running() and ready_log(), timeout=30, message="the page's start finished")

        def closed():
            # asked as a window manager asks; again if the request came while the window was still busy
            x11.close_window(window.id)
            try:
                proc.wait(timeout=2)
            except subprocess.TimeoutExpired:
                return False
            return True
        App.wait_for(closed, timeout=30, interval=0, message="the program ended by the close request")
        assert proc.returncode == 0, log.read_text(errors="replace")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    App.wait_for(lambda: x11.windows(proc.pid, viewable=None) == [], message="the program's windows gone")
    state = json.loads((folders.config / "app.orvale.player" / ".window-state.json").read_text())
    main = state["main"]
    assert main["width"] >= 900 and main["height"] >= 550
    assert "visible" not in main


def test_a_run_that_read_an_embedded_cover_leaves_no_journal_of_its_reads_behind(folders, start_app, tmp_path):
    picture = tmp_path / "cover.png"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16",
                    "-frames:v", "1", str(picture)], check=True)
    song = tmp_path / "song.mp3"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1",
                    "-i", str(picture), "-map", "0:a", "-map", "1:v", "-disposition:v", "attached_pic",
                    "-metadata", "title=Song", str(song)], check=True)

    def journals():
        return sorted(p.name for p in folders.storage.glob("tag-reads-*"))

    app = start_app()
    app.open_page()
    window = app.wait_for(lambda: app.windows("Orvale"), timeout=30, message="the window shown by the page")[0]
    assert app.invoke("plugin:cover|get_cover", {"path": str(song)}).startswith("data:")
    # the lookups' journal lives as long as the program
    assert len(journals()) == 1, journals()

    def closed():
        # asked as a window manager asks; again if the request came while the window was still busy
        x11.close_window(window.id)
        try:
            return App.wait_for(lambda: app.ended(), timeout=2, message="the program's end")
        except TimeoutError:
            return None
    ended = App.wait_for(closed, timeout=30, interval=0, message="the program ended by the close request")
    assert ended == "exit code 0", app._log_tail()
    assert journals() == []
