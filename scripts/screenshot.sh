#!/usr/bin/env bash
# Makes the pictures of docs/: the main window in a light and a dark palette, the
# help viewer, and the Convert Recording box over a phone's 48 kHz recording, as
# the real program shows them on an X server under a window
# manager (openbox), with Qt's Fusion style and the palette set through qt6ct.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, docs)
# With QT_SCALE_FACTOR=2 in the environment, the same at twice the size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/scripts/common.bash" "${1:-$root/build}" "$root"
OUT=$(mkdir -p "${2:-$SRC/docs}" && cd "${2:-$SRC/docs}" && pwd)
. "$SRC/tests/scripts/xvfb_common.bash"

build_wm_close "$SRC" "$tmp"
start_xvfb "$tmp" 2560x1600x24
WM_PID=
trap 'kill $WM_PID 2>/dev/null || true; end_session' EXIT
start_openbox
write_palettes

# Starts the program in a palette and fills in a puzzle's title and quote, the
# focus ending on Play (the stop after the quote; typing starts in the title).
start_filled_in() {
    XDG_CONFIG_HOME="$tmp/$1" QT_QPA_PLATFORMTHEME=qt6ct start_program "$BUILD/brindlox"
    wid=$(find_main_window) || { echo "the window did not appear"; cat "$tmp/app.log"; exit 1; }
    sleep 0.5
    xdotool type --delay 20 'Moon River'
    xdotool key Tab
    xdotool type --delay 20 'the moon is a balloon'
    xdotool key --delay 50 Tab
    sleep 0.5  # let the last paint land
}

# Closes the main window as the close box would and waits for the program to end.
end_program() {
    "$tmp/wm_close" "$wid"
    wait_for_end 100 || { echo "the program did not end"; exit 1; }
    wait "$APP_PID" || true
    APP_PID=
}

for palette in light dark; do
    start_filled_in "$palette"
    import -frame -window "$wid" "$OUT/window-$palette.png"
    if [ "$palette" = light ]; then
        # F1 opens the help; Ctrl+F finds a word in it.
        xdotool key F1
        help=$(find_window "$TITLE Help") || { echo "the help viewer did not appear"; exit 1; }
        sleep 0.5
        xdotool key ctrl+f
        xdotool type --delay 20 'keyboard'
        sleep 0.5
        import -frame -window "$help" "$OUT/help-viewer.png"
    fi
    end_program
done
# A recording Load WAV refuses, as the file manager opens it with Brindlox.
sox -n -r 48000 -c 2 -b 16 "$tmp/memo.flac" synth 12.5 sine 440 sine 660 gain -8
XDG_CONFIG_HOME="$tmp/light" QT_QPA_PLATFORMTHEME=qt6ct start_program "$BUILD/brindlox" "$tmp/memo.flac"
wid=$(find_main_window) || { echo "the window did not appear"; cat "$tmp/app.log"; exit 1; }
box=$(find_window 'Convert Recording') || { echo "the Convert Recording box did not appear"; exit 1; }
sleep 0.5
import -frame -window "$box" "$OUT/convert-box.png"
xdotool key Escape
sleep 0.5
end_program
echo "wrote $OUT/window-light.png, $OUT/window-dark.png, $OUT/help-viewer.png and $OUT/convert-box.png"
