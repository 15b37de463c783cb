#!/usr/bin/env bash
# Screenshots of the real Standalone windows, in the light and in the dark theme, under a
# private Xvfb server. Each run starts an app with HOME at a fresh temporary folder whose
# shared preferences file holds the theme (and, with SCALE set, the window scale), waits
# until the window has painted, grabs it and stops the app.
#
# Usage: tools/screenshot-standalone.sh [app [output-folder [name]]]
#   app            default: every product's Standalone app named in build/product.env
#   output-folder  default: build/artefacts/standalone
#   name           the files' name before "-light.png" / "-dark.png"; default "standalone"
#   SCALE=1.25     optional: the stored window scale to open at
# Writes <name>-light.png and <name>-dark.png per app: for the products of build/product.env
# standalone-{light,dark}.png (OA De-Click) and standalone-thorough-{light,dark}.png (OA
# De-Click Thorough). Fails if an app does not open its window, exits early, or the window
# is not as wide as the stored scale says (within 1 px).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${2:-$root/build/artefacts/standalone}"
scale="${SCALE:-}"

if [ -z "${OA_SCREENSHOT_DISPLAY:-}" ]; then
    shots=()  # app, name, app, name, ...
    if [ -n "${1:-}" ]; then
        shots=("$1" "${3:-standalone}")
    elif [ -f "$root/build/product.env" ]; then
        # shellcheck source=/dev/null
        source "$root/build/product.env"
        shots=("${OA_STANDALONE:-}" standalone "${OA_THOROUGH_STANDALONE:-}" standalone-thorough)
    fi
    [ ${#shots[@]} -gt 0 ] || { echo "screenshot-standalone: no build/product.env (run tools/build.sh)" >&2; exit 1; }
    for ((k = 0; k < ${#shots[@]}; k += 2)); do
        [ -x "${shots[k]}" ] || { echo "screenshot-standalone: no app at ${shots[k]} (build the products' _Standalone targets)" >&2; exit 1; }
    done
    mkdir -p "$out"
    exec env OA_SCREENSHOT_DISPLAY=1 "$root/tools/with-xvfb.sh" "$0" "$(cd "$out" && pwd)" "${shots[@]}"
fi

# Under the Xvfb server: the output folder, then the apps and their files' names.
out="$1"
shift
design_width=828
frame_width=8  # the Standalone window's left and right borders around the editor
settle_seconds=2

# The id of the app's top-level window once it is mapped (JUCE may create and replace
# windows of that name while it starts).
find_window() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
            echo "$id"
            return
        fi
    done
}

shoot() {
    local theme=$1 dark=$2
    local home
    home="$(mktemp -d)"
    mkdir -p "$home/Halvern"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<PROPERTIES>'
        echo "  <VALUE name=\"darkMode\" val=\"$dark\"/>"
        if [ -n "$scale" ]; then echo "  <VALUE name=\"scale\" val=\"$scale\"/>"; fi
        echo '</PROPERTIES>'
    } > "$home/Halvern/Plugins.settings"
    # The Standalone's own settings: input not muted, so JUCE shows no feedback warning bar.
    mkdir -p "$home/.config"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
        '<PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>' > "$home/.config/$title.settings"

    HOME="$home" "$app" >"$home/app.log" 2>&1 &
    local pid=$! window=""
    for _ in $(seq 1 150); do
        window="$(find_window)"
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done

    local status=0
    if [ -z "$window" ]; then
        echo "screenshot-standalone: no \"$title\" window appeared ($theme)" >&2
        status=1
    else
        xdotool mousemove 0 0  # away from the window, so no help tooltip covers it
        sleep "$settle_seconds"
        window="$(find_window)"
        if ! kill -0 "$pid" 2>/dev/null || [ -z "$window" ]; then
            echo "screenshot-standalone: the app exited while showing its window ($theme)" >&2
            status=1
        else
            xwd -id "$window" -silent | convert xwd:- "$out/$name-$theme.png"
            local width
            width="$(xwininfo -id "$window" | awk '/Width:/ { print $2 }')"
            echo "$name-$theme.png: window ${width} px wide"
            if [ -n "$scale" ]; then
                local expected
                expected="$(awk -v s="$scale" -v w="$design_width" -v f="$frame_width" 'BEGIN { printf "%d", int(w * s + 0.5) + f }')"
                # The Standalone window keeps the editor's aspect ratio and may round
                # its width by a pixel.
                if [ "$width" -lt $((expected - 1)) ] || [ "$width" -gt $((expected + 1)) ]; then
                    echo "screenshot-standalone: window is $width px wide, expected $expected at scale $scale" >&2
                    status=1
                fi
            fi
        fi
    fi

    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        sed 's/^/  app: /' "$home/app.log" >&2
    fi
    rm -rf "$home"
    return "$status"
}

while [ $# -gt 0 ]; do
    app="$1" name="$2"
    shift 2
    title="$(basename "$app")"  # the Standalone app is named after the product, and so is its window
    shoot light 0
    shoot dark 1
done
echo "screenshots in $out"
