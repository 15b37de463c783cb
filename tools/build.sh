#!/usr/bin/env bash
# Configures and builds everything (plug-in, tests, tools, benchmarks) in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
source "$root/tools/ccache-launcher.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$root/build" --parallel "$(nproc)"
