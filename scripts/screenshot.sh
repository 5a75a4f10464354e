#!/usr/bin/env bash
# Makes docs/screenshot.png: the main window as it appears on an X server.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
. "$SRC/tests/scripts/xvfb_common.bash"

begin_session

build_wm_close "$SRC" "$tmp"
start_xvfb "$tmp"
start_program "$BUILD/brindlox"
wid=$(find_main_window) || { echo "the window did not appear"; cat "$tmp/app.log"; exit 1; }
sleep 1  # let the first paint land
mkdir -p "$SRC/docs"
import -window "$wid" "$SRC/docs/screenshot.png"
"$tmp/wm_close" "$wid"
wait "$APP_PID" || true
APP_PID=
echo "wrote $SRC/docs/screenshot.png"
