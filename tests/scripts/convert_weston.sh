#!/usr/bin/env bash
# A recording the window must convert, under a Wayland compositor (weston's
# headless backend) with Qt's Wayland plugin, played through the accessibility
# bus: started with a 48 kHz FLAC, the Convert Recording box comes up with its
# controls named; Convert holds and plays what brindlox-cli convert writes.  A
# silent recording with Match loudness says why in the box, and after Cancel
# nothing is held: Play plays nothing.
set -uo pipefail
if [ -z "${BRINDLOX_TEST_SESSION:-}" ]; then
    BRINDLOX_TEST_SESSION=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/weston_common.bash"
start_weston || exit 1

S=$tmp/sounds
mkdir -p "$S" "$tmp/out" "$tmp/shots"
sox -n -r 48000 -c 2 -b 16 "$S/phone.flac" synth 2 sine 440 sine 660 gain -8 || fail "sox made no FLAC"
sox -n -r 48000 -c 1 -b 16 "$S/silent.flac" trim 0 1 || fail "sox made no silent FLAC"
"$BUILD/brindlox-cli" convert -q -o "$tmp/out" --name '{stem}.wav' "$S/phone.flac" || fail "convert refused phone.flac"

# Runs the driver's steps in mode $2 on the program started with the file $1,
# recording what it plays; then ends it.
run() {
    rm -f "$tmp/audio.raw"
    env "${WAYLAND_APP_ENV[@]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" SDL_DISKAUDIODELAY=1 \
        "$BUILD/brindlox" "$1" >"$tmp/app.log" 2>&1 &
    APP_PID=$!
    timeout 240 /usr/bin/python3 "$DRIVER" convert_scenario "$tmp/shots" "$2" || fail "$2: the steps under Wayland"
    grep -q -i 'could not load the Qt platform plugin\|xcb' "$tmp/app.log" && fail "not on Wayland: $(cat "$tmp/app.log")"
    kill -0 "$APP_PID" 2>/dev/null || fail "$2: the program ended early: $(cat "$tmp/app.log")"
}
stop() {
    # A headless compositor has no close box to press: the program is ended by signal.
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
}

echo "-- Convert"
run "$S/phone.flac" convert
heard_in "$tmp/audio.raw" "$tmp/out/phone.wav" 44 || fail "the converted sound was not played"
stop

echo "-- a silent recording with Match loudness, then Cancel and Play"
run "$S/silent.flac" refused
sleep 1  # what Play would have started
[ -s "$tmp/audio.raw" ] && fail "something played after Cancel: $(stat -c %s "$tmp/audio.raw") bytes"
stop

[ -n "${KEEP_SHOTS:-}" ] && cp "$tmp"/shots/*.png "$KEEP_SHOTS"/
[ "$FAILED" -eq 0 ] || cat "$tmp/app.log"
finish "under Wayland the box converts as convert does, says why it cannot, and its Cancel holds nothing"
