#!/usr/bin/env bash
# The real program under a Wayland compositor (weston's headless backend) with
# Qt's Wayland plugin: its window comes up, as a screenshot taken by
# weston-screenshooter shows; a message box, a file dialog and the About box
# come up and close.  No input reaches a headless compositor, so the user is
# played through the accessibility bus, in a D-Bus session of the test's own.
set -uo pipefail
if [ -z "${BRINDLOX_TEST_SESSION:-}" ]; then
    BRINDLOX_TEST_SESSION=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/weston_common.bash"
start_weston || exit 1

echo "not a puzzle" >"$tmp/notes.txt"
env "${WAYLAND_APP_ENV[@]}" SDL_AUDIODRIVER=dummy "$BUILD/brindlox" "$tmp/notes.txt" >"$tmp/app.log" 2>&1 &
APP_PID=$!

mkdir "$tmp/shots"
timeout 240 /usr/bin/python3 "$DRIVER" wayland_scenario "$tmp/shots" || fail "the steps under Wayland"
grep -q -i 'could not load the Qt platform plugin\|xcb' "$tmp/app.log" && fail "not on Wayland: $(cat "$tmp/app.log")"
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended early: $(cat "$tmp/app.log")"
[ -n "${KEEP_SHOTS:-}" ] && cp "$tmp"/shots/*.png "$KEEP_SHOTS"/

# A headless compositor has no close box to press: the program is ended by signal.
kill "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=

[ "$FAILED" -eq 0 ] || cat "$tmp/app.log"
finish "the window, a file dialog, the About box and a message box come up and close under Wayland"
