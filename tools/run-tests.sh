#!/usr/bin/env bash
# Builds everything and runs the whole test suite (under a private Xvfb server, for
# the tests that open real windows), then the three instrumented stages of
# tools/run-sanitizers.sh: the suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (which replays every stored fuzz input), the two-thread test under ThreadSanitizer, and
# a bounded search of every fuzz target. Each stage prints its name and duration.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

started=$SECONDS
echo "==== stage: build"
"$root/tools/build.sh"
echo "==== stage build passed in $((SECONDS - started)) s"

started=$SECONDS
echo "==== stage: tests"
(cd "$root/build" && "$root/tools/with-xvfb.sh" ctest --output-on-failure --parallel "$(nproc)")
echo "==== stage tests passed in $((SECONDS - started)) s"

"$root/tools/run-sanitizers.sh" asan tsan fuzz
