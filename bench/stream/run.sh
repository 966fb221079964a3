#!/usr/bin/env bash
# The stream server against nginx, same file, same random 64 KiB ranges, 16 connections, one run.
#   bench/stream/run.sh [DURATION_SECONDS] [ROUNDS]
# The two servers are measured in turn, ROUNDS times (default 3), and the medians compared, so a
# passing load on the machine does not land on one side only.
# Bench-only tools (wrk, nginx-light) are installed here, not by scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
duration="${1:-10}"
rounds="${2:-3}"
connections=16
threads=4

need=()
command -v wrk >/dev/null || need+=(wrk)
[[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
if ((${#need[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build="${BUILD_DIR:-build}"
cmake --build "$build" --target stream_bench_server >/dev/null

work="$(mktemp -d)"
chmod 755 "$work"  # nginx workers run as another user
server_pid=""; nginx_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A 32 MiB file of random bytes stands in for a long lossless track.
head -c $((32 * 1024 * 1024)) /dev/urandom > "$work/track.flac"
chmod 644 "$work/track.flac"
export BENCH_FILE_SIZE=$((32 * 1024 * 1024))

"$build/bench/stream/stream_bench_server" "$work/track.flac" "$work/orvale.db" > "$work/url" &
server_pid=$!
for _ in $(seq 50); do [[ -s "$work/url" ]] && break; sleep 0.1; done
stream_url="$(head -n1 "$work/url")"

nginx_port=$((20000 + RANDOM % 20000))
mkdir -p "$work/nginx/www"
ln "$work/track.flac" "$work/nginx/www/track.flac"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 100000;
  types { audio/flac flac; }
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
sleep 0.5

run_wrk() {
  wrk -t"$threads" -c"$connections" -d"${duration}s" -s bench/stream/ranges.lua "$1" |
    awk '/Requests\/sec/ {print $2}'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "orvale stream server: $stream_url" >&2
echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*\///'): http://127.0.0.1:$nginx_port/track.flac" >&2
ours_all=(); theirs_all=()
for round in $(seq "$rounds"); do
  ours=$(run_wrk "$stream_url")
  theirs=$(run_wrk "http://127.0.0.1:$nginx_port/track.flac")
  ours_all+=("$ours"); theirs_all+=("$theirs")
  echo "round $round: stream server $ours req/s, nginx $theirs req/s" >&2
done
ours=$(printf '%s\n' "${ours_all[@]}" | median)
theirs=$(printf '%s\n' "${theirs_all[@]}" | median)
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "medians of $rounds rounds: stream server ${ours} req/s, nginx ${theirs} req/s, ratio ${ratio} (goal >= 0.80)"
