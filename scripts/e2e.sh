#!/usr/bin/env bash
# Runs the end-to-end cases against the real binary: a virtual display, a private D-Bus, fake audio
# output, and WebKitWebDriver driving the program. Extra arguments go to pytest (e.g. -k scan).
set -euo pipefail
cd "$(dirname "$0")/.."
export ORVALE_BINARY="${ORVALE_BINARY:-$PWD/build/src/main/orvale}"
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:max
export PYTHONDONTWRITEBYTECODE=1
PYTHON=/usr/bin/python3
if [[ ! -x "$ORVALE_BINARY" ]]; then
  echo "e2e: $ORVALE_BINARY is missing; build first (scripts/build.sh)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  "$PYTHON" -m pytest -q -p no:cacheprovider tests/e2e "$@"
