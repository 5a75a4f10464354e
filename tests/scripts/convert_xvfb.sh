#!/usr/bin/env bash
# A recording the window must convert, on a real X server under a window manager
# (openbox), played as a new user with xdotool: started with a 48 kHz FLAC (and
# an M4A, where the conversion reads one), the Convert Recording box comes up;
# Convert makes the held sound the one brindlox-cli convert writes for the same
# choices, byte for byte, which plays (SDL's disk driver records it) and which
# Save WAV writes; Cancel, also in the middle of a long conversion while the
# window goes on answering, keeps the sound held before; a real drag of a
# recording brings the box too.  The box's focus ring stands out in a light and
# a dark palette, and at twice the scale the box fits its screen.  For a file
# named at start the box, as the refusal a puzzle or WAV file named at start
# brings, stands over the main window where it stands for the same file dropped.
set -uo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/xvfb_common.bash"

for tool in sox ffmpeg xdotool import openbox; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (packages.txt)"; exit 1; }
done
start_openbox_desktop || exit 1
RING=$SRC/tests/scripts/focus_ring.py
CLI=$BUILD/brindlox-cli
SHOTS=${KEEP_SHOTS:-}

write_palettes

# The recordings, made here: a phone's 48 kHz stereo FLAC, the same as M4A, a
# long one, and a WAV file Load WAV keeps, the sound held before.
S=$tmp/sounds
mkdir -p "$S" "$tmp/out"
sox -n -r 48000 -c 2 -b 16 "$S/phone.flac" synth 2 sine 440 sine 660 gain -8 || fail "sox made no FLAC"
sox -n -r 48000 -c 2 -b 16 "$S/lecture.flac" synth 900 sine 300 sine 500 gain -10 || fail "sox made no long FLAC"
sox -n -r 22050 -c 1 -b 16 "$S/before.wav" synth 1 sine 880 gain -12 || fail "sox made no WAV"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -ac 2 -c:a aac "$S/memo.m4a" ||
    fail "ffmpeg made no M4A"
# What convert writes for each, as the box's choices ask.
"$CLI" convert -q -o "$tmp/out" --name '{stem}.wav' "$S/phone.flac" || fail "convert refused phone.flac"
"$CLI" convert -q -o "$tmp/out" --name '{stem}-mono.wav' --mono "$S/phone.flac" || fail "convert --mono"
"$CLI" convert -q -o "$tmp/out" --name '{stem}.wav' "$S/memo.m4a" || fail "convert refused memo.m4a"
M4A=$S/memo.m4a

# Waits up to 30 s for what the disk driver recorded to hold the WAV file's
# samples (all after its 44-byte header) as one run.
heard() { heard_in "$tmp/audio.raw" "$1" 44; }

# Starts the program in palette $1 with the file $2 (or none), recording what it
# plays, with any further environment given as name=value words.
open_in() {
    local palette=$1 file=$2
    shift 2
    rm -f "$tmp/audio.raw"
    env XDG_CONFIG_HOME="$tmp/$palette" QT_QPA_PLATFORMTHEME=qt6ct "$@" QT_QPA_PLATFORM=xcb \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" SDL_DISKAUDIODELAY=1 \
        "$BUILD/brindlox" ${file:+"$file"} >"$tmp/app.log" 2>&1 &
    APP_PID=$!
    wid=$(find_main_window) || { cat "$tmp/app.log"; fail "no window"; return 1; }
}

# Save WAV, clicked, and the sound held written to $1.
save_wav() {
    local y0
    import -window "$wid" "$tmp/main.png"
    y0=$(python3 "$RING" top "$tmp/main.png") || y0=25
    xdotool mousemove --window "$wid" 280 $((y0 + 247)) click 1
    if wait_for 'Save As' >/dev/null; then
        xdotool type --delay 5 "$1"
        xdotool key --clearmodifiers Return
        # On a loaded machine the name's completion list, shown late, can take
        # the first Return: the dialog, still there with the name, takes a second.
        if ! gone 'Save As' 100 && xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1; then
            xdotool key --clearmodifiers Return
        fi
        gone 'Save As' || fail "the Save As dialog did not close"
    else
        fail "Save WAV opened no dialog"
    fi
}
# Save WAV wrote exactly the file $2: $1 says what it was.
saved_as() {
    cmp -s "$tmp/saved.wav" "$2" || fail "$1: Save WAV wrote $(stat -c %s "$tmp/saved.wav" 2>/dev/null) bytes, not $2's"
    rm -f "$tmp/saved.wav"
}
rate_of() { python3 -c 'import struct,sys; print(struct.unpack("<I", open(sys.argv[1],"rb").read()[24:28])[0])' "$1"; }

shot() { [ -n "$SHOTS" ] && cp "$1" "$SHOTS/$2"; true; }
# The whole screen's picture, kept as $1 where pictures are kept.
screen_shot() { [ -z "$SHOTS" ] || import -window root "$SHOTS/$1"; }

# Where window $1 stands on the screen: left, top, width and height.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}
# Where box $1 stands against the main window: its offset from the window's
# corner, and its size.  Fails, saying where both stand, unless the box's middle
# lies inside the window.
placed() {
    local bx by bw bh mx my mw mh cx cy
    read -r bx by bw bh < <(geometry "$1")
    read -r mx my mw mh < <(geometry "$wid")
    echo "$((bx - mx)) $((by - my)) $bw $bh"
    cx=$((bx + bw / 2)) cy=$((by + bh / 2))
    [ "$cx" -ge "$mx" ] && [ "$cx" -lt $((mx + mw)) ] && [ "$cy" -ge "$my" ] && [ "$cy" -lt $((my + mh)) ] || {
        echo "the box ${bw}x${bh} at $bx,$by is not over the window ${mw}x${mh} at $mx,$my" >&2
        return 1
    }
}
# The box's place for a file named at start ($2) is its place for a drop ($3).
same_place() { [ "$2" = "$3" ] || fail "$1: the box stands at $2 (offset, size) for a file named at start, at $3 for a drop"; }

# Moves the focus to another program and back, taking the box's picture without
# the focus in $2 (its picture with the focus is $1).
away_picture() {
    local box=$1 out=$2
    QT_QPA_PLATFORM=xcb "$BUILD/tests/brindlox_drag_source" >/dev/null 2>&1 &
    SOURCE_PID=$!
    other=$(find_window 'drag source') || { fail "no other program"; return 1; }
    xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
    active "$other" || fail "the other program did not get the focus"
    for _ in $(seq 150); do
        import -window "$box" "$out"
        [ "$(compare -metric AE "$tmp/box.png" "$out" null: 2>&1)" = 0 ] || break
        sleep 0.1
    done
    settle "$box"
    import -window "$box" "$out"
    kill "$SOURCE_PID" 2>/dev/null
    wait "$SOURCE_PID" 2>/dev/null
    SOURCE_PID=
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    active "$box"
}

for palette in light dark; do
    echo "-- started with a 48 kHz FLAC, Convert, $palette"
    open_in "$palette" "$S/phone.flac" || continue
    if box=$(wait_for 'Convert Recording'); then
        import -window "$box" "$tmp/box.png"
        shot "$tmp/box.png" "convert-box-$palette.png"
        screen_shot "convert-start-$palette.png"
        at_start=$(placed "$box") || fail "$palette: the box for a file named at start is not over the window"
        # The focus starts on Convert, the default: its ring against the box
        # without the focus.
        away_picture "$box" "$tmp/box-away.png"
        python3 "$RING" ring "$tmp/box.png" "$tmp/box-away.png" 0 0 0 0 2 || fail "$palette: Convert's ring"
        xdotool key --clearmodifiers Return
        gone 'Convert Recording' || fail "$palette: Convert did not close the box"
        heard "$tmp/out/phone.wav" || fail "$palette: the converted sound was not played"
        save_wav "$tmp/saved.wav"
        [ "$(rate_of "$tmp/saved.wav")" = 44100 ] || fail "$palette: saved at $(rate_of "$tmp/saved.wav") Hz"
        saved_as "$palette: the converted FLAC" "$tmp/out/phone.wav"
    else
        fail "$palette: no Convert Recording box for a 48 kHz FLAC: $(cat "$tmp/app.log")"
    fi
    close_program
done

if [ -n "$M4A" ]; then
    echo "-- started with an M4A, Convert"
    if open_in light "$M4A" && wait_for 'Convert Recording' >/dev/null; then
        xdotool key --clearmodifiers Return
        gone 'Convert Recording' || fail "m4a: Convert did not close the box"
        heard "$tmp/out/memo.wav" || fail "m4a: the converted sound was not played"
        save_wav "$tmp/saved.wav"
        saved_as "the converted M4A" "$tmp/out/memo.wav"
        close_program
    else
        fail "no Convert Recording box for an M4A"
    fi
fi

# Drags the file $1 from a source window onto the main window, as a hand would.
drag_in() {
    QT_QPA_PLATFORM=xcb "$BUILD/tests/brindlox_drag_source" "$1" >"$tmp/source.log" 2>&1 &
    SOURCE_PID=$!
    source=$(find_window 'drag source') || { fail "no drag source"; return 1; }
    xdotool windowmove --sync "$source" 900 500
    settle "$source"
    eval "$(xdotool getwindowgeometry --shell "$source")"
    xdotool mousemove --sync $((X + 100)) $((Y + 60)) mousedown 1
    sleep 0.3
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$wid" $((200 * step / 8 + 5)) $((100 * step / 8 + 5))
        sleep 0.05
    done
    xdotool mousemove --window "$wid" 200 100
    sleep 0.3
    xdotool mousemove --window "$wid" 202 100
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 300); do
        grep -q 'dropped\|refused' "$tmp/source.log" && break
        sleep 0.1
    done
    grep -q dropped "$tmp/source.log" || fail "the drop was refused ($(cat "$tmp/source.log"))"
    settle "$wid"
    kill "$SOURCE_PID" 2>/dev/null
    wait "$SOURCE_PID" 2>/dev/null
    SOURCE_PID=
}

echo "-- a dropped FLAC: Cancel keeps the sound held before; Mono, then Convert"
if open_in light "$S/before.wav"; then
    heard "$S/before.wav" || fail "the WAV file held before was not played"
    drag_in "$S/phone.flac"
    if box=$(wait_for 'Convert Recording'); then
        same_place "1x" "$at_start" "$(placed "$box")"
        xdotool key --clearmodifiers Escape
        gone 'Convert Recording' || fail "Escape did not close the box"
        save_wav "$tmp/saved.wav"
        saved_as "after Cancel" "$S/before.wav"
    else
        fail "no Convert Recording box for a dropped FLAC"
    fi
    xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
    drag_in "$S/phone.flac"
    if wait_for 'Convert Recording' >/dev/null; then
        # From Convert: Cancel, then round to Mono.
        xdotool key --clearmodifiers Tab Tab space Return
        gone 'Convert Recording' || fail "Convert did not close the box"
        heard "$tmp/out/phone-mono.wav" || fail "the mono sound was not played"
        save_wav "$tmp/saved.wav"
        saved_as "Mono" "$tmp/out/phone-mono.wav"
    else
        fail "no Convert Recording box for the second drop"
    fi
    close_program
fi

echo "-- a long conversion: progress, a window that answers, and Cancel"
if open_in light "$S/before.wav"; then
    heard "$S/before.wav" || fail "the WAV file held before was not played"
    drag_in "$S/lecture.flac"
    if box=$(wait_for 'Convert Recording'); then
        # Match loudness, Shift+Tab from Convert past the level, which is off
        # until then; Space takes the focus to the level, and Enter converts.
        xdotool key --clearmodifiers shift+Tab space Return
        settle "$box"
        import -window "$box" "$tmp/progress-1.png"
        # The loop answers while the worker converts: wm_ping is answered from it.
        for _ in 1 2 3; do settle "$box" || fail "the box does not answer while it converts"; done
        # The bar moves on (measuring is the slow pass: it reads the true peaks).
        moved=
        for _ in $(seq 120); do
            sleep 0.25
            import -window "$box" "$tmp/progress-2.png"
            [ "$(compare -metric AE "$tmp/progress-1.png" "$tmp/progress-2.png" null: 2>&1)" != 0 ] && {
                moved=1
                break
            }
        done
        shot "$tmp/progress-2.png" "convert-progress.png"
        [ -n "$moved" ] || fail "the box shows no progress"
        xdotool key --clearmodifiers Escape
        gone 'Convert Recording' 300 || fail "Cancel did not stop the conversion"
        save_wav "$tmp/saved.wav"
        saved_as "after a cancelled conversion" "$S/before.wav"
    else
        fail "no Convert Recording box for a long FLAC"
    fi
    close_program
fi

echo "-- the box at twice the scale"
if open_in light "$S/phone.flac" QT_SCALE_FACTOR=2; then
    if box=$(wait_for 'Convert Recording'); then
        import -window root "$tmp/box-2x.png"
        shot "$tmp/box-2x.png" "convert-box-2x.png"
        at_start=$(placed "$box") || fail "2x: the box for a file named at start is not over the window"
        X=$(xwininfo -id "$box" | awk '/Absolute upper-left X/ {print $4}')
        Y=$(xwininfo -id "$box" | awk '/Absolute upper-left Y/ {print $4}')
        WIDTH=$(xwininfo -id "$box" | awk '/Width:/ {print $2}')
        HEIGHT=$(xwininfo -id "$box" | awk '/Height:/ {print $2}')
        read -r fl fr ft fb < <(xprop -id "$box" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
        echo "box ${WIDTH}x${HEIGHT} at $X,$Y, frame $fl $fr $ft $fb"
        [ $((X - fl)) -ge 0 ] && [ $((Y - ft)) -ge 0 ] &&
            [ $((X + WIDTH + fr)) -le "$SCREEN_W" ] && [ $((Y + HEIGHT + fb)) -le "$SCREEN_H" ] ||
            fail "the box and its frame do not fit the ${SCREEN_W}x${SCREEN_H} screen"
        import -window "$box" "$tmp/box.png"
        away_picture "$box" "$tmp/box-away.png"
        shot "$tmp/box.png" "convert-2x-focused.png"
        shot "$tmp/box-away.png" "convert-2x-away.png"
        python3 "$RING" ring "$tmp/box.png" "$tmp/box-away.png" 0 0 0 0 4 || fail "2x: Convert's ring"
        xdotool key --clearmodifiers Escape
        gone 'Convert Recording' || fail "2x: the box did not close"
        drag_in "$S/phone.flac"
        if box=$(wait_for 'Convert Recording'); then
            same_place "2x" "$at_start" "$(placed "$box")"
            xdotool key --clearmodifiers Escape
            gone 'Convert Recording' || fail "2x: the box for a drop did not close"
        else
            fail "2x: no box for a dropped FLAC"
        fi
    else
        fail "no box at twice the scale"
    fi
    close_program
fi

# The places of the $1 refusals that come one after another, one a line, each
# dismissed with Enter once it has the focus; then the window has it back.
refusals() {
    local last=none box
    for _ in $(seq "$1"); do
        box=
        for _ in $(seq 300); do
            box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | grep -v "^$last\$" | sed -n 1p)
            [ -n "$box" ] && break
            sleep 0.1
        done
        [ -n "$box" ] && active "$box" && settle "$box" || { echo "no refusal" >&2; return 1; }
        placed "$box" || return 1
        xdotool key --clearmodifiers Return
        last=$box
    done
    gone Error
}

# A file Load Puzzle refuses, and a WAV file whose rate Load WAV cannot find (it
# says so twice): their refusals, named at start, stand where they stand for a drop.
printf 'ZORV is not enough\n' >"$S/notes.txt"
printf 'RIFF\004\000\000\000WAVE' >"$S/norate.wav"
for refused in "notes.txt 1" "norate.wav 2"; do
    read -r name count <<<"$refused"
    echo "-- the refusals of $name named at start, then dropped"
    open_in light "$S/$name" || continue
    at_start=$(refusals "$count") || fail "$name: the refusals for a file named at start: $(cat "$tmp/app.log")"
    drag_in "$S/$name"
    dropped=$(refusals "$count") || fail "$name: the refusals for a drop"
    same_place "$name" "$at_start" "$dropped"
    close_program
done

finish "recordings named at start or dropped are converted as convert converts them, Cancel keeps the sound, the box shows its focus, and boxes for files named at start stand where they stand for a drop"
