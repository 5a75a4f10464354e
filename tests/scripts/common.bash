# The start every test script shares, sourced first with the script's own two
# arguments (or two given to the source command): the build folder and the
# source folder, as BUILD and SRC.  Makes the scratch folder $tmp and defines
# fail, which reports a fault and lets the script go on to find the rest, and
# finish, its verdict.  On exit, however the script ends, the processes in
# APP_PID and XVFB_PID are killed and $tmp is removed.

BUILD=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
FAILED=0
APP_PID=
XVFB_PID=
tmp=$(mktemp -d)

end_session() {
    if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap end_session EXIT

fail() { echo "FAIL: $*"; FAILED=1; }

# Exit status 1 after any fail; otherwise says $1 and ends with 0.
finish() {
    [ "$FAILED" -eq 0 ] || exit 1
    echo "$1"
    exit 0
}

# Waits up to 30 s for SDL's disk-driver recording $1 to hold the bytes of $2
# from byte $3 on (0 unless given; 44 skips a WAV file's header) as one run.
heard_in() {
    python3 - "$1" "$2" "${3:-0}" <<'PY'
import os, sys, time
want = open(sys.argv[2], "rb").read()[int(sys.argv[3]):]
for _ in range(300):
    if os.path.exists(sys.argv[1]) and want in open(sys.argv[1], "rb").read():
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
}
