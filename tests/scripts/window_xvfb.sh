#!/usr/bin/env bash
# The main window as a new user meets it, on a real X server under a window
# manager (openbox), in a light and a dark palette: typing goes into the title
# from the start; the focus ring stands out from the unfocused look and from
# what surrounds it, on the main window's controls and the About box's OK; a
# file dropped on either field opens as a drop anywhere else does; the second
# dialog opens in the folder of the file chosen in the first; at twice the
# scale the file dialog fits its screen; and GTK's dialogs have their titles.
set -uo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/xvfb_common.bash"

start_openbox_desktop || exit 1
RING=$SRC/tests/scripts/focus_ring.py

write_palettes

# Two puzzles and a WAV file, in a folder of their own.
mkdir -p "$tmp/start" "$tmp/sounds"
python3 - "$tmp/sounds" <<'PY'
import struct, sys
out = sys.argv[1]
rate, frames = 22050, 2205
samples = b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(frames))
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
wav = b"RIFF" + struct.pack("<I", len(body)) + body
open(f"{out}/tone.wav", "wb").write(wav)
for name, title, quote in (("river", b"Moon River", b"THE MOON IS A BALLOON"),
                           ("night", b"Night Train", b"ALL ABOARD")):
    plain = b"ZORV" + title + b"\0" + quote + b"\0" + wav
    open(f"{out}/{name}.pzl", "wb").write(bytes(c ^ 0xB3 for c in plain))
PY

clipboard() { timeout 20 xclip -o -selection clipboard 2>/dev/null || true; }

# Starts the program in palette $1 from the folder $tmp/start, with any further
# environment given as name=value words, and waits until its window has the
# focus and the program has handled what came with it.
open_in() {
    local palette=$1
    shift
    (cd "$tmp/start" && env XDG_CONFIG_HOME="$tmp/$palette" QT_QPA_PLATFORMTHEME=qt6ct "$@" \
        QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$BUILD/brindlox" >"$tmp/app.log" 2>&1) &
    APP_PID=$!
    wid=$(find_main_window) || { cat "$tmp/app.log"; fail "no window"; return 1; }
    active "$wid" || fail "the window did not get the focus"
    settle "$wid"
}

# What the control with the focus holds, by select all and copy.
copy_focused() {
    xdotool key --clearmodifiers ctrl+a ctrl+c
    settle "$wid" || return
    clipboard
}

for palette in light dark; do
    echo "-- typing at start, $palette"
    open_in "$palette" || continue
    xdotool type --delay 20 'Moon River'
    [ "$(copy_focused)" = 'Moon River' ] || fail "$palette: the first letters went elsewhere"
    # Tab order as created: title, quote, Play, Load Puzzle.
    xdotool key --clearmodifiers Tab Tab Tab space
    if dialog=$(wait_for Open); then
        xdotool key --clearmodifiers Escape
        gone Open || fail "$palette: the dialog did not close"
    else
        fail "$palette: three Tabs from the title did not reach Load Puzzle"
    fi

    echo "-- the focus ring, $palette"
    xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab  # back to the title
    settle "$wid"
    import -window "$wid" "$tmp/title.png"
    xdotool key --clearmodifiers Tab Tab  # to Play
    settle "$wid"
    import -window "$wid" "$tmp/play.png"
    if y0=$(python3 "$RING" top "$tmp/title.png"); then
        python3 "$RING" ring "$tmp/title.png" "$tmp/play.png" 40 $((y0 + 35)) 320 25 2 ||
            fail "$palette: the title's ring"
        python3 "$RING" ring "$tmp/play.png" "$tmp/title.png" 140 $((y0 + 270)) 120 25 2 ||
            fail "$palette: Play's ring"
    else
        fail "$palette: no client area in the picture"
    fi
    # Another program to give the focus to.
    QT_QPA_PLATFORM=xcb "$BUILD/tests/brindlox_drag_source" >/dev/null 2>&1 &
    SOURCE_PID=$!
    other=$(find_window 'drag source') || fail "no other program"
    xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
    xdotool key --clearmodifiers alt+a
    if about=$(wait_for "About Brindlox / WAV Extractor"); then
        import -window "$about" "$tmp/about.png"
        # With the focus in another program no control has it.
        xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
        active "$other" || fail "$palette: the other program did not get the focus"
        # Qt takes a window's focus away a moment after the server does.
        for _ in $(seq 150); do
            import -window "$about" "$tmp/about-away.png"
            [ "$(compare -metric AE "$tmp/about.png" "$tmp/about-away.png" null: 2>&1)" = 0 ] || break
            sleep 0.1
        done
        settle "$about"
        import -window "$about" "$tmp/about-away.png"
        python3 "$RING" ring "$tmp/about.png" "$tmp/about-away.png" 0 0 0 0 2 || fail "$palette: OK's ring"
        xdotool windowactivate --sync "$about" 2>/dev/null || xdotool windowfocus --sync "$about"
        xdotool key --clearmodifiers Return
        gone "About Brindlox / WAV Extractor" || fail "$palette: the About box did not close"
        kill "$SOURCE_PID" 2>/dev/null
        wait "$SOURCE_PID" 2>/dev/null
        SOURCE_PID=
    else
        fail "$palette: alt+a showed no About box"
    fi
    cp "$tmp"/*.png "$tmp/$palette/" 2>/dev/null
    close_program
done

echo "-- a file dropped on each field"
# Drags from the source window to x,y of the main window, as a hand would.
drag_to() {
    local x=$1 y=$2 sx sy
    eval "$(xdotool getwindowgeometry --shell "$source")"
    sx=$((X + 100)) sy=$((Y + 60))
    xdotool mousemove --sync $sx $sy mousedown 1
    sleep 0.3
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$wid" $((x * step / 8 + 5)) $((y * step / 8 + 5))
        sleep 0.05
    done
    xdotool mousemove --window "$wid" "$x" "$y"
    sleep 0.3
    xdotool mousemove --window "$wid" $((x + 2)) "$y"
    sleep 0.3
    xdotool mouseup 1
    # The drag's end, as the source reports it.
    for _ in $(seq 300); do
        grep -q 'dropped\|refused' "$tmp/source.log" && break
        sleep 0.1
    done
}
if open_in light; then
    import -window "$wid" "$tmp/empty.png"
    y0=$(python3 "$RING" top "$tmp/empty.png") || y0=25
    for target in title quote label; do
        case $target in
        title) file=river.pzl x=200 y=$((y0 + 47)) want=$'Moon River\nTHE MOON IS A BALLOON' ;;
        quote) file=night.pzl x=200 y=$((y0 + 140)) want=$'Night Train\nALL ABOARD' ;;
        label) file=river.pzl x=200 y=$((y0 + 85)) want=$'Moon River\nTHE MOON IS A BALLOON' ;;
        esac
        QT_QPA_PLATFORM=xcb "$BUILD/tests/brindlox_drag_source" "$tmp/sounds/$file" >"$tmp/source.log" 2>&1 &
        SOURCE_PID=$!
        source=$(find_window 'drag source') || { fail "no drag source"; break; }
        xdotool windowmove --sync "$source" 900 500
        settle "$source"
        drag_to "$x" "$y"
        grep -q dropped "$tmp/source.log" || fail "$target: the drop was refused ($(cat "$tmp/source.log"))"
        # The drag ends for the source before the program has fetched the files'
        # names from it: the source stays until the program has taken the drop.
        settle "$wid"
        kill "$SOURCE_PID" 2>/dev/null
        wait "$SOURCE_PID" 2>/dev/null
        SOURCE_PID=
        xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
        active "$wid" || fail "$target: the window did not get the focus back"
        # From wherever the focus is: the title, then the quote.
        got=
        for _ in 1 2 3 4 5 6 7; do
            text=$(copy_focused)
            [ "$text" = "${want%%$'\n'*}" ] && { got=$text; xdotool key Tab; got+=$'\n'$(copy_focused); break; }
            xdotool key --clearmodifiers Tab
        done
        [ "$got" = "$want" ] || fail "$target: the fields hold '$(copy_focused)', not the puzzle"
    done
    close_program
fi

echo "-- the second dialog opens where the first file was chosen"
if open_in light; then
    # Load WAV: title, quote, Play, Load Puzzle, Load WAV.
    xdotool key --clearmodifiers Tab Tab Tab Tab space
    if wait_for Open >/dev/null; then
        xdotool type --delay 5 "$tmp/sounds/tone.wav"
        xdotool key --clearmodifiers Return
        gone Open || fail "the Open dialog did not close"
        # Save Puzzle, two stops on, and a bare name.
        xdotool key --clearmodifiers Tab Tab space
        if wait_for 'Save As' >/dev/null; then
            xdotool type --delay 5 'saved.pzl'
            xdotool key --clearmodifiers Return
            gone 'Save As' || fail "the Save As dialog did not close"
            [ -f "$tmp/sounds/saved.pzl" ] || fail "saved.pzl is not beside tone.wav: $(ls "$tmp/start" "$tmp/sounds")"
        else
            fail "Save Puzzle opened no Save As dialog"
        fi
        # And an Open dialog, Load Puzzle, three stops back.
        xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab space
        if wait_for Open >/dev/null; then
            xdotool type --delay 5 'night.pzl'
            xdotool key --clearmodifiers Return
            gone Open || fail "the second Open dialog did not close"
            xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab
            [ "$(copy_focused)" = 'Night Train' ] || fail "night.pzl was not opened from the folder of tone.wav"
        else
            fail "Load Puzzle opened no dialog"
        fi
    else
        fail "Load WAV opened no dialog"
    fi
    close_program
fi

echo "-- the file dialog at twice the scale"
if open_in light QT_SCALE_FACTOR=2; then
    xdotool key --clearmodifiers Tab Tab Tab space
    if dialog=$(wait_for Open); then
        import -window root "$tmp/dialog-2x.png"
        X=$(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ {print $4}')
        Y=$(xwininfo -id "$dialog" | awk '/Absolute upper-left Y/ {print $4}')
        WIDTH=$(xwininfo -id "$dialog" | awk '/Width:/ {print $2}')
        HEIGHT=$(xwininfo -id "$dialog" | awk '/Height:/ {print $2}')
        # openbox's frame: left, right, top, bottom.
        read -r fl fr ft fb < <(xprop -id "$dialog" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
        echo "dialog ${WIDTH}x${HEIGHT} at $X,$Y, frame $fl $fr $ft $fb"
        [ $((X - fl)) -ge 0 ] && [ $((Y - ft)) -ge 0 ] &&
            [ $((X + WIDTH + fr)) -le "$SCREEN_W" ] && [ $((Y + HEIGHT + fb)) -le "$SCREEN_H" ] ||
            fail "the dialog and its frame do not fit the ${SCREEN_W}x${SCREEN_H} screen"
        xdotool key --clearmodifiers Escape
        gone Open || fail "the dialog did not close"
    else
        fail "no dialog at twice the scale"
    fi
    close_program
fi

# GTK's chooser, which Qt shows under GNOME, titled as the platform titles its
# dialogs (Qt hands it no title of its own).
echo "-- the desktop's dialog, GTK's"
if open_in light QT_QPA_PLATFORMTHEME=gtk3; then
    # Load Puzzle: title, quote, Play, Load Puzzle; Save Puzzle three stops on.
    xdotool key --clearmodifiers Tab Tab Tab space
    for title in Open 'Save As'; do
        if wait_for "$title" >/dev/null; then
            xdotool key --clearmodifiers Escape
            gone "$title" || fail "GTK's $title dialog did not close"
        else
            fail "no GTK dialog titled $title: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ,)"
        fi
        xdotool key --clearmodifiers Tab Tab Tab space
    done
    xdotool key --clearmodifiers Escape
    close_program
fi

finish "the window starts in the title, shows its focus, takes drops on its fields and keeps the dialogs' folder"
