# Shared by the scripts that run the program on a private Xvfb server.
# Sourced after common.bash, which kills what APP_PID and XVFB_PID name on exit;
# defines start_xvfb, start_program, wait_for_end, find_window, find_main_window,
# build_wm_close and build_wm_ping, and settle; for the scripts under a window
# manager, start_openbox, write_palettes, active, wait_for, gone and
# close_program.

TITLE='Brindlox / WAV Extractor'

# Starts the program at $1 on the server with the arguments that follow, its
# output in $tmp/app.log.  Silent, or, with AUDIO_FILE set, recording what it
# plays there through SDL's disk driver.
start_program() {
    local program=$1
    shift
    if [ -n "${AUDIO_FILE:-}" ]; then
        QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$AUDIO_FILE SDL_DISKAUDIODELAY=1 \
            "$program" "$@" >"$tmp/app.log" 2>&1 &
    else
        QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$program" "$@" >"$tmp/app.log" 2>&1 &
    fi
    APP_PID=$!
}

# Starts a server of $2 (default 1024x768x24) and points DISPLAY at it.  Without
# -noreset the server resets each time its last client leaves, and a program
# that connects meanwhile is refused: xdotool's searches come and go all along.
start_xvfb() {
    local tmp=$1 screen=${2:-1024x768x24}
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 300); do
        [ -s "$tmp/display" ] && break
        sleep 0.1
    done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; return 1; }
    export DISPLAY=":$(head -n1 "$tmp/display")"
}

# Waits up to $1 tenths of a second for the program to end; fails if it runs on.
wait_for_end() {
    for _ in $(seq "$1"); do
        kill -0 "$APP_PID" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$APP_PID" 2>/dev/null
}

# Prints the id of the visible window titled exactly $1 once it is mapped.
find_window() {
    local wid
    for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | sed -n 1p)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}

find_main_window() { find_window "$TITLE"; }

build_wm_close() {
    local src=$1 tmp=$2
    cc -O1 -o "$tmp/wm_close" "$src/tests/scripts/wm_close.c" -lX11
}

build_wm_ping() {
    local src=$1 tmp=$2
    cc -O1 -o "$tmp/wm_ping" "$src/tests/scripts/wm_ping.c" -lX11
}

# Returns once the program owning window $1 has handled every key and click sent
# so far and painted what they changed: it answers wm_ping (see build_wm_ping)
# from its loop's wait for input, which our loop enters only with nothing left
# in its queue.  Fails if it does not answer within a minute.
settle() { "$tmp/wm_ping" "$1"; }

# Starts openbox on the server (WM_PID) and waits until it manages the screen.
start_openbox() {
    openbox --sm-disable >"$tmp/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 300); do
        grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && return 0
        sleep 0.1
    done
    cat "$tmp/wm.log"
    echo "FAIL: openbox did not start"
    return 1
}

# A 1280x800 Xvfb ($SCREEN_W, $SCREEN_H) under openbox, with the helpers that
# close and ping a window built; on exit openbox and any drag source left
# ($SOURCE_PID) are killed and the session ended.
start_openbox_desktop() {
    build_wm_close "$SRC" "$tmp" || return 1
    build_wm_ping "$SRC" "$tmp" || return 1
    SCREEN_W=1280 SCREEN_H=800
    start_xvfb "$tmp" "${SCREEN_W}x${SCREEN_H}x24" || return 1
    WM_PID=
    SOURCE_PID=
    trap 'kill $SOURCE_PID $WM_PID 2>/dev/null || true; end_session' EXIT
    start_openbox
}

# One qt6ct configuration a palette, in $tmp/light and $tmp/dark (for
# XDG_CONFIG_HOME): Fusion's own light palette, or qt6ct's "darker".
write_palettes() {
    local palette custom
    for palette in light dark; do
        mkdir -p "$tmp/$palette/qt6ct"
        custom=false
        [ "$palette" = dark ] && custom=true
        cat >"$tmp/$palette/qt6ct/qt6ct.conf" <<CONF
[Appearance]
style=Fusion
custom_palette=$custom
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
CONF
    done
}

# Waits up to 30 s for the window manager to give window $1 the focus.
active() {
    for _ in $(seq 300); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# The one visible window titled $1 besides the main one ($wid), once it has the
# focus and has handled its showing.
wait_for() {
    local w
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -v "^$wid\$" | sed -n 1p)
        [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || return 1
    active "$w" || { echo "the window titled $1 did not get the focus" >&2; return 1; }
    settle "$w" || return 1
    echo "$w"
}

# Waits for the window titled $1 to go, within $2 tenths of a second (300), and
# the main window to have the focus back.
gone() {
    local i
    for i in $(seq "${2:-300}"); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || break
        sleep 0.1
    done
    [ "$i" -lt "${2:-300}" ] || return 1
    active "$wid" || return 1
    settle "$wid"
}

# Closes the main window as a window manager's close box would, and checks that
# the program ends with status 0.
close_program() {
    "$tmp/wm_close" "$wid"
    wait_for_end 300 || { fail "the program did not end"; kill "$APP_PID"; }
    wait "$APP_PID" || fail "exit code $? ($(tail -n3 "$tmp/app.log"))"
    APP_PID=
}
