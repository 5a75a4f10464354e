# Shared by install_check.sh and package_check.sh. Sourced after common.bash;
# defines project_version and check_installed_tree.

# The version that project() in the top-level CMakeLists.txt declares.
project_version() {
    sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$1/CMakeLists.txt" | sed -n 1p
}

# Checks an installed tree: $1 is the prefix as it lies on disk (DESTDIR and
# prefix together), $2 the source dir. Sets FAILED=1 on any fault.
check_installed_tree() {
    local p=$1 src=$2 version
    version=$(project_version "$src")
    [ -n "$version" ] || { fail "no project version in CMakeLists.txt"; return; }

    # The program and its help file side by side, a relative link to it in bin.
    [ -f "$p/lib/brindlox/brindlox" ] && [ -x "$p/lib/brindlox/brindlox" ] \
        || fail "lib/brindlox/brindlox is not an executable file"
    grep -q '^ELF' <<<"$(file -b "$p/lib/brindlox/brindlox")" || fail "lib/brindlox/brindlox is not an ELF program"
    cmp -s "$src/res/brindlox.hlp" "$p/lib/brindlox/brindlox.hlp" \
        || fail "lib/brindlox/brindlox.hlp is missing or differs from res/brindlox.hlp"
    if [ -L "$p/bin/brindlox" ]; then
        local target
        target=$(readlink "$p/bin/brindlox")
        [ "$target" = "../lib/brindlox/brindlox" ] || fail "bin/brindlox points to '$target'"
        [ "$(readlink -f "$p/bin/brindlox")" = "$(readlink -f "$p/lib/brindlox/brindlox")" ] \
            || fail "bin/brindlox does not resolve to the program"
    else
        fail "bin/brindlox is not a symbolic link"
    fi

    # The menu entry: valid, and naming a command and an icon that are installed.
    local desktop=$p/share/applications/brindlox.desktop out
    if [ -f "$desktop" ]; then
        out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
        # A hint too: more than one main category lists the program more than once.
        if grep -E ': (error|warning|hint):' <<<"$out"; then fail "desktop-file-validate complains"; fi
        local key
        for key in 'Name=Brindlox' 'Exec=brindlox %f' 'Icon=brindlox' 'Terminal=false' 'Type=Application'; do
            grep -qx "$key" "$desktop" || fail "the desktop entry lacks $key"
        done
        # One main menu category, Audio, with the AudioVideo that freedesktop menus want beside it.
        local cats main
        cats=";$(sed -n 's/^Categories=//p' "$desktop")"
        main=$(tr ';' '\n' <<<"$cats" | grep -x -E 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility')
        [ "$(echo $main)" = "AudioVideo Audio" ] || fail "main categories are '$(echo $main)', not Audio alone: $cats"
        local types
        types=";$(sed -n 's/^MimeType=//p' "$desktop")"
        for key in application/x-brindlox-puzzle audio/x-wav audio/flac audio/mpeg audio/mp4 audio/ogg video/mp4; do
            [[ $types == *";$key;"* ]] || fail "MimeType lacks $key: $types"
        done
        grep -q '^Comment=.' "$desktop" || fail "the desktop entry has no Comment"
    else
        fail "share/applications/brindlox.desktop is missing"
    fi

    # The icon, scalable and at each pixel size, under the name the entry gives.
    local icons=$p/share/icons/hicolor size info
    grep -q '<svg' "$icons/scalable/apps/brindlox.svg" 2>/dev/null || fail "the scalable icon is missing"
    for size in 16 32 48 64 128 256; do
        info=$(file -b "$icons/${size}x${size}/apps/brindlox.png" 2>&1)
        [[ $info == "PNG image data, $size x $size,"* ]] || fail "${size}x${size} icon: $info"
    done
    # The puzzle file type's, at every size the program's has, under the name of the type.
    local sizes puzzle=application-x-brindlox-puzzle
    grep -q '<svg' "$icons/scalable/mimetypes/$puzzle.svg" 2>/dev/null || fail "the puzzle's scalable icon is missing"
    sizes=$(cd "$icons" && ls -d [0-9]*x[0-9]*/apps/brindlox.png | cut -d/ -f1 | sort)
    [ "$sizes" = "$(cd "$icons" && ls -d [0-9]*x[0-9]*/mimetypes/$puzzle.png 2>/dev/null | cut -d/ -f1 | sort)" ] ||
        fail "the puzzle's icon is not at the program icon's sizes ($(echo $sizes))"
    for size in $sizes; do
        info=$(file -b "$icons/$size/mimetypes/$puzzle.png" 2>&1)
        [[ $info == "PNG image data, ${size/x/ x }, 8-bit/color RGBA"* ]] || fail "$size puzzle icon: $info"
        # Drawn, not empty: some of it opaque.
        [ "$(convert "$icons/$size/mimetypes/$puzzle.png" -alpha extract -format '%[fx:maxima]' info:)" = 1 ] ||
            fail "$size puzzle icon is blank"
    done

    # The file type, as its source; the manual page, which man renders without a warning.
    cmp -s "$src/res/brindlox-mime.xml" "$p/share/mime/packages/brindlox.xml" \
        || fail "share/mime/packages/brindlox.xml is missing or differs from res/brindlox-mime.xml"
    local page=$p/share/man/man1/brindlox.1.gz
    if gzip -t "$page" 2>/dev/null; then
        out=$(man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$out" ] || fail "man --warnings: $out"
        grep -q "brindlox $version" <<<"$(man -l "$page" 2>/dev/null)" || fail "the manual page does not name version $version"
    else
        fail "share/man/man1/brindlox.1.gz is missing or not gzip data"
    fi

    # The metainfo: valid, launching the installed entry, releasing this version.
    local metainfo
    metainfo=$(find "$p/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
    if [ "$(wc -l <<<"$metainfo")" -eq 1 ] && [ -f "$metainfo" ]; then
        out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
        local id
        id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
        [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file name does not match its id '$id'"
        grep -q '<launchable type="desktop-id">brindlox.desktop</launchable>' "$metainfo" \
            || fail "metainfo does not launch brindlox.desktop"
        grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" \
            || fail "metainfo does not release version $version"
        grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "metainfo has no content rating"
    else
        fail "expected one metainfo file under share/metainfo, found: '$metainfo'"
    fi

    # The companion: a program of its own in bin, its manual page, its completion
    # and the batch guide the man page points to.
    local cli=$p/bin/brindlox-cli
    if [ -f "$cli" ] && [ -x "$cli" ] && [ ! -L "$cli" ]; then
        out=$("$cli" --version 2>&1)
        [ "$out" = "brindlox-cli $version" ] || fail "brindlox-cli --version says '$out'"
    else
        fail "bin/brindlox-cli is not an executable file"
    fi
    local man=$p/share/man/man1/brindlox-cli.1.gz
    if gzip -t "$man" 2>/dev/null; then
        out=$(zcat "$man" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
        [ -z "$out" ] || fail "brindlox-cli(1) does not render cleanly: $out"
        grep -q "^\.TH BRINDLOX-CLI 1 .*\"brindlox-cli $version\"" <<<"$(zcat "$man")" \
            || fail "brindlox-cli(1) does not name version $version"
    else
        fail "share/man/man1/brindlox-cli.1.gz is missing or not gzip"
    fi
    cmp -s "$src/docs/batch.md" "$p/share/doc/brindlox/batch.md" || fail "share/doc/brindlox/batch.md differs from docs/batch.md"
    local completion=$p/share/bash-completion/completions/brindlox-cli
    if [ -f "$completion" ]; then
        # The completion as bash-completion would load it: commands, then a command's options.
        out=$(bash --norc -c '. "$1"
            complete -p brindlox-cli >/dev/null || exit 1
            COMP_WORDS=(brindlox-cli e); COMP_CWORD=1; _brindlox_cli; echo "${COMPREPLY[*]}"
            COMP_WORDS=(brindlox-cli extract --fi); COMP_CWORD=2; _brindlox_cli; echo "${COMPREPLY[*]}"
            COMP_WORDS=(brindlox-cli make --q); COMP_CWORD=2; _brindlox_cli; echo "${COMPREPLY[*]}"' _ "$completion" 2>&1)
        [ "$out" = $'extract\n--files-from\n--quote --quote-file --quiet' ] || fail "the completion completes: $out"
    else
        fail "share/bash-completion/completions/brindlox-cli is missing"
    fi
}
