#!/usr/bin/env bash
# Builds the interface (when present) and the back end into build/. Arguments go to CMake's configure
# step (./test.sh turns warnings into errors).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -f ui/package.json ]]; then
  (cd ui && npm run --silent build)
fi
generator=()
command -v ninja >/dev/null && [[ ! -f build/CMakeCache.txt ]] && generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
