#!/usr/bin/env bash
# The real program on a real X server, started with a file as the file manager
# starts it: a puzzle, whatever its name, shows its title and quote and plays its
# sound; a WAV file plays; a file that is neither gets the puzzle's message.
# --help and --version answer on standard output; any other option, Qt's own
# among them, is refused with a pointer to '--', after which a name that starts
# with '-' is a file like any other; more than one file is refused.
set -uo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/xvfb_common.bash"

build_wm_close "$SRC" "$tmp" || exit 1
build_wm_ping "$SRC" "$tmp" || exit 1
start_xvfb "$tmp" || exit 1

# A puzzle named like a WAV file, a WAV file named like a puzzle, a text file, and
# the samples each sound must be heard with.
python3 - "$tmp" <<'PY'
import struct, sys
out = sys.argv[1]
rate, frames = 22050, 11025
samples = b"".join(struct.pack("<h", ((i * 37) % 2000) - 1000 + (i // 7) % 50) for i in range(frames))
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
wav = b"RIFF" + struct.pack("<I", len(body)) + body
plain = b"ZORV" + b"Moon River\0" + b"THE MOON IS A BALLOON\0" + wav
files = {"riddle.wav": bytes(c ^ 0xB3 for c in plain), "tone.pzl": wav,
         "notes.txt": b"ZORV is not enough\n", "samples.raw": samples}
for name, data in files.items():
    open(f"{out}/{name}", "wb").write(data)
PY

# Waits up to 30 s for the recording to hold the samples as one run.
heard() { heard_in "$tmp/audio.raw" "$tmp/samples.raw"; }

# Visible windows other than the main window, one id a line.
other_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$w" = "$wid" ] || echo "$w"
    done
}

# The clipboard's text, or nothing.
clipboard() { timeout 20 xclip -o -selection clipboard 2>/dev/null || true; }

# What a user copies out of each control in turn, from the one the window starts
# in: select all, copy, Tab.  One text a line, in Tab order, each once.
copied_texts() {
    local i text last=
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    for i in $(seq 7); do
        [ "$i" -gt 1 ] && xdotool key --clearmodifiers Tab
        xdotool key --clearmodifiers ctrl+a ctrl+c
        settle "$wid" || return
        text=$(clipboard)
        [ -n "$text" ] && [ "$text" != "$last" ] && echo "$text"
        last=$text
    done
}

# The one box over the main window: its picture goes to $1, then Enter dismisses
# it.  (Qt's message boxes offer no copy of their text on this platform.)
box_picture() {
    local box= w
    # The box, not a dialog still on its way out when the machine is busy.
    for _ in $(seq 300); do
        for w in $(other_windows); do
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Error ] && { box=$w; break; }
        done
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -z "$box" ]; then
        w=$(other_windows | sed -n 1p)
        [ -n "$w" ] && fail "the box is titled $(xdotool getwindowname "$w" 2>/dev/null)"
        return 1
    fi
    settle "$box" || return 1
    import -window "$box" "$1"
    xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    xdotool key --clearmodifiers Return
    for _ in $(seq 300); do
        [ -z "$(other_windows)" ] && return 0
        sleep 0.1
    done
    fail "the box did not close"
}

same_picture() {
    local differ
    differ=$(compare -metric AE "$1" "$2" null: 2>&1)
    [ "$differ" = 0 ] || { echo "$differ pixels differ"; return 1; }
}

# Starts the program with the arguments given, recording its sound, and waits
# for its window; then close_program closes it and expects exit code 0.
open_program() {
    rm -f "$tmp/audio.raw"
    AUDIO_FILE=$tmp/audio.raw start_program "$BUILD/brindlox" "$@"
    wid=$(find_main_window) || { cat "$tmp/app.log"; fail "no window for: $*"; return 1; }
}
close_program() {
    "$tmp/wm_close" "$wid"
    if ! wait_for_end 300; then fail "the program did not end"; kill "$APP_PID"; fi
    wait "$APP_PID"
    local rc=$?
    APP_PID=
    [ "$rc" -eq 0 ] || { cat "$tmp/app.log"; fail "exit code $rc"; }
}

echo "-- a puzzle named riddle.wav"
if open_program "$tmp/riddle.wav"; then
    heard || fail "the puzzle's sound was not played"
    texts=$(copied_texts)
    [ "$texts" = $'Moon River\nTHE MOON IS A BALLOON' ] || fail "the fields hold: $texts"
    [ -z "$(other_windows)" ] || fail "a box appeared for a good puzzle"
    close_program
fi

echo "-- a WAV file named tone.pzl"
if open_program "$tmp/tone.pzl"; then
    heard || fail "the WAV file's sound was not played"
    [ -z "$(other_windows)" ] || fail "a box appeared for a good WAV file"
    close_program
fi

# The box a text file gets, first as Load Puzzle gives it: Tab from the title
# past the quote and Play to Load Puzzle, Space, the path typed into the
# dialog, Enter.
echo "-- a text file, through the Load Puzzle dialog"
if open_program; then
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    # Keys sent before the window has taken the focus would find no control.
    settle "$wid" || fail "the window does not answer"
    xdotool key --clearmodifiers Tab Tab Tab space
    dialog=
    for _ in $(seq 300); do
        dialog=$(other_windows | sed -n 1p)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    if [ -n "$dialog" ]; then
        settle "$dialog" || fail "the dialog does not answer"
        xdotool windowfocus --sync "$dialog" 2>/dev/null || xdotool windowfocus "$dialog"
        xdotool type --delay 5 "$tmp/notes.txt"
        xdotool key --clearmodifiers Return
        box_picture "$tmp/box-dialog.png" || fail "Load Puzzle showed no box"
    else
        fail "Load Puzzle opened no dialog"
    fi
    close_program
fi

echo "-- a text file"
if open_program "$tmp/notes.txt"; then
    box_picture "$tmp/box.png" || fail "no box appeared"
    same_picture "$tmp/box-dialog.png" "$tmp/box.png" || fail "the box is not the one Load Puzzle shows"
    close_program
fi

# Qt's options after '--' are file names like any other: no such file, so the
# same box, and then the window looks exactly as it does when started plainly.
# The focus on Play, where no caret blinks, in a window given the focus as a
# window manager would give it back after a box; then its picture goes to $1.
picture_at_play() {
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    xdotool key --clearmodifiers Tab Tab
    settle "$wid" || return
    import -window "$wid" "$1"
}
echo "-- Qt's options as file names"
if open_program; then
    picture_at_play "$tmp/plain.png"
    close_program
fi
for option in -reverse -style=windows; do
    if open_program -- "$option"; then
        box_picture "$tmp/option-box.png" || fail "$option: no box appeared"
        same_picture "$tmp/box-dialog.png" "$tmp/option-box.png" || fail "$option: another box"
        [ "$(xdotool getwindowname "$wid")" = "$TITLE" ] || fail "$option: the title changed"
        picture_at_play "$tmp/option.png"
        same_picture "$tmp/plain.png" "$tmp/option.png" || fail "$option changes the window"
        close_program
    fi
done

# Runs the program with the arguments given, expecting it to end by itself with
# exit code $1 (its output in $tmp/run.out and $tmp/run.err), no window shown.
ends_with() {
    local want=$1 rc
    shift
    QT_QPA_PLATFORM=xcb "$BUILD/brindlox" "$@" >"$tmp/run.out" 2>"$tmp/run.err" &
    APP_PID=$!
    if wait_for_end 300; then
        wait "$APP_PID"
        rc=$?
        [ "$rc" -eq "$want" ] || fail "$*: exit code $rc, not $want"
    else
        fail "$*: the program runs on"
        kill "$APP_PID"
    fi
    APP_PID=
}

echo "-- two files"
ends_with 2 one.pzl two.pzl
[ "$(cat "$tmp/run.err")" = "Usage: brindlox [FILE]" ] || fail "two files: said $(cat "$tmp/run.err")"
ends_with 2 -- one.pzl two.pzl

echo "-- --help and --version"
ends_with 0 --help
[ "$(head -n1 "$tmp/run.out")" = "Usage: brindlox [FILE]" ] || fail "--help said: $(cat "$tmp/run.out")"
grep -q -- '--version' "$tmp/run.out" || fail "--help does not list --version"
[ -s "$tmp/run.err" ] && fail "--help wrote to stderr: $(cat "$tmp/run.err")"
ends_with 0 --version
[ "$(cat "$tmp/run.out")" = "brindlox $(sed -n 's/^project(brindlox VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")" ] ||
    fail "--version said: $(cat "$tmp/run.out")"
# What was asked for cannot be written: a failure, not a success.
QT_QPA_PLATFORM=xcb "$BUILD/brindlox" --help >/dev/full 2>/dev/null
rc=$?
[ "$rc" -eq 1 ] || fail "--help to a full disk: exit code $rc, not 1"

echo "-- other options"
for option in -reverse -style=windows -qwindowtitle --hlep - -x; do
    ends_with 2 "$option" "$tmp/notes.txt"
    ends_with 2 "$option"
    [ -s "$tmp/run.out" ] && fail "$option: wrote to stdout: $(cat "$tmp/run.out")"
    grep -q -- "brindlox -- $option" "$tmp/run.err" || fail "$option: no word of '--': $(cat "$tmp/run.err")"
    grep -q -- "unknown option '$option'" "$tmp/run.err" || fail "$option: $(cat "$tmp/run.err")"
done

finish "files given on the command line open as their dialogs would open them"
