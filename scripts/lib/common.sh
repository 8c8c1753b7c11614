# Shared helpers of scripts/demo, scripts/test, scripts/e2e, scripts/screenshot
# and scripts/testdb-ctl. Sourced, never run. Targets a fresh Debian 12 machine.

ACERTO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ACERTO_SCRIPTS="$ACERTO_ROOT/scripts"

# Settings of the two throwaway servers. The passwords only guard servers
# bound to 127.0.0.1 that hold demo or test data. The demo needs 3306, the
# port acerto connects to; the test port may be moved (ACERTO_TEST_DB_PORT),
# and scripts/test exports it so that testdb-ctl acts on the same server.
DEMO_DB_PORT=3306
DEMO_DB_PASSWORD=acerto-demo
TEST_DB_PORT="${ACERTO_TEST_DB_PORT:-3307}"
TEST_DB_PASSWORD=acerto-test

# What a build, the tests and the demo need on a bare Debian 12.
ACERTO_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
    libmariadb-dev libmariadb3 mariadb-server mariadb-client
    libgtest-dev googletest clang libclang-rt-14-dev
    xvfb xauth fonts-dejavu-core fonts-liberation locales
    libxcb-cursor0 libxkbcommon-x11-0 libxcb-icccm4 libxcb-image0
    libxcb-keysyms1 libxcb-render-util0 libxcb-shape0 libxcb-xkb1
    openbox xdotool imagemagick x11-utils dbus at-spi2-core python3-pyatspi
    openssl wireshark-common libreoffice-calc-nogui
)

say() { printf '==> %s\n' "$*" >&2; }
die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

_apt_updated=0

# ensure_packages [PKG...]: installs whatever of ACERTO_PACKAGES and the given
# packages is missing. The server package is installed with services barred
# from starting: only our own throwaway servers ever run.
ensure_packages() {
    local pkg missing=()
    for pkg in "${ACERTO_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if [ "$_apt_updated" -eq 0 ]; then
        as_root apt-get update -q || die "apt-get update failed"
        _apt_updated=1
    fi
    local policy=/usr/sbin/policy-rc.d backup=""
    if [ -e "$policy" ]; then
        backup="$(mktemp)"
        as_root cp -p "$policy" "$backup"
    fi
    printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
    as_root chmod 755 "$policy"
    local rc=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" || rc=$?
    if [ -n "$backup" ]; then
        as_root cp -p "$backup" "$policy"
        rm -f "$backup"
    else
        as_root rm -f "$policy"
    fi
    [ "$rc" -eq 0 ] || die "apt-get install failed (${missing[*]})"
}

# ensure_locale LOCALE: generates e.g. pt_BR.UTF-8 when the system lacks it.
ensure_locale() {
    local want="$1" norm
    norm="$(printf '%s' "$want" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
    if locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qx "$norm"; then
        return 0
    fi
    ensure_packages
    say "generating locale $want"
    local charset="${want#*.}"
    if ! grep -qE "^[[:space:]]*${want}[[:space:]]" /etc/locale.gen 2>/dev/null; then
        if grep -qE "^#[[:space:]]*${want}[[:space:]]" /etc/locale.gen 2>/dev/null; then
            as_root sed -i -E "s/^#[[:space:]]*(${want}[[:space:]])/\\1/" /etc/locale.gen
        else
            printf '%s %s\n' "$want" "$charset" | as_root tee -a /etc/locale.gen >/dev/null
        fi
    fi
    as_root locale-gen >/dev/null || die "locale-gen failed for $want"
}

# build_tree DIR [cmake args...]: configures and builds the repository into DIR.
build_tree() {
    local dir="$1"
    shift
    say "building $dir"
    cmake -S "$ACERTO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
        cmake --build "$dir" -j2
}

# ---------------------------------------------------------------------------
# Throwaway MariaDB servers. Each NAME has its own folder under the repository
# (.demo/db, .testdb/db), with data, socket, pid file, log and a client option
# file that holds the root password for the admin tools.

db_dir() {
    case "$1" in
    demo) printf '%s\n' "$ACERTO_ROOT/.demo/db" ;;
    test) printf '%s\n' "$ACERTO_ROOT/.testdb/db" ;;
    tlsdb-*) printf '%s\n' "$ACERTO_ROOT/.tlsdb/${1#tlsdb-}" ;;
    *) printf '%s\n' "$ACERTO_ROOT/.$1/db" ;;
    esac
}

# A Unix socket path must fit in 108 bytes; a deep clone gets one under /tmp.
db_socket() {
    local sock
    sock="$(db_dir "$1")/mysqld.sock"
    if [ ${#sock} -gt 100 ]; then
        sock="/tmp/acerto-$1-$(printf '%s' "$ACERTO_ROOT" | md5sum | cut -c1-12).sock"
    fi
    printf '%s\n' "$sock"
}

db_pidfile() { printf '%s\n' "$(db_dir "$1")/mysqld.pid"; }
db_log() { printf '%s\n' "$(db_dir "$1")/server.log"; }
db_cnf() { printf '%s\n' "$(db_dir "$1")/client.cnf"; }
db_data() { printf '%s\n' "$(db_dir "$1")/data"; }

_is_our_server() {
    [ -r "/proc/$2/cmdline" ] &&
        tr '\0' '\n' <"/proc/$2/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$(db_data "$1")"
}

# The pid of our server NAME when it runs, else nothing. Only a server on our
# own data folder counts (pids get reused); one whose pid file went missing is
# found among the processes.
db_pid() {
    local pidfile pid p
    pidfile="$(db_pidfile "$1")"
    pid="$(cat "$pidfile" 2>/dev/null)"
    if [[ "$pid" =~ ^[0-9]+$ ]] && _is_our_server "$1" "$pid"; then
        printf '%s\n' "$pid"
        return 0
    fi
    for p in /proc/[0-9]*; do
        p="${p#/proc/}"
        if _is_our_server "$1" "$p"; then
            printf '%s\n' "$p"
            return 0
        fi
    done
    return 1
}

# port_in_use PORT [ADDRESS]
port_in_use() { (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null; }

_db_write_cnf() {
    local name="$1" password="$2" port="$3"
    (
        umask 077
        cat >"$(db_cnf "$name")" <<EOF
[client]
user=root
password=$password
socket=$(db_socket "$name")
port=$port
skip-ssl
EOF
    )
}

_db_log_tail() {
    local log
    log="$(db_log "$1")"
    if [ -f "$log" ]; then
        printf -- '--- last lines of %s ---\n' "$log" >&2
        tail -n 30 "$log" >&2
    fi
}

# db_start NAME PORT PASSWORD [ADDRESS [SERVER OPTION...]]: starts (initialising
# on first use) the server NAME on ADDRESS:PORT (default 127.0.0.1) and gives
# root that password over TCP and the socket (its own clients never use TLS:
# a server may offer a TLS that fails by design). The options, given last, win
# over the defaults here (TLS certificates, a smaller buffer pool).
db_start() {
    local name="$1" port="$2" password="$3" bind="${4:-127.0.0.1}"
    local extra=("${@:5}")
    local dir data sock pidfile log
    dir="$(db_dir "$name")"
    data="$(db_data "$name")"
    sock="$(db_socket "$name")"
    pidfile="$(db_pidfile "$name")"
    log="$(db_log "$name")"

    if db_pid "$name" >/dev/null; then
        say "a previous '$name' server is still running: stopping it"
        db_stop "$name" || return 1
    fi
    rm -f "$pidfile"
    if port_in_use "$port" "$bind"; then
        die "port $port on $bind is taken by another program; stop it (or the system's MariaDB service) and retry"
    fi

    mkdir -p "$dir"
    local user_opt=()
    [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
    if [ ! -d "$data/mysql" ]; then
        say "initialising the '$name' data folder $data"
        rm -rf "$data"
        mkdir -p "$data"
        if ! mariadb-install-db --no-defaults --datadir="$data" "${user_opt[@]}" \
            --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
            cat "$dir/install.log" >&2
            rm -rf "$data"
            die "mariadb-install-db failed for '$name'"
        fi
    fi

    say "starting the '$name' server on $bind:$port"
    : >>"$log"
    setsid mariadbd --no-defaults "${user_opt[@]}" \
        --datadir="$data" --socket="$sock" --pid-file="$pidfile" \
        --port="$port" --bind-address="$bind" --log-error="$log" \
        --character-set-server=latin1 --collation-server=latin1_swedish_ci \
        --innodb-buffer-pool-size=512M --innodb-flush-log-at-trx-commit=2 \
        --skip-name-resolve --max-allowed-packet=256M \
        --general-log=0 --general-log-file="$dir/general.log" "${extra[@]}" \
        </dev/null >>"$log" 2>&1 &
    disown
    local server

    # Wait for the socket to answer; the first start after a kill may need
    # crash recovery, hence the generous bound.
    local i
    for ((i = 0; i < 120; i++)); do
        if ! server="$(db_pid "$name")"; then
            _db_log_tail "$name"
            die "the '$name' server exited during start-up"
        fi
        # ping succeeds on a live server even when it refuses the login
        if mariadb-admin --no-defaults --skip-ssl --socket="$sock" --connect-timeout=2 ping >/dev/null 2>&1; then
            break
        fi
        sleep 0.5
    done
    if [ "$i" -ge 120 ]; then
        _db_log_tail "$name"
        db_kill "$name"
        die "the '$name' server did not answer within 60 s"
    fi

    # Find the root password it has now: none on a new folder, else the last one.
    local candidates=("" "$password") current="" found=0 c
    if [ -f "$(db_cnf "$name")" ]; then
        candidates+=("$(sed -n 's/^password=//p' "$(db_cnf "$name")")")
    fi
    for c in "${candidates[@]}"; do
        if MYSQL_PWD="$c" mariadb --no-defaults --skip-ssl --socket="$sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
            current="$c"
            found=1
            break
        fi
    done
    if [ "$found" -eq 0 ]; then
        db_stop_pid "$name" "$server"
        die "cannot log in as root to the '$name' server; remove $dir and retry"
    fi
    local q="${password//\\/\\\\}"
    q="${q//\'/\\\'}"
    if ! MYSQL_PWD="$current" mariadb --no-defaults --skip-ssl --socket="$sock" -uroot <<EOF; then
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '$bind'));
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED VIA mysql_native_password USING PASSWORD('$q');
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('$q');
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER IF NOT EXISTS 'root'@'$bind';
ALTER USER 'root'@'$bind' IDENTIFIED VIA mysql_native_password USING PASSWORD('$q');
GRANT ALL PRIVILEGES ON *.* TO 'root'@'$bind' WITH GRANT OPTION;
FLUSH PRIVILEGES;
EOF
        db_stop_pid "$name" "$server"
        die "cannot set the root password of the '$name' server"
    fi
    _db_write_cnf "$name" "$password" "$port"
    if ! MYSQL_PWD="$password" mariadb --no-defaults --skip-ssl --protocol=TCP -h"$bind" -P"$port" -uroot \
        -e 'SELECT 1' >/dev/null 2>&1; then
        db_stop_pid "$name" "$server"
        die "root cannot log in over TCP to $bind:$port"
    fi
    say "'$name' server ready (pid $server, socket $sock)"
}

# Waits up to $3 seconds (default 30) for the process to end.
_wait_gone() {
    local pid="$1" limit="${2:-30}" i
    for ((i = 0; i < limit * 5; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.2
    done
    return 1
}

db_stop_pid() {
    local name="$1" pid="$2"
    timeout 30 mariadb-admin --defaults-file="$(db_cnf "$name")" shutdown >/dev/null 2>&1 ||
        kill -TERM "$pid" 2>/dev/null
    if ! _wait_gone "$pid" 60; then
        say "the '$name' server did not stop in time: killing it"
        kill -KILL "$pid" 2>/dev/null
        _wait_gone "$pid" 10 || {
            printf 'error: cannot stop the %s server (pid %s)\n' "$name" "$pid" >&2
            return 1
        }
    fi
    rm -f "$(db_pidfile "$name")"
}

# db_stop NAME: clean shutdown; a kill only when that does not work.
db_stop() {
    local name="$1" pid
    pid="$(db_pid "$name")" || return 0
    say "stopping the '$name' server (pid $pid)"
    db_stop_pid "$name" "$pid"
}

# db_kill NAME: kill -9, as a crash would, and wait until it is gone.
db_kill() {
    local name="$1" pid
    pid="$(db_pid "$name")" || return 0
    kill -KILL "$pid" 2>/dev/null
    _wait_gone "$pid" 10 || die "the '$name' server (pid $pid) survived kill -9"
}

# db_sql NAME [mariadb args...]: the client over the socket as root.
db_sql() {
    local name="$1"
    shift
    mariadb --defaults-file="$(db_cnf "$name")" "$@"
}

# ---------------------------------------------------------------------------
# Demo database and settings file, shared by scripts/demo and scripts/screenshot.

DEMO_DATABASE=farmacia
DEMO_BRANCH=1

# Drops and reloads the demo database so that every run starts from today.
demo_db_load() {
    say "loading database '$DEMO_DATABASE' (schema and demo data)"
    db_sql demo -e "DROP DATABASE IF EXISTS $DEMO_DATABASE;
        CREATE DATABASE $DEMO_DATABASE DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci;" ||
        die "cannot create database $DEMO_DATABASE"
    db_sql demo --default-character-set=utf8mb4 "$DEMO_DATABASE" <"$ACERTO_SCRIPTS/sql/schema.sql" ||
        die "cannot load schema.sql"
    db_sql demo --default-character-set=utf8mb4 "$DEMO_DATABASE" <"$ACERTO_SCRIPTS/sql/demo_data.sql" ||
        die "cannot load demo_data.sql"
}

# write_demo_ini BUILD_DIR: the settings file beside the executable.
write_demo_ini() {
    local build="$1" scrambled
    [ -x "$build/acerto-senha" ] || die "$build/acerto-senha is missing"
    scrambled="$(printf '%s\n' "$DEMO_DB_PASSWORD" | "$build/acerto-senha" | tail -n 1)" ||
        die "acerto-senha failed"
    [ -n "$scrambled" ] || die "acerto-senha printed nothing"
    printf '[ip]\ndatabase=%s\nlocal=127.0.0.1\nsenha=%s\n\n[FilialMatriz]\nCodLogica=%s\n' \
        "$DEMO_DATABASE" "$scrambled" "$DEMO_BRANCH" >"$build/sistema_kuv.ini"
    say "wrote $build/sistema_kuv.ini"
}

# demo_prepare BUILD_DIR: demo server up with fresh data, settings file written.
demo_prepare() {
    db_start demo "$DEMO_DB_PORT" "$DEMO_DB_PASSWORD"
    demo_db_load
    write_demo_ini "$1"
}

# Runs the program in Brazilian Portuguese, as the pharmacy's desktops do.
use_pt_br_locale() {
    ensure_locale pt_BR.UTF-8
    export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
}
