#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server, then stops the server.
# A bare Xvfb lacks atoms that JUCE looks up without creating them (window-manager
# hints); JUCE then fails with BadAtom, so they are created before the command runs.
# Usage: tools/with-xvfb.sh command [args...]
set -euo pipefail

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients:
# two wrappers started at the same moment (CTest runs tests in parallel) never share a server.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -noreset -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 1 400); do
    [ -s "$number_file" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-xvfb: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$number_file" ]; then
    echo "with-xvfb: Xvfb gave no display number within 20 s" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$number_file")"
# Tests that need a display fail without one here, instead of skipping.
export OA_REQUIRE_DISPLAY=1

for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
            _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS \
            _NET_WORKAREA _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS; do
    xprop -root -f "$atom" 32a -set "$atom" "$atom" >/dev/null 2>&1 || true
done

"$@"
