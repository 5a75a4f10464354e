#!/usr/bin/env bash
# GNU parallel over a few hundred puzzles, as docs/batch.md shows it: four groups
# at once, and through --sshlogin's name for this machine, give the same outputs,
# the same JSON Lines and the same failures as one run of the installed companion.
set -uo pipefail
. "$(dirname "$0")/common.bash"

if ! DESTDIR="$tmp/root" cmake --install "$BUILD" --prefix /usr --component cli >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
export PATH="$tmp/root/usr/bin:$PATH"
command -v parallel >/dev/null || { echo "FAIL: GNU parallel is not installed"; exit 1; }

# WAV files of differing sizes and rates (some that Load WAV refuses), then
# puzzles made of them by the companion itself, and a few files that are not puzzles.
mkdir -p "$tmp/wav" "$tmp/puzzles/sub" "$tmp/one" "$tmp/four" "$tmp/ssh"
accepted=$(python3 - "$tmp/wav" <<'PY'
import struct, sys
accepted = 0
for i in range(400):
    rate = (11025, 22050, 44100, 8000)[i % 4] if i % 40 else 16000
    frames = 50 + i * 7
    data = bytes((i * 31 + j * 7) % 256 for j in range(frames))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(f"{sys.argv[1]}/s{i:03d}.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    accepted += rate in (11025, 22050, 44100)
print(accepted)
PY
)
# Load WAV refuses 8000 and 16000 Hz, so make does too: those puzzles are not made.
ls "$tmp/wav" | sed 's/\.wav$//' |
    parallel --will-cite -j8 -q brindlox-cli make --title 'Puzzle {}' --quote 'quote of {}' \
        --wav "$tmp/wav/{}.wav" -o "$tmp/puzzles/{}.pzl" 2>"$tmp/make.err"
made=$(ls "$tmp/puzzles" | grep -c '\.pzl$')
[ "$made" -eq "$accepted" ] || fail "make made $made puzzles, not $accepted: $(head -3 "$tmp/make.err")"
grep -q 'sampling rate of 8000Hz' "$tmp/make.err" || fail "make did not refuse the 8000 Hz files"
mv "$tmp/puzzles"/s1??.pzl "$tmp/puzzles/sub/"
cp "$tmp/wav/s000.wav" "$tmp/puzzles/not-a-puzzle.pzl"
printf 'ZORV' | python3 -c 'import sys; sys.stdout.buffer.write(bytes(b ^ 0xB3 for b in sys.stdin.buffer.read()))' \
    >"$tmp/puzzles/sub/cut.pzl"
find "$tmp/puzzles" -name '*.pzl' | sort >"$tmp/list"
total=$(wc -l <"$tmp/list")
[ "$total" -gt 200 ] || fail "only $total puzzles"

# One run.
brindlox-cli extract -j1 --text -o "$tmp/one" --files-from "$tmp/list" 2>"$tmp/one.err"
one_status=$?
brindlox-cli info --json $(cat "$tmp/list") >"$tmp/one.jsonl" 2>"$tmp/one-info.err"

# Four groups at once, and groups through --sshlogin (":" is this machine).
parallel --will-cite -j4 -X brindlox-cli extract -j1 --text -o "$tmp/four" <"$tmp/list" 2>"$tmp/four.err"
four_status=$?
parallel --will-cite -j4 -X brindlox-cli info --json <"$tmp/list" >"$tmp/four.jsonl" 2>/dev/null
parallel --will-cite --sshlogin 3/: -X -n 40 brindlox-cli extract -j1 --text -o "$tmp/ssh" <"$tmp/list" 2>"$tmp/ssh.err"

[ "$one_status" -eq 1 ] || fail "one run exited $one_status, not 1 (two files fail)"
# parallel's status is the number of groups that failed.
[ "$four_status" -ge 1 ] || fail "parallel exited $four_status though files failed"
diff -r "$tmp/one" "$tmp/four" >"$tmp/diff" || fail "four groups wrote other files than one run: $(head -5 "$tmp/diff")"
diff -r "$tmp/one" "$tmp/ssh" >"$tmp/diff" || fail "--sshlogin wrote other files than one run: $(head -5 "$tmp/diff")"
[ "$(ls "$tmp/one" | grep -c '\.wav$')" -eq $((total - 2)) ] || fail "one run wrote $(ls "$tmp/one" | grep -c '\.wav$') sounds"
# Every sound came out as the WAV file that went in.
for f in "$tmp/one"/*.wav; do
    cmp -s "$f" "$tmp/wav/$(basename "$f")" || { fail "$(basename "$f") is not the WAV file that was made into it"; break; }
done
cmp -s <(sort "$tmp/one.jsonl") <(sort "$tmp/four.jsonl") || fail "the JSON Lines differ"
[ "$(wc -l <"$tmp/one.jsonl")" -eq "$total" ] || fail "info printed $(wc -l <"$tmp/one.jsonl") lines for $total files"
errors() { grep '^brindlox-cli: ' "$1" | sort; }
cmp -s <(errors "$tmp/one.err") <(errors "$tmp/four.err") || fail "the failures differ: $(cat "$tmp/one.err" "$tmp/four.err")"
[ "$(errors "$tmp/one.err" | wc -l)" -eq 2 ] || fail "expected two failures: $(cat "$tmp/one.err")"
grep -qx "$((total - 2)) extracted, 2 failed" <<<"$(tail -n1 "$tmp/one.err")" || fail "summary: $(tail -n1 "$tmp/one.err")"

# A manifest split into parts, each with the header, one make --from a part (as
# docs/batch.md shows it): the same puzzles as one make --from of the whole.
mkdir -p "$tmp/quiz/whole" "$tmp/quiz/parts"
{
    echo 'title,quote,wav'
    for f in "$tmp"/wav/s0[0-5]?.wav; do
        n=$(basename "$f" .wav)
        echo "Puzzle $n,\"quote, of $n\",../wav/$n.wav"
    done
} >"$tmp/quiz/quiz.csv"
rows=$(($(wc -l <"$tmp/quiz/quiz.csv") - 1))
(cd "$tmp/quiz" && brindlox-cli make --from quiz.csv -o whole -j1 2>"$tmp/quiz/whole.err")
parallel --will-cite --pipepart -a "$tmp/quiz/quiz.csv" --header : --block -3 -j2 --wd "$tmp/quiz" \
    brindlox-cli make --from - -o parts -j1 2>"$tmp/quiz/parts.err"
diff -r "$tmp/quiz/whole" "$tmp/quiz/parts" >"$tmp/diff" || fail "the parts made other puzzles than the whole: $(head -5 "$tmp/diff")"
whole_made=$(ls "$tmp/quiz/whole" | wc -l)
[ "$whole_made" -gt 0 ] && [ "$whole_made" -lt "$rows" ] || fail "make --from made $whole_made puzzles of $rows rows"
parts=$(grep -c ' made, ' "$tmp/quiz/parts.err")
[ "$parts" -gt 2 ] || fail "the manifest went in $parts parts"

finish "parallel -j4 and --sshlogin over $total puzzles, and a manifest in parts, match one run"
