#!/usr/bin/env bash
# Builds the plug-in, tests, tools and benchmarks against a JUCE source checkout (for
# example a JUCE 8 tag) in a build folder of its own, build-juce-<version>, and runs the
# whole test suite there under a private Xvfb server. The last lines are CTest's summary;
# the rendered UI images land in build-juce-<version>/artefacts/.
#
# Usage: tools/check-juce.sh <JUCE folder>
#   JOBS=n   optional: parallel build jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -ne 1 ] || [ ! -f "$1/CMakeLists.txt" ] || [ ! -d "$1/modules" ]; then
    echo "usage: tools/check-juce.sh <JUCE folder>   (a JUCE source checkout, e.g. a JUCE 8 tag)" >&2
    exit 2
fi
juce="$(cd "$1" && pwd)"

version="$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$juce/CMakeLists.txt")"
if [ -z "$version" ]; then
    echo "check-juce: no JUCE version found in $juce/CMakeLists.txt" >&2
    exit 2
fi
build="$root/build-juce-$version"

"$root/tools/install-deps.sh"
source "$root/tools/ccache-launcher.sh"

echo "check-juce: JUCE $version from $juce, building in $build"
cmake -S "$root" -B "$build" -DOA_JUCE_DIR="$juce" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
cd "$build"
exec "$root/tools/with-xvfb.sh" ctest --output-on-failure --parallel "$(nproc)"
