#!/usr/bin/env bash
# Makes docs/screenshot.png: the main window as it appears on an X server.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
. "$SRC/tests/scripts/xvfb_common.bash"

tmp=$(mktemp -d)
APP_PID=
XVFB_PID=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

build_wm_close "$SRC" "$tmp"
start_xvfb "$tmp"
QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$BUILD/brindlox" >"$tmp/app.log" 2>&1 &
APP_PID=$!
wid=$(find_main_window) || { echo "the window did not appear"; cat "$tmp/app.log"; exit 1; }
sleep 1  # let the first paint land
mkdir -p "$SRC/docs"
import -window "$wid" "$SRC/docs/screenshot.png"
"$tmp/wm_close" "$wid"
wait "$APP_PID" || true
APP_PID=
echo "wrote $SRC/docs/screenshot.png"
