#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR as a distribution would (prefix /usr)
# and checks the layout, the menu entry, the icons and the metainfo.
set -uo pipefail
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
. "$SRC/tests/scripts/install_common.bash"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
FAILED=0

if ! DESTDIR="$tmp/root" cmake --install "$BUILD" --prefix /usr >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
check_installed_tree "$tmp/root/usr" "$SRC"

# Nothing but the program's own files, and nothing outside the prefix.
unexpected=$(cd "$tmp/root" && find . \( -type f -o -type l \) | grep -v -E \
    '^\./usr/(bin/brindlox|lib/brindlox/brindlox(\.hlp)?|share/applications/brindlox\.desktop|share/metainfo/[^/]+\.metainfo\.xml|share/icons/hicolor/(scalable|[0-9]+x[0-9]+)/apps/brindlox\.(svg|png))$')
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

# AppStream's own view of the installed tree: the entry, the icon and the metainfo together.
out=$(appstreamcli validate-tree --no-net "$tmp/root" 2>&1) || fail "appstreamcli validate-tree: $out"

[ "$FAILED" -eq 0 ] || exit 1
echo "installed tree is complete and valid"
