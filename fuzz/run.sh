#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each on its corpus for FUZZ_SECONDS
# (all at once); fails on any crash, leak, sanitizer report, or input that
# takes longer than FUZZ_TIMEOUT seconds.
#   fuzz/run.sh [BUILD_DIR]   FUZZ_SECONDS=60, FUZZ_TIMEOUT=3 by default;
#                             FUZZ_TARGETS="fuzz_wav_image" runs only those;
#                             FUZZ_FORK=N runs each over N processes.
# Each target's final statistics go to BUILD_DIR/fuzz/logs/<target>.log, and any
# failing input to BUILD_DIR/fuzz/artifacts/<target>/.
set -euo pipefail

SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SOURCE/build-fuzz}")
SECONDS_EACH=${FUZZ_SECONDS:-60}
TIMEOUT=${FUZZ_TIMEOUT:-3}
FORK=${FUZZ_FORK:-0}
read -r -a TARGETS <<<"${FUZZ_TARGETS:-fuzz_puzzle_load fuzz_wav_load fuzz_wav_image fuzz_cli_info fuzz_manifest fuzz_convert}"

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLOX_FUZZ=ON -DBRINDLOX_SANITIZE=ON -DBRINDLOX_TESTS=OFF >/dev/null
fi
if ! cmake --build "$BUILD" --target fuzz_all -- -j "${JOBS:-6}" >"$BUILD/fuzz-build.log" 2>&1; then
  grep -E 'error|FAILED' "$BUILD/fuzz-build.log" >&2 || tail -20 "$BUILD/fuzz-build.log" >&2
  echo "fuzz build failed (log $BUILD/fuzz-build.log)" >&2
  exit 1
fi

OUT="$BUILD/fuzz"
rm -rf "$OUT/seeds"
"$OUT/make_seeds" "$OUT/seeds" >/dev/null
cp "$SOURCE"/tests/fixtures/*.pzl "$OUT/seeds/puzzle/" 2>/dev/null || true
# Recordings only FFmpeg's libraries read, a fifth of a second each, made by the
# ffmpeg command: the containers and codecs phones, cameras and browsers write.
mkdir -p "$OUT/seeds/recordings"
tone=(-f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2")
picture=(-f lavfi -i "testsrc=size=16x16:rate=5:duration=0.2")
while read -r name args; do
  # shellcheck disable=SC2086 # the arguments are words
  ffmpeg -nostdin -hide_banner -loglevel error -y "${tone[@]}" $args "$OUT/seeds/recordings/$name" ||
    echo "seed $name not made" >&2
done <<'SEEDS'
aac.m4a -c:a aac -b:a 32k
alac.m4a -c:a alac
wma.wma -c:a wmav2
ac3.ac3 -c:a ac3
adts.aac -c:a aac -f adts
opus.webm -c:a libopus
SEEDS
ffmpeg -nostdin -hide_banner -loglevel error -y "${picture[@]}" "${tone[@]}" -map 0:v -map 1:a -c:v mpeg4 \
  -c:a aac "$OUT/seeds/recordings/second.mkv" || echo "seed second.mkv not made" >&2
# AMR-NB, which Debian's ffmpeg decodes but cannot encode: its magic, then frames
# of mode 7 (a header byte and 31 bytes of coded bits).
{ printf '#!AMR\n'; for _ in $(seq 10); do printf '\074'; head -c 31 /dev/zero | tr '\0' '\125'; done; } \
  >"$OUT/seeds/recordings/amr.amr"
# Every failing input found so far stays in the corpus, so it is tried first.
declare -A SEEDS=(
  [fuzz_puzzle_load]="$OUT/seeds/puzzle $SOURCE/fuzz/regressions/puzzle"
  [fuzz_wav_load]="$OUT/seeds/wav $SOURCE/fuzz/regressions/wav"
  [fuzz_wav_image]="$OUT/seeds/wav $SOURCE/fuzz/regressions/wav"
  [fuzz_cli_info]="$OUT/seeds/puzzle $OUT/seeds/wav $OUT/seeds/recordings $SOURCE/fuzz/regressions/puzzle $SOURCE/fuzz/regressions/wav"
  [fuzz_manifest]="$SOURCE/fuzz/manifests"
  [fuzz_convert]="$OUT/seeds/recordings $OUT/seeds/wav $SOURCE/fuzz/regressions/recordings"
)

# The WAV tags help the mutator past the header checks of the uninstrumented decoder.
declare -A DICT=(
  [fuzz_wav_load]="-dict=$SOURCE/fuzz/wav.dict"
  [fuzz_wav_image]="-dict=$SOURCE/fuzz/wav.dict"
  [fuzz_cli_info]="-dict=$SOURCE/fuzz/wav.dict"
)

export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$SOURCE/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# libsndfile is not instrumented, so most seeds add no coverage that libFuzzer
# can see: it must keep them all, or it never tries the layouts they hold.  Over
# several processes, libFuzzer would go past timeouts and out-of-memory cases.
FLAGS=(-max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -rss_limit_mb=2048 -detect_leaks=1 -keep_seed=1
  -print_final_stats=1)
if [ "$FORK" -gt 0 ]; then FLAGS+=(-fork="$FORK" -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0); fi

mkdir -p "$OUT/logs"
declare -A PIDS
for t in "${TARGETS[@]}"; do
  mkdir -p "$OUT/corpus/$t" "$OUT/artifacts/$t"
  dirs=()
  for d in ${SEEDS[$t]}; do [ -d "$d" ] && dirs+=("$d"); done
  "$OUT/$t" "${FLAGS[@]}" -artifact_prefix="$OUT/artifacts/$t/" ${DICT[$t]:-} \
    "$OUT/corpus/$t" "${dirs[@]}" >"$OUT/logs/$t.log" 2>&1 &
  PIDS[$t]=$!
done

failed=0
for t in "${TARGETS[@]}"; do
  if wait "${PIDS[$t]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/logs/$t.log" | tail -1)
    # Over several processes only the running total is printed.
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$OUT/logs/$t.log" | tail -1)
    echo "$t: clean, ${runs:-?} executions in ${SECONDS_EACH}s"
  else
    failed=1
    echo "$t: FAILED (log $OUT/logs/$t.log, inputs in $OUT/artifacts/$t/)" >&2
    grep -E 'ERROR|SUMMARY|expectation failed|runtime error|Test unit written' "$OUT/logs/$t.log" | head -20 >&2 || true
  fi
done
exit $failed
