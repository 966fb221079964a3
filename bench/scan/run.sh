#!/usr/bin/env bash
# Times the library scan against mpd's database update and a plain TagLib loop on the same 10,000
# files. Usage: bench/scan/run.sh [BUILD_DIR] [COUNT]   (BUILD_DIR defaults to build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
count="${2:-10000}"
work="${BENCH_DIR:-/tmp/orvale-scan-bench}"

if ! command -v mpd >/dev/null; then
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends mpd
fi

cmake --build "$build" --target bench_scan >/dev/null
bench="$build/bench/scan/bench_scan"

if [[ ! -f "$work/.generated-$count" ]]; then
  rm -rf "$work"; mkdir -p "$work/music"
  "$bench" generate "$work/music" "$count"
  touch "$work/.generated-$count"
fi
sync
# Every reader below starts from a warm page cache: read the files once first.
cat "$work"/music/*/*/* >/dev/null

echo "== orvale scan"
"$bench" scan "$work/music" "$work/orvale.db"

echo "== taglib"
"$bench" taglib "$work/music"

echo "== mpd"
rm -rf "$work/mpd"; mkdir -p "$work/mpd"
cat > "$work/mpd/mpd.conf" <<CONF
music_directory "$work/music"
db_file "$work/mpd/database"
state_file "$work/mpd/state"
pid_file "$work/mpd/pid"
log_file "$work/mpd/log"
bind_to_address "$work/mpd/socket"
auto_update "no"
audio_output {
  type "null"
  name "null"
}
CONF
mpd "$work/mpd/mpd.conf"
trap 'mpd --kill "$work/mpd/mpd.conf" >/dev/null 2>&1 || true' EXIT
python3 - "$work/mpd/socket" <<'PY'
import socket, sys, time
path = sys.argv[1]
for _ in range(100):
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(path); break
    except OSError:
        time.sleep(0.05)
f = s.makefile("rw")
f.readline()
def cmd(c):
    f.write(c + "\n"); f.flush(); out = {}
    while True:
        line = f.readline().strip()
        if line == "OK" or line.startswith("ACK"): return out
        k, _, v = line.partition(": "); out[k] = v
def wait_idle():
    while "updating_db" in cmd("status"): time.sleep(0.01)
wait_idle()  # an update mpd may have started by itself on an empty database
# "rescan" re-reads every file, as a first update of an empty database does.
def timed_update():
    start = time.monotonic(); cmd("rescan"); time.sleep(0.005); wait_idle(); return time.monotonic() - start
t_full = timed_update()
print(f"mpd update: {t_full:.3f} s ({cmd('stats').get('songs')} songs)")
t_again = (lambda s: (cmd("update"), time.sleep(0.005), wait_idle(), time.monotonic() - s)[-1])(time.monotonic())
print(f"mpd no-change update: {t_again:.3f} s")
PY
