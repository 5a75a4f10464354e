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
WESTON_PID=
end() {
    if [ -n "$WESTON_PID" ]; then kill "$WESTON_PID" 2>/dev/null || true; fi
    end_session
}
trap end EXIT

# A runtime folder of its own: the compositor's socket goes there.
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=brindlox-test
unset DISPLAY
# The pixman renderer, since the headless backend draws nothing without one; --debug
# lets weston-screenshooter take its picture.
weston --backend=headless-backend.so --use-pixman --debug --socket="$WAYLAND_DISPLAY" \
    --width=1024 --height=768 --idle-time=0 >"$tmp/weston.log" 2>&1 &
WESTON_PID=$!
for _ in $(seq 300); do
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { cat "$tmp/weston.log"; echo "FAIL: weston did not start"; exit 1; }

DRIVER=$SRC/tests/scripts/atspi_driver.py
/usr/bin/python3 "$DRIVER" start || { echo "FAIL: no accessibility bus"; exit 1; }

echo "not a puzzle" >"$tmp/notes.txt"
# The headless backend offers text input but no seat, and Qt's Wayland input
# context then reads the missing input device as soon as a caret is drawn, and
# crashes (a compositor with a keyboard has a seat): no input method here.
QT_IM_MODULE=none QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy \
    "$BUILD/brindlox" "$tmp/notes.txt" >"$tmp/app.log" 2>&1 &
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
