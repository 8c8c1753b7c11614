# shellcheck shell=bash
# Shared helpers of scripts/windows-toolchain and scripts/windows: the
# Windows toolchain (Qt and the MySQL C API for MinGW-w64), built once into a
# cache folder outside the clone. Sourced after common.sh, never run.

CACHE="${ACERTO_WIN_CACHE:-/var/cache/acerto-win}"
JOBS="${ACERTO_WIN_JOBS:-2}"
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev qt6-base-dev-tools
    ninja-build cmake dpkg-dev xz-utils)

# A deb-src entry beside each of the system's deb entries, same URIs and
# suites, so that `apt-get source` finds Debian's own sources.
ensure_deb_src() {
    local list=/etc/apt/sources.list.d/acerto-src.sources
    [ -f "$list" ] && return 0
    local src
    src="$(awk '
        /^Types:/ { keep = ($0 ~ /(^|[ \t])deb([ \t]|$)/); next }
        /^$/ { if (block != "" && keep) printf "Types: deb-src\n%s\n", block; block = ""; keep = 0; next }
        { block = block $0 "\n" }
        END { if (block != "" && keep) printf "Types: deb-src\n%s\n", block }
    ' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
    if [ -z "$src" ] && [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | as_root tee /etc/apt/sources.list.d/acerto-src.list >/dev/null
    else
        printf '%s' "$src" | as_root tee "$list" >/dev/null
    fi
    as_root apt-get update -q >/dev/null || die "apt-get update failed"
}

WIN_TOOLCHAIN_FILE="$CACHE/mingw64.cmake"

qt_version() { dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//; s/-.*//'; }

toolchain_file() {
    cat >"$1" <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
}

build_qt() {
    local version="$1" prefix="$2" work="$CACHE/work/qt"
    mkdir -p "$work" || die "cannot create $work"
    (
        cd "$work" || die "cannot enter $work"
        if [ ! -d "qtbase-everywhere-src-$version" ]; then
            fetch_source qt6-base
            tar xJf qt6-base_"$version"*.orig.tar.xz || die "cannot unpack Debian's qt6-base source"
        fi
        toolchain_file "$work/mingw.cmake"
        # Debian's source lacks the tablet header (wintab.h): tablet events stay off.
        # Without OpenGL the Windows plugin builds only without dynamic GL.
        cmake -S "qtbase-everywhere-src-$version" -B build -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
            -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
            -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
            -DFEATURE_system_zlib=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF ||
            die "configuring Qt for Windows failed"
        cmake --build build --parallel "$JOBS" || die "building Qt for Windows failed"
        cmake --install build >/dev/null || die "installing Qt for Windows into $prefix failed"
    ) || exit 1
}

# Downloads Debian's source of PACKAGE into the current folder: the newest
# version whose files the mirrors still hold.
fetch_source() {
    local package="$1" version versions
    apt-get source --download-only "$package" >/dev/null 2>&1 && return 0
    versions="$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV)" ||
        versions=""
    for version in $versions; do
        apt-get source --download-only "$package=$version" >/dev/null 2>&1 && return 0
    done
    die "no source of $package could be downloaded"
}

# The newest mariadb_*.orig.tar.gz in the current folder, or nothing.
newest_orig() {
    local files=(mariadb_*.orig.tar.gz)
    [ -e "${files[0]}" ] || return 0
    printf '%s\n' "${files[@]}" | sort -V | tail -n 1
}

# How the client library is configured: with the platform's own TLS and
# cryptography (Schannel, CNG/CryptoAPI: system DLLs only), and with every
# authentication plugin linked into the one DLL, since no plugin folder is
# shipped (Connector/C makes most of them separate DLLs by default). Part of
# the cache stamp: a change here rebuilds the library.
CONNECTOR_OPTIONS=(-DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC
    -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF)
# The plugins that the DLL must hold (scripts/windows and the tests check).
CONNECTOR_PLUGINS=(mysql_native_password caching_sha2_password sha256_password client_ed25519
    mysql_clear_password dialog)

connector_stamp() { printf 'mariadb %s %s\n' "$1" "${CONNECTOR_OPTIONS[*]}"; }

# run_logged LOG WHAT COMMAND...: runs quietly into LOG; on failure shows its
# end and stops with a message.
run_logged() {
    local log="$1" what="$2"
    shift 2
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "$what failed (full log: $log)"
    fi
}

# Builds libmariadb.dll into $CACHE/connector-c-<version>-mingw64 (bin/ and
# include/) unless it is there; sets WIN_CONNECTOR to that folder.
build_connector() {
    local work="$CACHE/work/mariadb" here="$PWD" orig version prefix
    mkdir -p "$work" || die "cannot create $work"
    cd "$work" || die "cannot enter $work"
    orig="$(newest_orig)"
    if [ -z "$orig" ]; then
        say "downloading Debian's mariadb source into $work"
        fetch_source mariadb
        orig="$(newest_orig)"
        [ -n "$orig" ] || die "Debian's mariadb source gave no mariadb_*.orig.tar.gz"
    fi
    version="${orig#mariadb_}"
    version="${version%.orig.tar.gz}"
    prefix="$CACHE/connector-c-$version-mingw64"
    if [ "$(cat "$prefix/.acerto-stamp" 2>/dev/null)" = "$(connector_stamp "$version")" ]; then
        say "Connector/C of MariaDB $version for Windows: cached in $prefix"
        WIN_CONNECTOR="$prefix"
        cd "$here" || die "cannot go back to $here"
        return 0
    fi
    say "building Connector/C of MariaDB $version for Windows (Schannel) into $prefix"
    [ -d "mariadb-$version/libmariadb" ] ||
        tar xzf "$orig" --wildcards "mariadb-$version/libmariadb/*" ||
        die "cannot unpack $orig"
    toolchain_file "$work/mingw.cmake"
    rm -rf build "$prefix"
    run_logged "$work/configure.log" "configuring Connector/C" \
        cmake -S "mariadb-$version/libmariadb" -B build -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/=" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${CONNECTOR_OPTIONS[@]}"
    grep -q 'SSL support: SCHANNEL' "$work/configure.log" ||
        die "Connector/C was configured without Schannel (see $work/configure.log)"
    run_logged "$work/build.log" "building Connector/C" cmake --build build --parallel "$JOBS"
    mkdir -p "$prefix/bin" "$prefix/include" &&
        cp build/libmariadb/libmariadb.dll "$prefix/bin/" &&
        cp -r "mariadb-$version/libmariadb/include/." "$prefix/include/" &&
        cp build/include/*.h "$prefix/include/" || die "cannot fill $prefix"
    connector_check "$prefix/bin/libmariadb.dll"
    connector_stamp "$version" >"$prefix/.acerto-stamp"
    WIN_CONNECTOR="$prefix"
    cd "$here" || die "cannot go back to $here"
}

# connector_check DLL: the DLL holds every authentication plugin and imports
# nothing but Windows' own DLLs.
connector_check() {
    local dll="$1" plugin import bad=0 names
    names="$(strings -a "$dll")" || die "cannot read $dll"
    for plugin in "${CONNECTOR_PLUGINS[@]}"; do
        grep -qx "$plugin" <<<"$names" || {
            say "$dll lacks the $plugin plugin"
            bad=1
        }
    done
    while IFS= read -r import; do
        grep -qix "$import" "$ACERTO_SCRIPTS/win/system-dlls.txt" || {
            say "$dll imports $import, which is not part of Windows"
            bad=1
        }
    done < <(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p')
    [ "$bad" -eq 0 ] || die "$dll is not fit to ship"
}

# unpack_qt TARBALL PREFIX: the tarball holds the prefix's content, at its
# top or inside one folder.
unpack_qt() {
    local tmp top
    tmp="$(mktemp -d "$CACHE/unpack.XXXXXX")" || die "cannot write into $CACHE"
    tar xJf "$1" -C "$tmp" || die "cannot unpack $1"
    top="$tmp"
    if [ ! -d "$tmp/bin" ] && [ "$(ls "$tmp" | wc -l)" -eq 1 ]; then
        top="$tmp/$(ls "$tmp")"
    fi
    if [ ! -f "$top/bin/Qt6Core.dll" ] || [ ! -d "$top/lib/cmake/Qt6" ]; then
        die "$1 does not hold Qt for Windows (no bin/Qt6Core.dll, lib/cmake/Qt6)"
    fi
    rm -rf "$2"
    mv "$top" "$2" || die "cannot move Qt into $2"
    rm -rf "$tmp"
}

# The ready-made Qt for Windows: ACERTO_WIN_QT_TARBALL, or the one kept in
# the clone's toolchains/ (rebuilt by toolchains/build-qt-mingw.sh).
shared_qt() {
    printf '%s\n' "${ACERTO_WIN_QT_TARBALL:-$ACERTO_ROOT/toolchains/qt-$1-mingw64.tar.xz}"
}

# verify_qt TARBALL: its SHA-256 must match TARBALL.sha256 (sha256sum's
# form), which the clone's own tarball always has; a tarball given by
# ACERTO_WIN_QT_TARBALL without one is taken as it is.
verify_qt() {
    local tarball="$1" sums="$1.sha256" want got
    if [ ! -f "$sums" ]; then
        [ -n "${ACERTO_WIN_QT_TARBALL:-}" ] || die "$sums is missing: the checksum of $tarball cannot be verified"
        say "no $sums: $tarball is not verified"
        return 0
    fi
    want="$(awk 'NR == 1 { print tolower($1) }' "$sums")"
    got="$(sha256sum "$tarball" | awk '{ print $1 }')" || die "cannot read $tarball"
    [ "$want" = "$got" ] ||
        die "$tarball does not match its checksum ($sums: $want, the file: $got); restore it with git checkout -- toolchains"
    say "checksum of $tarball verified"
}

# install_qt VERSION TARBALL: the ready-made Qt, verified, unpacked into
# the cache and stamped.
install_qt() {
    verify_qt "$2"
    say "Qt $1 for Windows: unpacking $2 into $CACHE/qt-$1-mingw64"
    unpack_qt "$2" "$CACHE/qt-$1-mingw64"
    printf 'qt6-base %s\n' "$1" >"$CACHE/qt-$1-mingw64/.acerto-stamp"
}

qt_cached() { [ "$(cat "$CACHE/qt-$1-mingw64/.acerto-stamp" 2>/dev/null)" = "qt6-base $1" ]; }

# win_toolchain: builds what is missing; sets WIN_QT and WIN_CONNECTOR.
win_toolchain() {
    ensure_packages "${WIN_PACKAGES[@]}"
    ensure_deb_src
    mkdir -p "$CACHE" || die "cannot create $CACHE"
    toolchain_file "$WIN_TOOLCHAIN_FILE"
    local version tarball
    version="$(qt_version)" || die "qt6-base-dev is not installed"
    WIN_QT="$CACHE/qt-$version-mingw64"
    tarball="$(shared_qt "$version")"
    if qt_cached "$version"; then
        say "Qt $version for Windows: cached in $WIN_QT"
    elif [ -f "$tarball" ]; then
        install_qt "$version" "$tarball"
    else
        say "building Qt $version for Windows into $WIN_QT (35 to 60 minutes)"
        rm -rf "$WIN_QT"
        build_qt "$version" "$WIN_QT"
        printf 'qt6-base %s\n' "$version" >"$WIN_QT/.acerto-stamp"
        rm -rf "$CACHE/work/qt/build"
    fi
    build_connector
    [ -f "$WIN_CONNECTOR/bin/libmariadb.dll" ] || die "no Connector/C for Windows in $CACHE"
    export WIN_QT WIN_CONNECTOR
}

# win_qt_ready: true when Qt for Windows is cached or can be unpacked, so
# that no long build is needed.
win_qt_ready() {
    local version
    version="$(qt_version 2>/dev/null)" || return 1
    qt_cached "$version" || [ -f "$(shared_qt "$version")" ]
}

# fail_loudly: in a script run with `set -e`, any command that fails stops it
# with a message naming the command, never silently.
fail_loudly() {
    set -E
    trap 'rc=$?; printf "error: %s: \"%s\" failed (exit %s, line %s)\n" "${0##*/}" "$BASH_COMMAND" "$rc" "$LINENO" >&2; exit "$rc"' ERR
}

# The installation settings compiled in: each one from the environment when
# set there, else the project's default; never a value left in the build
# folder's cache by an earlier build.
WIN_SETTINGS=(ACERTO_SCRAMBLE_KEY ACERTO_FALLBACK_PASSWORD ACERTO_CONNECT_TIMEOUT)

# win_configure BUILD: configures the Windows build in BUILD and prints the
# installation settings in force (the fallback password only as set or not).
win_configure() {
    local build="$1" var args=()
    for var in "${WIN_SETTINGS[@]}"; do
        if [ -n "${!var+x}" ]; then args+=("-D$var=${!var}"); else args+=("-U$var"); fi
    done
    mkdir -p "$build" || die "cannot create $build"
    # Qt and the client library's headers are searched like the MinGW root.
    cat >"$build/toolchain.cmake" <<TC
include("$WIN_TOOLCHAIN_FILE")
list(APPEND CMAKE_FIND_ROOT_PATH "$WIN_QT" "$WIN_CONNECTOR")
TC
    run_logged "$build/configure.log" "configuring acerto for Windows" \
        cmake -S "$ACERTO_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$WIN_QT" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DMARIADB_INCLUDE_DIR="$WIN_CONNECTOR/include" -DACERTO_BENCH=OFF -DACERTO_TESTS=ON \
        "${args[@]}"
    install_settings_line "$build"
}

# install_settings_line BUILD: one line with the settings BUILD is configured
# with. The key with any settings file gives the database password, so only a
# fingerprint of it is printed: enough to tell two builds' keys apart.
install_settings_line() {
    local cache="$1/CMakeCache.txt" key password timeout
    key="$(sed -n 's/^ACERTO_SCRAMBLE_KEY:[A-Z]*=//p' "$cache")"
    key="$(printf '%s' "$key" | sha256sum | cut -c1-8)"
    password="$(sed -n 's/^ACERTO_FALLBACK_PASSWORD:[A-Z]*=//p' "$cache")"
    timeout="$(sed -n 's/^ACERTO_CONNECT_TIMEOUT:[A-Z]*=//p' "$cache")"
    if [ -n "$password" ]; then
        password="set (${#password} characters)"
    else
        password="none"
    fi
    printf 'installation settings: scrambling key sha256:%s, fallback password %s, connect timeout %s s\n' \
        "$key" "$password" "$timeout"
}
