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
    mkdir -p "$work"
    (
        cd "$work" || exit 1
        if [ ! -d "qtbase-everywhere-src-$version" ]; then
            apt-get source --download-only qt6-base >/dev/null
            tar xJf qt6-base_"$version"*.orig.tar.xz
        fi
        toolchain_file "$work/mingw.cmake"
        cmake -S "qtbase-everywhere-src-$version" -B build -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
            -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
            -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
            -DFEATURE_system_zlib=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
        # Debian's source lacks the tablet header (wintab.h): tablet events stay off.
        # Without OpenGL the Windows plugin builds only without dynamic GL.
        cmake --build build --parallel "$JOBS"
        cmake --install build
    )
}

# Downloads Debian's source of PACKAGE into the current folder: the newest
# version whose files the mirrors still hold.
fetch_source() {
    local package="$1" version
    apt-get source --download-only "$package" >/dev/null 2>&1 && return 0
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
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

# Builds libmariadb.dll; prints the folder that holds it and its headers.
build_connector() {
    local work="$CACHE/work/mariadb" orig version prefix
    mkdir -p "$work"
    cd "$work" || return 1
    orig="$(newest_orig)"
    if [ -z "$orig" ]; then
        fetch_source mariadb
        orig="$(newest_orig)"
        [ -n "$orig" ] || die "Debian's mariadb source gave no mariadb_*.orig.tar.gz"
    fi
    version="${orig#mariadb_}"
    version="${version%.orig.tar.gz}"
    prefix="$CACHE/connector-c-$version-mingw64"
    if [ "$(cat "$prefix/.acerto-stamp" 2>/dev/null)" = "mariadb $version" ]; then
        say "Connector/C of MariaDB $version for Windows: cached in $prefix"
        return 0
    fi
    say "building Connector/C of MariaDB $version for Windows into $prefix"
    [ -d "mariadb-$version/libmariadb" ] ||
        tar xzf "$orig" --wildcards "mariadb-$version/libmariadb/*"
    toolchain_file "$work/mingw.cmake"
    rm -rf build "$prefix"
    cmake -S "mariadb-$version/libmariadb" -B build -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DWITH_SSL=OFF -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF \
        -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF >/dev/null
    cmake --build build --parallel "$JOBS" >/dev/null
    mkdir -p "$prefix/bin" "$prefix/include"
    cp build/libmariadb/libmariadb.dll "$prefix/bin/"
    cp -r "mariadb-$version/libmariadb/include/." "$prefix/include/"
    cp build/include/*.h "$prefix/include/"
    printf 'mariadb %s\n' "$version" >"$prefix/.acerto-stamp"
}

# unpack_qt TARBALL PREFIX: the tarball holds the prefix's content, at its
# top or inside one folder.
unpack_qt() {
    local tmp top
    tmp="$(mktemp -d "$CACHE/unpack.XXXXXX")"
    tar xJf "$1" -C "$tmp" || die "cannot unpack $1"
    top="$tmp"
    if [ ! -d "$tmp/bin" ] && [ "$(ls "$tmp" | wc -l)" -eq 1 ]; then
        top="$tmp/$(ls "$tmp")"
    fi
    rm -rf "$2"
    mv "$top" "$2"
    rm -rf "$tmp"
}

# win_toolchain: builds what is missing; sets WIN_QT and WIN_CONNECTOR.
win_toolchain() {
    ensure_packages "${WIN_PACKAGES[@]}"
    ensure_deb_src
    mkdir -p "$CACHE"
    toolchain_file "$WIN_TOOLCHAIN_FILE"
    local version
    version="$(qt_version)"
    WIN_QT="$CACHE/qt-$version-mingw64"
    # The team's shared folder may hold the same build, ready made.
    local SHARED_QT="$ACERTO_ROOT/../shared/toolchains/qt-$version-mingw64.tar.xz"
    if [ "$(cat "$WIN_QT/.acerto-stamp" 2>/dev/null)" = "qt6-base $version" ]; then
        say "Qt $version for Windows: cached in $WIN_QT"
    elif [ -f "$SHARED_QT" ]; then
        say "Qt $version for Windows: unpacking $SHARED_QT into $WIN_QT"
        unpack_qt "$SHARED_QT" "$WIN_QT"
        printf 'qt6-base %s\n' "$version" >"$WIN_QT/.acerto-stamp"
    else
        say "building Qt $version for Windows into $WIN_QT (about 35 minutes)"
        rm -rf "$WIN_QT"
        build_qt "$version" "$WIN_QT"
        printf 'qt6-base %s\n' "$version" >"$WIN_QT/.acerto-stamp"
        rm -rf "$CACHE/work/qt/build"
    fi
    (build_connector)
    WIN_CONNECTOR="$(ls -d "$CACHE"/connector-c-*-mingw64 | sort -V | tail -n 1)"
    export WIN_QT WIN_CONNECTOR
}

# win_qt_ready: true when Qt for Windows is cached or can be unpacked, so
# that no 35-minute build is needed.
win_qt_ready() {
    local version
    version="$(qt_version 2>/dev/null)" || return 1
    [ "$(cat "$CACHE/qt-$version-mingw64/.acerto-stamp" 2>/dev/null)" = "qt6-base $version" ] ||
        [ -f "$ACERTO_ROOT/../shared/toolchains/qt-$version-mingw64.tar.xz" ]
}
