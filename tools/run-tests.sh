#!/usr/bin/env bash
# Builds everything and runs the whole test suite (under a private Xvfb server, for
# the tests that open real windows). The last lines are CTest's summary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
exec "$root/tools/with-xvfb.sh" ctest --output-on-failure --parallel "$(nproc)"
