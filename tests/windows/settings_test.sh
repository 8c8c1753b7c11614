#!/usr/bin/env bash
# The installation settings of the Windows build come from the environment
# alone: a build with another key and fallback password, then a default build
# in the same folder, must give the defaults, as the printed line and the
# generated header show; neither the password nor the key is ever printed.
# Configures only (no compiling) in a scratch folder with the toolchain of
# WIN_QT and WIN_CONNECTOR, made ready when they are not set.
# Ends with "N passed, N failed".
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
source "$ACERTO_SCRIPTS/lib/windows.sh"
# scripts/windows-test hands over the toolchain it has made ready.
if [ -z "${WIN_QT:-}" ] || [ -z "${WIN_CONNECTOR:-}" ]; then
    win_toolchain >/dev/null || die "the Windows toolchain is not ready"
fi

build="$(mktemp -d /tmp/acerto-settings.XXXXXX)"
trap 'rm -rf "$build"' EXIT
header="$build/generated/InstallSettings.h"
passed=0
failed=0

# case_ NAME EXPECTED-LINE HEADER-PATTERN... -- [VAR=VALUE...]: configures
# with just these settings in the environment.
case_() {
    local name="$1" want="$2" out patterns=() p ok=1
    shift 2
    while [ "$1" != -- ]; do
        patterns+=("$1")
        shift
    done
    shift
    out="$(env -u ACERTO_SCRAMBLE_KEY -u ACERTO_FALLBACK_PASSWORD -u ACERTO_CONNECT_TIMEOUT "$@" \
        bash -c 'source "$1"; source "$2"; WIN_QT="$3" WIN_CONNECTOR="$4" win_configure "$5"' _ \
        "$ACERTO_SCRIPTS/lib/common.sh" "$ACERTO_SCRIPTS/lib/windows.sh" "$WIN_QT" "$WIN_CONNECTOR" \
        "$build" 2>&1)"
    for p in "${patterns[@]}"; do grep -Eq "$p" "$header" || ok=0; done
    if [ "$ok" = 1 ] && [ "$out" = "installation settings: $want" ] &&
        ! grep -Eq 'Kx9;segredo|key (XYZ|ACE|QRS)' <<<"$out"; then
        passed=$((passed + 1))
        echo "ok      $name"
    else
        failed=$((failed + 1))
        echo "FAILED  $name: printed '$out'; header:"
        grep -E 'kScrambleKey|kFallbackPassword|kConnectTimeout' "$header" 2>/dev/null
    fi
}

# "Kx9;segredo" as the header escapes it.
secret_hex='\\x4b\\x78\\x39\\x3b\\x73\\x65\\x67\\x72\\x65\\x64\\x6f'
case_ "settings of a customer" \
    "scrambling key sha256:ade09975, fallback password set (11 characters), connect timeout 30 s" \
    'kScrambleKey\[\] = "XYZ"' "kFallbackPassword\\[\\] = \"$secret_hex\"" \
    'kConnectTimeoutSeconds = 30;' -- ACERTO_SCRAMBLE_KEY=XYZ ACERTO_FALLBACK_PASSWORD='Kx9;segredo' ACERTO_CONNECT_TIMEOUT=30
case_ "then the defaults, same folder" \
    "scrambling key sha256:bd006b42, fallback password none, connect timeout 10 s" \
    'kScrambleKey\[\] = "ACE"' 'kFallbackPassword\[\] = "";' 'kConnectTimeoutSeconds = 10;' --
case_ "an empty password set on purpose" \
    "scrambling key sha256:5ac33837, fallback password none, connect timeout 10 s" \
    'kScrambleKey\[\] = "QRS"' 'kFallbackPassword\[\] = "";' -- \
    ACERTO_SCRAMBLE_KEY=QRS ACERTO_FALLBACK_PASSWORD=

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
