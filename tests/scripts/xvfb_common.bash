# Shared by the scripts that run the program on a private Xvfb server.
# Sourced; defines start_xvfb, find_main_window and close_window.

TITLE='Brindlox / WAV Extractor'

start_xvfb() {
    local tmp=$1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        sleep 0.1
    done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; return 1; }
    export DISPLAY=":$(head -n1 "$tmp/display")"
}

# Prints the id of the window titled exactly $TITLE once it is mapped.
find_main_window() {
    local wid
    for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --name "^${TITLE}\$" 2>/dev/null | head -n1)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}

build_wm_close() {
    local src=$1 tmp=$2
    cc -O1 -o "$tmp/wm_close" "$src/tests/scripts/wm_close.c" -lX11
}
