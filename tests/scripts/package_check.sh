#!/usr/bin/env bash
# Builds the Debian package from a release build, unpacks it into a scratch folder,
# checks its files, its dependencies and what lintian says, then runs the
# unpacked program on a real X server: its window appears, Help finds the help
# file through the bin link, and closing the window ends it with exit code 0.
set -uo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/install_common.bash"
. "$SRC/tests/scripts/xvfb_common.bash"

version=$(project_version "$SRC")

# A sanitizer or debug build is not what users get: package a release build,
# kept inside the test build so that a second run only rebuilds what changed.
pkg_build=$BUILD
if grep -q '^BRINDLOX_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" \
   || ! grep -q -E '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$BUILD/CMakeCache.txt"; then
    pkg_build=$BUILD/package-release
    if ! { cmake -S "$SRC" -B "$pkg_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
               -DBRINDLOX_TESTS=OFF -DBRINDLOX_SANITIZE=OFF &&
           cmake --build "$pkg_build"; } >"$tmp/build.log" 2>&1; then
        tail -n 40 "$tmp/build.log"
        echo "FAIL: release build"
        exit 1
    fi
fi
if ! (cd "$pkg_build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
deb=$tmp/out/brindlox_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$tmp/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = brindlox ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "section: $(dpkg-deb -f "$deb" Section)"
grep -q '<.*@.*>' <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "no maintainer address"
grep -q . <<<"$(dpkg-deb -f "$deb" Description)" || fail "no description"

# Debian's own checks: no error and no warning (the README's Installing section
# says what lintian still notes at its lower levels).
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1
lint_rc=$?
out=$(grep -v 'running with root privileges' "$tmp/lintian.log")
if [ "$lint_rc" -ne 0 ] || grep -q -E '^[EW]: ' <<<"$out"; then fail "lintian (exit $lint_rc): $out"; fi

dpkg-deb -x "$deb" "$tmp/root"
check_installed_tree "$tmp/root/usr" "$SRC"
prog=$tmp/root/usr/lib/brindlox/brindlox

# Depends: the runtime libraries the program needs, nothing more.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
mapfile -t dep_names < <(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d' | sort -u)
dep_list=$(printf '%s\n' "${dep_names[@]}")
# qt6-qpa-plugins: the display plugins, which libqt6gui6 only recommends.
for need in libqt6widgets6 libqt6gui6 libqt6core6 libsdl2-2.0-0 libsndfile1 libsoxr0 libebur128-1 libcsv3 libavformat59 libavcodec59 libavutil57 qt6-qpa-plugins; do
    grep -qx "$need" <<<"$dep_list" || fail "Depends lacks $need"
done
for dep in "${dep_names[@]}"; do
    case $dep in
        libqt6widgets6|libqt6gui6|libqt6core6|libsdl2-2.0-0|libsndfile1|libsoxr0|libebur128-1|libcsv3|libavformat59|libavcodec59|libavutil57|qt6-qpa-plugins|libc6|libstdc++6|libgcc-s1) ;;
        *) fail "Depends names $dep, which the program does not need" ;;
    esac
done
# Recommends: Qt's Wayland plugin, for the Wayland sessions desktops start by default.
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "Recommends: '$(dpkg-deb -f "$deb" Recommends)', not qt6-wayland"
# Every library the programs link is provided by a package they depend on.
cli=$tmp/root/usr/bin/brindlox-cli
for elf in "$prog" "$cli"; do
    while read -r soname; do
        path=$(ldd "$elf" | awk -v s="$soname" '$1 == s { print $3 }')
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null)
        owner=${owner%%:*}
        grep -qx "$owner" <<<"$dep_list" || fail "$soname ($path, package '$owner') is not in Depends"
    done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    grep -q -E 'NEEDED.*lib(asan|ubsan)' <<<"$(readelf -d "$elf")" && fail "the packaged $(basename "$elf") is built with sanitizers"
done
# The companion runs without a display: it links no part of Qt.
grep -q -E 'NEEDED.*libQt' <<<"$(readelf -d "$cli")" && fail "brindlox-cli links Qt"

if [ "$FAILED" -ne 0 ]; then exit 1; fi

# Run the unpacked program through its link in bin.
build_wm_close "$SRC" "$tmp" || exit 1
start_xvfb "$tmp" || exit 1
start_program "$tmp/root/usr/bin/brindlox"
if ! wid=$(find_main_window); then
    cat "$tmp/app.log"
    echo "FAIL: no window titled \"$TITLE\" appeared"
    exit 1
fi
[ "$(readlink "/proc/$APP_PID/exe")" = "$(readlink -f "$prog")" ] \
    || fail "the running program is $(readlink "/proc/$APP_PID/exe"), not the unpacked one"

# Visible windows other than the main window, one "id<TAB>name" a line.
other_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$w" = "$wid" ] && continue
        printf '%s\t%s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"
    done
}
[ -z "$(other_windows)" ] || fail "windows besides the main window at start: $(other_windows)"

# Help is "&Help" on the menu bar: Alt+H.
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" --clearmodifiers alt+h
shown=
for _ in $(seq 100); do
    shown=$(other_windows)
    [ -n "$shown" ] && break
    sleep 0.1
done
sleep 0.5
shown=$(other_windows)
echo "after Help: ${shown:-no window}"
# The viewer is titled by the help file's own title; a box reporting a missing
# file is not.
help_title=$(sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$tmp/root/usr/lib/brindlox/brindlox.hlp" | sed -n 1p)
[ -n "$help_title" ] || fail "the packaged help file has no title"
help_wid=$(awk -F'\t' -v t="$help_title" '$2 == t { print $1; exit }' <<<"$shown")
[ -n "$help_wid" ] || fail "no window titled \"$help_title\" appeared"
[ "$(wc -l <<<"$shown")" -eq 1 ] || fail "more than the help window appeared (an error box?)"

for w in $(cut -f1 <<<"$shown") "$wid"; do
    "$tmp/wm_close" "$w" 2>/dev/null
    sleep 0.3
done
if ! wait_for_end 100; then
    fail "the program did not end after its windows were closed"
else
    wait "$APP_PID"
    rc=$?
    APP_PID=
    [ "$rc" -eq 0 ] || fail "exit code $rc"
fi
cat "$tmp/app.log"
finish "package $(basename "$deb") unpacks, runs, finds its help and exits 0"
