#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server, then stops the server.
# A bare Xvfb lacks atoms that JUCE looks up without creating them (window-manager
# hints); JUCE then fails with BadAtom, so they are created before the command runs.
# Usage: tools/with-xvfb.sh command [args...]
set -euo pipefail

display_number=""
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display_number=$n
        break
    fi
done
if [ -z "$display_number" ]; then
    echo "with-xvfb: no free X display number" >&2
    exit 1
fi

Xvfb ":$display_number" -screen 0 1920x1200x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
# Tests that need a display fail without one here, instead of skipping.
export OA_REQUIRE_DISPLAY=1

for _ in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.05
done

for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
            _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS \
            _NET_WORKAREA _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS; do
    xprop -root -f "$atom" 32a -set "$atom" "$atom" >/dev/null 2>&1 || true
done

"$@"
