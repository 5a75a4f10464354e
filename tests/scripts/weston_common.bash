# Shared by the scripts that run the program under weston's headless compositor.
# Sourced after common.bash, by a script that has started itself again inside a
# D-Bus session of its own; defines start_weston, which also starts the
# accessibility bus, and kills the compositor on exit.

WESTON_PID=
end_weston() {
    if [ -n "$WESTON_PID" ]; then kill "$WESTON_PID" 2>/dev/null || true; fi
    end_session
}
trap end_weston EXIT

DRIVER=$SRC/tests/scripts/atspi_driver.py

# A runtime folder of its own, where the compositor's socket goes; the pixman
# renderer, since the headless backend draws nothing without one; --debug lets
# weston-screenshooter take its picture.  Then the accessibility bus.
start_weston() {
    export XDG_RUNTIME_DIR=$tmp/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY=brindlox-test
    unset DISPLAY
    weston --backend=headless-backend.so --use-pixman --debug --socket="$WAYLAND_DISPLAY" \
        --width=1024 --height=768 --idle-time=0 >"$tmp/weston.log" 2>&1 &
    WESTON_PID=$!
    for _ in $(seq 300); do
        [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { cat "$tmp/weston.log"; echo "FAIL: weston did not start"; return 1; }
    /usr/bin/python3 "$DRIVER" start || { echo "FAIL: no accessibility bus"; return 1; }
}

# The headless backend offers text input but no seat, and Qt's Wayland input
# context then reads the missing input device as soon as a caret is drawn, and
# crashes (a compositor with a keyboard has a seat): no input method here.
WAYLAND_APP_ENV=(QT_IM_MODULE=none QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
