#!/usr/bin/env bash
# The sound and puzzle code run on the layer's core alone: the core-only program
# loads a puzzle, gives its title back and writes its sound byte for byte, and
# neither it nor the core library refers to Qt.
set -uo pipefail
. "$(dirname "$0")/common.bash"

program="$BUILD/tests/core_only"
[ -x "$program" ] || { echo "FAIL: $program was not built"; exit 1; }

title=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" "$SRC/tests/fixtures/valid.pzl" "$tmp/out.wav" 2>"$tmp/err")
[ "$title" = "A TITLE" ] || fail "title read back as '$title'"
[ -s "$tmp/err" ] && fail "unexpected messages: $(cat "$tmp/err")"
# The sound is everything after the quote's terminator, each byte XOR the key.
python3 - "$SRC/tests/fixtures/valid.pzl" "$tmp/out.wav" <<'PY' || fail "the saved sound is not the puzzle's"
import sys
plain = bytes(b ^ 0xB3 for b in open(sys.argv[1], "rb").read())
title_end = plain.index(0, 4)
quote_end = plain.index(0, title_end + 1)
sys.exit(0 if open(sys.argv[2], "rb").read() == plain[quote_end + 1:] else 1)
PY

# A puzzle it cannot read is said on standard error, as the display-less backend says it.
env -u DISPLAY "$program" "$SRC/tests/fixtures/short-magic.pzl" "$tmp/none.wav" >/dev/null 2>"$tmp/err2"
[ "$(cat "$tmp/err2")" = "brindlox: This is not a valid Brindlox Puzzle!" ] || fail "box text: $(cat "$tmp/err2")"

if readelf -d "$program" | grep -i 'NEEDED.*qt'; then fail "the core-only program links Qt"; fi
if nm -C --undefined-only "$program" | grep -E '\bQ[A-Z][A-Za-z]+::|qt_'; then
    fail "the core-only program refers to Qt symbols"
fi
core=$(find "$BUILD" -maxdepth 1 -name 'libbrindlox_core.a' -print -quit)
[ -n "$core" ] || fail "no core library at $BUILD/libbrindlox_core.a"
if [ -n "$core" ] && nm -C --undefined-only "$core" 2>/dev/null | grep -E '\bQ[A-Z][A-Za-z]+::|qt_'; then
    fail "the core library refers to Qt symbols"
fi
finish "core-only program: no Qt, puzzle read and sound saved"
