#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR as a distribution would (prefix /usr)
# and checks the layout, the menu entry, the icons, the metainfo, the manual page
# and the puzzle file type as desktops detect it.
set -uo pipefail
. "$(dirname "$0")/common.bash"
. "$SRC/tests/scripts/install_common.bash"

if ! DESTDIR="$tmp/root" cmake --install "$BUILD" --prefix /usr >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
check_installed_tree "$tmp/root/usr" "$SRC"

# Nothing but the program's own files, and nothing outside the prefix.
unexpected=$(cd "$tmp/root" && find . \( -type f -o -type l \) | grep -v -E \
    '^\./usr/(bin/brindlox(-cli)?|lib/brindlox/brindlox(\.hlp)?|share/applications/brindlox\.desktop|share/metainfo/[^/]+\.metainfo\.xml|share/icons/hicolor/(scalable|[0-9]+x[0-9]+)/(apps/brindlox|mimetypes/application-x-brindlox-puzzle)\.(svg|png)|share/mime/packages/brindlox\.xml|share/man/man1/brindlox(-cli)?\.1\.gz|share/bash-completion/completions/brindlox-cli|share/doc/brindlox/(copyright|changelog\.gz|batch\.md))$')
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

# AppStream's own view of the installed tree: the entry, the icon and the metainfo together.
out=$(appstreamcli validate-tree --no-net "$tmp/root" 2>&1) || fail "appstreamcli validate-tree: $out"

# The file type as a desktop finds it, with the installed share as the user's own
# data folder: GLib's detection (GNOME's, through gio) and File::MimeInfo's
# (xdg-mime elsewhere).  A puzzle by its first bytes whatever its name, and by
# its name in any case; other files are not puzzles.
share=$tmp/root/usr/share
update-mime-database "$share/mime" >"$tmp/mime.log" 2>&1 || { cat "$tmp/mime.log"; fail "update-mime-database"; }
# The type's icon, as the database hands it to file managers.
grep -qx 'application/x-brindlox-puzzle:application-x-brindlox-puzzle' "$share/mime/icons" 2>/dev/null ||
    fail "the mime database gives the puzzle no icon of its own: $(cat "$share/mime/icons" 2>&1)"
python3 - "$tmp" <<'PY'
import sys
magic = bytes(c ^ 0xB3 for c in b"ZORV")
puzzle = magic + bytes(c ^ 0xB3 for c in b"TITLE\0QUOTE\0RIFF")
files = {"riddle": puzzle, "riddle.pzl": puzzle, "Riddle.PZL": puzzle,
         "plain-zorv": b"ZORV\0\0", "notes": b"just some text\n"}
for name, data in files.items():
    open(f"{sys.argv[1]}/{name}", "wb").write(data)
PY
for desktop in GNOME ''; do
    for f in riddle riddle.pzl Riddle.PZL plain-zorv notes; do
        type=$(XDG_DATA_HOME=$share XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$tmp/$f" 2>&1)
        case $f in plain-zorv|notes) [ "$type" != application/x-brindlox-puzzle ] ;;
                   *) [ "$type" = application/x-brindlox-puzzle ] ;; esac \
            || fail "xdg-mime (desktop '${desktop:-none}') finds $f to be $type"
    done
done

# Found from the desktop: in a clean home whose user has another player for
# MP3 files, the file manager's Open With offers the program for recordings of
# every common kind (what GLib lists for a type), yet the player the user has
# stays the default (what xdg-mime answers): the entry only offers.
home=$tmp/home
apps=$home/.local/share/applications
mkdir -p "$apps" "$home/.config"
cat >"$apps/otherplayer.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Other Player
Exec=true %f
MimeType=audio/mpeg;audio/flac;video/mp4;
ENTRY
# GLib offers only what it finds the command of on the PATH.
as_user() {
    env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS=/usr/share \
        PATH="$tmp/root/usr/bin:$PATH" "$@"
}
as_user xdg-mime default otherplayer.desktop audio/mpeg || fail "xdg-mime default"
cp "$share/applications/brindlox.desktop" "$apps/"
update-desktop-database "$apps" || fail "update-desktop-database"
for type in audio/mpeg audio/flac audio/mp4 audio/ogg audio/x-wav video/mp4 video/webm; do
    grep -q 'brindlox\.desktop' <<<"$(as_user gio mime "$type" 2>&1 | sed -n '/Registered applications/,/Recommended/p')" ||
        fail "Open With does not offer Brindlox for $type: $(as_user gio mime "$type" 2>&1 | tr '\n' ' ')"
done
[ "$(as_user xdg-mime query default audio/mpeg)" = otherplayer.desktop ] ||
    fail "installing Brindlox made it the default for audio/mpeg: $(as_user xdg-mime query default audio/mpeg)"
grep -q 'brindlox' "$home/.config/mimeapps.list" && fail "the user's defaults name Brindlox: $(cat "$home/.config/mimeapps.list")"

finish "installed tree is complete and valid"
