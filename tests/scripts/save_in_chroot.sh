#!/usr/bin/env bash
# The saves without /proc in a chroot, as package builders run the tests: there
# "/" is no mount point, so it cannot be made private.  A chroot of bind mounts
# (of /usr, /etc, /dev, /tmp and the build) with /proc mounted, as the package
# builders mount it, in a mount namespace of its own; where the suite itself runs
# in a chroot, the tests run as they are.  (With no /proc at all the sanitizers
# cannot read their options.)  Needs root; exits 77 (skipped) without.
set -uo pipefail
BUILD=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (chroot, mounts)"; exit 77; }
command -v unshare >/dev/null || { echo "SKIP: no unshare"; exit 77; }
filter='*SaveIdentity*Scratch_*WithoutProc:SaveNames.ATemporaryName*'
check() {
    if [ "$1" -ne 0 ] || ! grep -q "PASSED  \] 3 tests" <<<"$2"; then
        tail -n 40 <<<"$2"
        echo "FAIL: the saves without /proc in a chroot (status $1)"
        exit 1
    fi
    echo "ok: 3 tests in a chroot${3:-}"
    exit 0
}
# The suite itself in a chroot (a package builder's): "/" is no mount point here,
# so no mount namespace can make it private, and none is needed: this is already
# the case to test.
if ! mountpoint -q /; then
    out=$("$BUILD/tests/brindlox_tests" --gtest_filter="$filter" 2>&1)
    check $? "$out" " (the suite's own)"
fi
root=$(mktemp -d /tmp/brindlox-chroot.XXXXXX)
chmod 0755 "$root"  # its "/", which another user must be able to pass
trap 'rm -rf --one-file-system "$root"' EXIT
out=$(unshare -m bash -s "$root" "$BUILD" "$filter" <<'SH' 2>&1
set -e
root=$1 build=$2
mount --make-rprivate /
for d in /usr /etc /dev /tmp "$build"; do mkdir -p "$root$d"; mount --rbind "$d" "$root$d"; done
for l in bin sbin lib lib64; do [ -e "$root/$l" ] || ln -s "usr/$l" "$root/$l"; done
mkdir -p "$root/proc"
mount -t proc proc "$root/proc"
chroot "$root" "$build/tests/brindlox_tests" --gtest_filter="$3"
SH
)
check $? "$out"
