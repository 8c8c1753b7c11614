#!/usr/bin/env bash
# The ready-made Qt for Windows kept in the clone: its checksum file matches
# it, and a tarball is unpacked into the cache only when its checksum
# matches. A damaged or unverifiable one stops with a message and leaves the
# cache without Qt. Works on a scratch cache with a small fake Qt.
# Ends with "N passed, N failed".
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"

scratch="$(mktemp -d /tmp/acerto-toolchain.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
check() {
    if [ "$2" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n' "$1"
    fi
}

# The clone's own tarball, as a fresh clone has it.
(cd "$ACERTO_ROOT/toolchains" && sha256sum --quiet -c qt-6.4.2-mingw64.tar.xz.sha256)
check "the clone's Qt tarball matches its checksum" $?

mkdir -p "$scratch/qt/bin" "$scratch/qt/lib/cmake/Qt6"
echo dll >"$scratch/qt/bin/Qt6Core.dll"
tar cJf "$scratch/good.tar.xz" -C "$scratch" qt
(cd "$scratch" && sha256sum good.tar.xz >good.tar.xz.sha256)
cp "$scratch/good.tar.xz" "$scratch/bad.tar.xz"
echo junk >>"$scratch/bad.tar.xz"
cp "$scratch/good.tar.xz.sha256" "$scratch/bad.tar.xz.sha256"
cp "$scratch/good.tar.xz" "$scratch/nosum.tar.xz"

# case_ NAME TARBALL TARBALL-VARIABLE EXPECTED(unpacked|refused) [MESSAGE]
case_() {
    local name="$1" tarball="$2" given="$3" want="$4" message="${5:-}" cache out ok=0
    cache="$scratch/cache-$name"
    mkdir -p "$cache"
    out="$(env ACERTO_WIN_CACHE="$cache" ACERTO_WIN_QT_TARBALL="$given" bash -c \
        'source "$1"; source "$2"; [ -n "$ACERTO_WIN_QT_TARBALL" ] || unset ACERTO_WIN_QT_TARBALL
         install_qt 9.9.9 "$3"' _ \
        "$ACERTO_SCRIPTS/lib/common.sh" "$ACERTO_SCRIPTS/lib/windows.sh" "$tarball" 2>&1)"
    local rc=$?
    case "$want" in
    unpacked) [ "$rc" = 0 ] && [ -f "$cache/qt-9.9.9-mingw64/bin/Qt6Core.dll" ] &&
        grep -qx 'qt6-base 9.9.9' "$cache/qt-9.9.9-mingw64/.acerto-stamp" || ok=1 ;;
    refused) [ "$rc" != 0 ] && [ ! -e "$cache/qt-9.9.9-mingw64" ] || ok=1 ;;
    esac
    if [ -n "$message" ] && ! grep -qF "$message" <<<"$out"; then ok=1; fi
    [ "$ok" = 0 ] || printf '%s\n' "$out"
    check "$name" "$ok"
}

case_ matching "$scratch/good.tar.xz" "" unpacked "checksum of $scratch/good.tar.xz verified"
case_ damaged "$scratch/bad.tar.xz" "" refused "does not match its checksum"
case_ damaged-given "$scratch/bad.tar.xz" "$scratch/bad.tar.xz" refused "does not match its checksum"
case_ no-checksum "$scratch/nosum.tar.xz" "" refused "nosum.tar.xz.sha256 is missing"
case_ given-without-checksum "$scratch/nosum.tar.xz" "$scratch/nosum.tar.xz" unpacked "is not verified"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
