#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite: the back end's (CTest), the interface's
# (Vitest) and the end-to-end cases in the real window (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh

status=0
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1
if [[ -f ui/package.json ]]; then
  (cd ui && npx vitest run) || status=1
fi
if [[ -x scripts/e2e.sh ]]; then
  ./scripts/e2e.sh || status=1
fi
exit $status
