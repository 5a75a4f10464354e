#!/usr/bin/env bash
# Runs the program on a real X server, waits for its main window, closes it as a
# window manager's close box would, and expects exit code 0.
set -euo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/xvfb_common.bash"

build_wm_close "$SRC" "$tmp"
start_xvfb "$tmp"

start_program "$BUILD/brindlox"

if ! wid=$(find_main_window); then
    echo "no window titled \"$TITLE\" appeared"
    cat "$tmp/app.log"
    exit 1
fi
echo "window $wid: $(xdotool getwindowname "$wid")"

"$tmp/wm_close" "$wid"

if ! wait_for_end 200; then
    echo "the program did not end after its window was closed"
    cat "$tmp/app.log"
    exit 1
fi
set +e
wait "$APP_PID"
rc=$?
set -e
APP_PID=
cat "$tmp/app.log"
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
echo "closed cleanly, exit code 0"
