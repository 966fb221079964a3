#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite: the back end's (CTest), the interface's
# (Vitest) and the end-to-end cases in the real window (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh -DORVALE_WARNINGS_AS_ERRORS=ON

status=0
times=()
# Runs one suite, notes its time and whether it passed; a failing suite does not stop the others.
suite() {
  local name=$1 start=$SECONDS
  shift
  if "$@"; then
    times+=("$name: passed in $((SECONDS - start)) s")
  else
    times+=("$name: FAILED (exit code $?) after $((SECONDS - start)) s")
    status=1
  fi
}
# The tree keeps one format (.clang-format, ui/prettier.config.js) and the interface's lint rules.
suite "format and lint" bash -c 'find src tests bench \( -name "*.cpp" -o -name "*.h" \) -print0 |
  xargs -0 clang-format --dry-run -Werror && cd ui && npm run --silent format:check && npm run --silent lint'
suite CTest bash -c 'cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600'
if [[ -f ui/package.json ]]; then
  suite Vitest bash -c 'cd ui && npx vitest run'
fi
if [[ -x scripts/e2e.sh ]]; then
  suite "end-to-end" ./scripts/e2e.sh
fi
printf '%s\n' "${times[@]}"
exit $status
