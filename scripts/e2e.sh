#!/usr/bin/env bash
# Runs the end-to-end cases against the real binary: a virtual display, a private D-Bus, fake audio
# output, and WebKitWebDriver driving the program. Extra arguments go to pytest (e.g. -k scan).
# Always ends with a verdict: pytest's own summary, or a line saying how pytest itself ended when it
# could not print one.
set -uo pipefail
cd "$(dirname "$0")/.."
export ORVALE_BINARY="${ORVALE_BINARY:-$PWD/build/src/main/orvale}"
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:max
export PYTHONDONTWRITEBYTECODE=1
PYTHON=/usr/bin/python3
if [[ ! -x "$ORVALE_BINARY" ]]; then
  echo "e2e: $ORVALE_BINARY is missing; build first (scripts/build.sh)" >&2
  exit 1
fi

# conftest.py writes "started" once pytest runs and "finished N" after its summary.
progress=$(mktemp "${TMPDIR:-/tmp}/orvale-e2e.XXXXXX")
trap 'rm -f "$progress"' EXIT
export ORVALE_E2E_PROGRESS=$progress

# Several runs may start at once on one machine: xvfb-run -a takes the first free display number from a
# starting point, and two runs starting from the same one can both pick it. Each try starts from a
# different, random number; a try whose display did not come up is made again.
# The whole suite unless test files or ids are named.
targets=(tests/e2e)
for arg in "$@"; do
  [[ "$arg" == tests/* ]] && targets=()
done

status=1
for attempt in 1 2 3 4 5; do
  : >"$progress"
  server=$((100 + RANDOM % 30000))
  xvfb-run -a -n "$server" -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$PYTHON" -X faulthandler -m pytest -q -p no:cacheprovider --durations=10 "${targets[@]}" "$@"
  status=$?
  if grep -q '^started' "$progress"; then
    break
  fi
  echo "e2e: the test display or session did not come up (exit code $status); trying again" >&2
  sleep 1
done

if ! grep -q '^finished' "$progress"; then
  if ((status > 128)); then
    how="signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null || echo unknown))"
  else
    how="exit code $status"
  fi
  echo "e2e: pytest ended before its summary, with $how: the run FAILED" >&2
  ((status == 0)) && status=1
fi
exit "$status"
