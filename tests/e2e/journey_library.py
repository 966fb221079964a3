"""A generated music library for the end-to-end journeys: 2,000 tagged tracks in every supported format,
album folders with cover images (one album with embedded covers), a compilation album, a few longer
tracks to play and seek, and `.m3u` playlists. Made once with ffmpeg (one short base file per format,
then copied and retagged by one ffmpeg run per album, in parallel) and kept under the temporary folder, keyed by LAYOUT_VERSION, so
later runs only check it is complete."""
from __future__ import annotations

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

LAYOUT_VERSION = 6
FORMATS = ["mp3", "flac", "ogg", "m4a", "opus", "aac", "wav", "3gp", "weba"]
ARTISTS = 19            # 19 artists x 5 albums x 20 tracks = 1,900 ordinary tracks
ALBUMS_PER_ARTIST = 5
TRACKS_PER_ALBUM = 20
COMPILATION_TRACKS = 94  # by as many artists, one album artist "Various Artists"
LONG_TRACKS = 6          # 12-second tracks of "Long Player" by "Slow Band"
TOTAL = ARTISTS * ALBUMS_PER_ARTIST * TRACKS_PER_ALBUM + COMPILATION_TRACKS + LONG_TRACKS  # 2,000

# ffmpeg's encoder and container for each extension, at a low sample rate (opus needs 8 kHz at least)
_ENCODE = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "16k"],
    "flac": ["-c:a", "flac"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "0"],
    "m4a": ["-c:a", "aac", "-b:a", "16k"],
    "opus": ["-c:a", "libopus", "-b:a", "8k"],
    "aac": ["-c:a", "aac", "-b:a", "16k", "-f", "adts"],
    "wav": ["-c:a", "pcm_s16le"],
    "3gp": ["-c:a", "aac", "-b:a", "16k"],
    "weba": ["-c:a", "libopus", "-b:a", "8k", "-f", "webm"],
}
# the muxer of each extension (the temporary name hides it from ffmpeg), with its tag options
_MUXER = {"mp3": ["-f", "mp3", "-id3v2_version", "3"], "flac": ["-f", "flac"], "ogg": ["-f", "ogg"],
          "m4a": ["-f", "ipod"], "opus": ["-f", "opus"], "aac": ["-f", "adts", "-write_id3v2", "1"],
          "wav": ["-f", "wav"], "3gp": ["-f", "mp4"], "weba": ["-f", "webm"]}
# the primary tag of WAV is ID3v2, which ffmpeg does not write there: it is added as an "id3 " chunk


@dataclass(frozen=True)
class Entry:
    rel: str
    title: str
    artist: str
    album: str
    album_artist: str
    track: int
    compilation: bool = False
    seconds: float = 1.0


@dataclass
class Library:
    root: Path
    entries: list[Entry]

    @property
    def music(self) -> Path:
        return self.root / "music"

    def path(self, entry: Entry) -> Path:
        return self.music / entry.rel

    def by_ext(self, ext: str) -> list[Entry]:
        return [e for e in self.entries if e.rel.endswith("." + ext)]

    @property
    def playlists(self) -> dict[str, list[str]]:
        """m3u file (relative to music) -> the entries' relative paths it names that exist."""
        return json.loads((self.root / "playlists.json").read_text())


def _entries() -> list[Entry]:
    out: list[Entry] = []
    n = 0
    for a in range(ARTISTS):
        artist = f"Artist {a:02}"
        for b in range(ALBUMS_PER_ARTIST):
            album = f"Album {a:02}-{b}"
            for t in range(TRACKS_PER_ALBUM):
                ext = FORMATS[n % len(FORMATS)]
                n += 1
                out.append(Entry(f"{artist}/{album}/{t + 1:02} Song {a:02}-{b}-{t:02}.{ext}",
                                 f"Song {a:02}-{b}-{t:02}", artist, album, artist, t + 1))
    # compilation flags are read from ID3v2 TCMP only: the album is mp3
    for t in range(COMPILATION_TRACKS):
        out.append(Entry(f"Compilations/Hits/{t + 1:03} Hit {t:03}.mp3", f"Hit {t:03}", f"Guest {t:03}",
                         "Hits", "Various Artists", t + 1, compilation=True))
    for t in range(LONG_TRACKS):
        ext = ["mp3", "flac", "ogg", "m4a", "opus", "wav"][t]
        out.append(Entry(f"Slow Band/Long Player/{t + 1:02} Long {t}.{ext}", f"Long {t}", "Slow Band",
                         "Long Player", "Slow Band", t + 1, seconds=12.0))
    return out


def _run(cmd: list[str]) -> None:
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *cmd], check=True)


def _base(dir_: Path, ext: str, seconds: float) -> Path:
    path = dir_ / f"base-{seconds:g}.{ext}"
    if not path.exists():
        rate = "48000" if ext in ("opus", "weba") else "8000"
        _run(["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate={rate}",
              "-ac", "1", "-vn", *_ENCODE[ext], str(path)])
    return path


def _meta(e: Entry) -> dict[str, str]:
    return {"title": e.title, "artist": e.artist, "album": e.album, "album_artist": e.album_artist,
            "track": f"{e.track}/{TRACKS_PER_ALBUM}", "genre": "Test", "date": "2001"}


def _tag_album(bases: dict[tuple[str, float], Path], targets: list[tuple[Path, Entry]], cover: Path | None) -> None:
    """Copies and retags the tracks of one album with one ffmpeg run (one output per track)."""
    inputs: list[Path] = []
    outputs: list[str] = []
    for target, e in targets:
        ext = target.suffix[1:]
        target.parent.mkdir(parents=True, exist_ok=True)
        base = bases[(ext, e.seconds)]
        if base not in inputs:
            inputs.append(base)
        outputs += ["-map", f"{inputs.index(base)}:a"]
        if cover is not None and ext == "mp3":  # embedded cover pictures in this album's mp3 files
            outputs += ["-map", "COVER:v", "-disposition:v", "attached_pic", "-metadata:s:v", "comment=Cover (front)"]
        outputs += ["-c", "copy"]
        for k, v in _meta(e).items():
            outputs += ["-metadata", f"{k}={v}"]
        outputs += [*_MUXER[ext], str(target.with_name(target.name + ".part"))]
    args = [a for p in inputs for a in ("-i", str(p))]
    if cover is not None:
        args += ["-i", str(cover)]
        outputs = [a.replace("COVER:v", f"{len(inputs)}:v") for a in outputs]
    _run([*args, *outputs])
    for target, e in targets:
        tmp = target.with_name(target.name + ".part")
        if target.suffix == ".wav":
            _add_id3_chunk(tmp, _meta(e))
        if e.compilation:  # ffmpeg writes no TCMP frame (only TXXX): the tag is replaced by one that has it
            _replace_id3(tmp, _meta(e), {"TCMP": "1"})
        tmp.rename(target)


def _id3v24(meta: dict[str, str], extra: dict[str, str] | None = None) -> bytes:
    frames = b""
    for frame_id, text in (extra or {}).items():
        data = b"\x03" + text.encode()
        frames += frame_id.encode() + len(data).to_bytes(4, "big") + b"\0\0" + data
    for frame_id, key in (("TIT2", "title"), ("TPE1", "artist"), ("TALB", "album"), ("TPE2", "album_artist"),
                          ("TRCK", "track"), ("TCON", "genre"), ("TDRC", "date")):
        data = b"\x03" + meta[key].encode()  # UTF-8 text; sizes below 128 read the same synchsafe
        frames += frame_id.encode() + len(data).to_bytes(4, "big") + b"\0\0" + data
    size = len(frames)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x04\x00\x00" + synchsafe + frames


def _replace_id3(path: Path, meta: dict[str, str], extra: dict[str, str]) -> None:
    data = path.read_bytes()
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        data = data[10 + size:]
    path.write_bytes(_id3v24(meta, extra) + data)


def _add_id3_chunk(path: Path, meta: dict[str, str]) -> None:
    tag = _id3v24(meta)
    chunk = b"id3 " + len(tag).to_bytes(4, "little") + tag + (b"\0" if len(tag) % 2 else b"")
    data = bytearray(path.read_bytes()) + chunk
    data[4:8] = (len(data) - 8).to_bytes(4, "little")
    path.write_bytes(bytes(data))


def _playlists(lib_root: Path, entries: list[Entry]) -> dict[str, list[str]]:
    music = lib_root / "music"
    first = [e.rel for e in entries if e.album == "Album 00-0"][:5]
    long = [e.rel for e in entries if e.album == "Long Player"]
    # relative entries, a comment, a missing file and a blank line
    (music / "Artist 00" / "Album 00-0" / "favourites.m3u").write_text(
        "#EXTM3U\n" + "".join(f"{Path(r).name}\n" for r in first) + "missing.mp3\n\n")
    # absolute entries behind a byte-order mark
    (music / "Slow Band" / "long.m3u").write_bytes(
        "\ufeff".encode() + "".join(f"{music / r}\n" for r in long).encode())
    return {"Artist 00/Album 00-0/favourites.m3u": first, "Slow Band/long.m3u": long}


def build(root: Path | None = None) -> Library:
    """The library, made once per LAYOUT_VERSION (about 5 s on 8 cores) and then reused."""
    root = root or Path(os.environ.get("ORVALE_E2E_CACHE", tempfile.gettempdir())) / f"orvale-e2e-library-v{LAYOUT_VERSION}"
    entries = _entries()
    lib = Library(root, entries)
    root.parent.mkdir(parents=True, exist_ok=True)
    # one maker at a time: several test runs may share the temporary folder
    with open(root.parent / (root.name + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (root / "complete").exists():
            _make(lib)
    return lib


def _make(lib: Library) -> None:
    root, entries = lib.root, lib.entries
    if root.exists():
        shutil.rmtree(root)
    bases = root / "bases"
    bases.mkdir(parents=True)
    cover = bases / "cover.jpg"
    _run(["-f", "lavfi", "-i", "color=c=orange:s=64x64", "-frames:v", "1", str(cover)])
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        base_of = {(ext, s): pool.submit(_base, bases, ext, s)
                   for ext in FORMATS for s in {e.seconds for e in entries}}
        base_of = {k: f.result() for k, f in base_of.items()}
        albums: dict[str, list[tuple[Path, Entry]]] = {}
        for e in entries:
            albums.setdefault(e.album, []).append((lib.music / e.rel, e))
        jobs = [pool.submit(_tag_album, base_of, targets, cover if album == "Album 01-0" else None)
                for album, targets in albums.items()]
        for j in jobs:
            j.result()
    # a cover image file beside the tracks of every first album but the one with embedded covers
    for a in range(2, ARTISTS):
        shutil.copyfile(cover, lib.music / f"Artist {a:02}" / f"Album {a:02}-0" / "cover.jpg")
    (root / "playlists.json").write_text(json.dumps(_playlists(root, entries)))
    (root / "complete").write_text(str(len(entries)))
