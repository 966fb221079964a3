#!/usr/bin/env bash
# Installs everything, builds, and starts Orvale. Without a display, it starts under a virtual one.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
if [[ ! -x build/src/main/orvale ]]; then
  echo "run.sh: the Orvale executable was not built" >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display is set; starting Orvale under a virtual display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/src/main/orvale "$@"
fi
exec build/src/main/orvale "$@"
