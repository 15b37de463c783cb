#!/usr/bin/env bash
# De-clicks the demo recording: writes a voice-like WAV with mouth clicks (made by this
# project) into build/demo/, runs oa-declick on it with a click report, a label track and
# a picture of the repairs, and shows where they are. Needs the tools built (tools/build.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="$root/build/tools"
demo="$root/build/demo"

for tool in "$tools/demo-signal/oa-demo-signal" "$tools/oa-declick/oa-declick"; do
    if [ ! -x "$tool" ]; then
        echo "demo.sh: $tool is not built yet; run tools/build.sh first" >&2
        exit 1
    fi
done

mkdir -p "$demo"
"$tools/demo-signal/oa-demo-signal" "$demo/demo.wav" >/dev/null
"$tools/oa-declick/oa-declick" --report "$demo/clicks.csv" --labels "$demo/labels.txt" --picture "$demo/repairs.png" \
    "$demo/demo.wav" "$demo/demo-declicked.wav"

clicks=$(($(wc -l < "$demo/clicks.csv") - 1))   # the first line is the header
echo
echo "Demo: $clicks clicks repaired."
echo "  before:        $demo/demo.wav"
echo "  after:         $demo/demo-declicked.wav"
echo "  click report:  $demo/clicks.csv"
echo "  labels:        $demo/labels.txt   (Audacity: File > Import > Labels)"
echo "  picture:       $demo/repairs.png"
echo "Your own recording:  $tools/oa-declick/oa-declick their.wav cleaned.wav"
