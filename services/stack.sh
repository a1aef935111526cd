#!/usr/bin/env bash
# Local service stack for development and tests: a private MariaDB holding the
# "worklist" database with demo data, plus the web server, the SMTPS peer, the CUPS
# printer and the DICOM archive when their start scripts are present.
#
#   services/stack.sh start [--cluster]|stop|status|reset-data
#
# With --cluster the database is three Galera nodes behind HAProxy on the same port, and nginx
# serves the web folder on the web port (services/cluster/cluster.sh); stop and status follow the
# mode the stack was started in.
#
# Environment: TALMA_STATE_DIR (default <repo>/.state), TALMA_BUILD_DIR (default
# <repo>/build), TALMA_DB_PORT (default 33306), TALMA_WEB_PORT, TALMA_MAIL_PORT, TALMA_CUPS_PORT,
# TALMA_ARCHIVE_PORT (the DICOM archive's HTTP port, default 8142).
set -u

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
STATE="${TALMA_STATE_DIR:-$REPO/.state}"
BUILD="${TALMA_BUILD_DIR:-$REPO/build}"
DB_PORT="${TALMA_DB_PORT:-33306}"
export STATE BUILD TALMA_DB_PORT="$DB_PORT"

MYDIR="$STATE/mysql"
DATADIR="$MYDIR/data"
SOCK="$MYDIR/mysqld.sock"
PIDFILE="$MYDIR/mysqld.pid"
LOGDIR="$STATE/log"
WWW="$STATE/www"
# Written only after the demo data went in completely, so an interrupted load is redone. It holds
# the fingerprint of what made the data (the generator's sources and the schema): data made by an
# older generator is loaded anew at the next start, instead of failing the tests that expect the
# new generator's rows.
LOADED_MARK="$MYDIR/demo-data-loaded"
demo_fingerprint() {
    cat "$HERE"/demogen/*.cpp "$HERE"/demogen/*.h "$HERE/schema.sql" | sha256sum | cut -d' ' -f1
}
# The server's root account has a random password, readable only by whoever runs the stack
# (the tests read it here). A ".new" file is a password being set; it may already be in force.
ROOT_PW_FILE="$STATE/db-root.password"
# Started as root, the server drops to an unprivileged account of its own.
DB_OS_USER=""
if [ "$(id -u)" = 0 ]; then
    if id -u mysql >/dev/null 2>&1; then DB_OS_USER=mysql; else DB_OS_USER=nobody; fi
fi

# The server offers TLS with a certificate of the stack's CA; clients choose whether to use it.
DB_TLS="$MYDIR/tls"
# shellcheck source=lib/tls.sh
source "$HERE/lib/tls.sh"

SUBSERVICES=("$HERE/webserver/start.sh" "$HERE/mailpeer/start.sh" "$HERE/cups/start.sh" "$HERE/archive/start.sh")

say() { printf '%s\n' "$*"; }
err() { printf 'stack: %s\n' "$*" >&2; }

find_prog() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
        if [ -x "/usr/sbin/$name" ]; then echo "/usr/sbin/$name"; return 0; fi
        if [ -x "/usr/bin/$name" ]; then echo "/usr/bin/$name"; return 0; fi
    done
    return 1
}

MARIADBD="$(find_prog mariadbd mysqld || true)"
INSTALL_DB="$(find_prog mariadb-install-db mysql_install_db || true)"
CLIENT="$(find_prog mariadb mysql || true)"
ADMIN="$(find_prog mariadb-admin mysqladmin || true)"

# The web port the program uses; in the cluster it is nginx's, and the web server moves behind it.
WEB_PORT_FRONT="${TALMA_WEB_PORT:-8088}"
CLUSTER=0
# shellcheck source=cluster/cluster.sh
source "$HERE/cluster/cluster.sh"
if [ "${1:-}" = start ] && [ "${2:-}" = --cluster ]; then
    CLUSTER=1
elif [ -f "$CLUSTER_MARK" ]; then
    # Started as a cluster, the stack stays one until it is stopped.
    CLUSTER=1
fi

root_password() { cat "$ROOT_PW_FILE" 2>/dev/null; }
# The password travels in the client's environment, never on a command line others can read.
root_sql() { MYSQL_PWD="$(root_password)" "$CLIENT" --no-defaults --socket="$SOCK" -u root "$@"; }

# The pid file alone is not proof: the pid may have been reused by an unrelated process.
db_pid() {
    [ -f "$PIDFILE" ] || return 1
    local pid
    pid="$(cat "$PIDFILE" 2>/dev/null)"
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$DATADIR" || return 1
    echo "$pid"
}

db_answers() {
    "$ADMIN" --no-defaults --socket="$SOCK" -u root --connect-timeout=2 ping >/dev/null 2>&1
}

# The folder holding the socket, data and pid file is entered only by the server's owner; started
# as root, that owner is the server's own account, which also needs its log files.
db_own_folders() {
    mkdir -p "$MYDIR/tmp" "$LOGDIR"
    chmod 700 "$MYDIR"
    [ -n "$DB_OS_USER" ] || return 0
    touch "$LOGDIR/mariadb.err" "$LOGDIR/mariadb-general.log"
    chown "$DB_OS_USER" "$LOGDIR/mariadb.err" "$LOGDIR/mariadb-general.log"
    if [ "$(stat -c %U "$MYDIR")" != "$DB_OS_USER" ] || [ "$(stat -c %U "$MYDIR/tmp")" != "$DB_OS_USER" ]; then
        chown -R "$DB_OS_USER": "$MYDIR"
    fi
    if ! setpriv --reuid="$DB_OS_USER" --regid="$(id -g "$DB_OS_USER")" --clear-groups test -w "$MYDIR/tmp"; then
        err "the account $DB_OS_USER cannot reach $MYDIR; every folder above it must be open to others (chmod o+x)"
        return 1
    fi
}

db_init() {
    [ -d "$DATADIR/mysql" ] && return 0
    say "MariaDB: creating data directory $DATADIR"
    mkdir -p "$DATADIR"
    rm -f "$LOADED_MARK" "$ROOT_PW_FILE" "$ROOT_PW_FILE.new"
    local userarg=()
    [ -n "$DB_OS_USER" ] && userarg=(--user="$DB_OS_USER")
    # "normal" root authentication: the OS user running the tests may not be root; the root
    # account gets its password right after the first start (db_secure_root).
    if ! "$INSTALL_DB" --no-defaults "${userarg[@]}" --datadir="$DATADIR" \
        --auth-root-authentication-method=normal --skip-test-db \
        --skip-name-resolve --lower-case-table-names=1 >"$LOGDIR/mariadb-install.log" 2>&1; then
        err "mariadb-install-db failed, see $LOGDIR/mariadb-install.log"
        rm -rf "$DATADIR"
        return 1
    fi
}

db_start() {
    if db_pid >/dev/null; then
        say "MariaDB: already running (pid $(db_pid))"
        return 0
    fi
    if [ -z "$MARIADBD" ] || [ -z "$INSTALL_DB" ] || [ -z "$CLIENT" ] || [ -z "$ADMIN" ]; then
        err "MariaDB server or client programs not found (install mariadb-server, mariadb-client)"
        return 1
    fi
    if [ "${#SOCK}" -gt 100 ]; then
        err "socket path too long for a unix socket: $SOCK (set TALMA_STATE_DIR to a shorter path)"
        return 1
    fi
    mkdir -p "$MYDIR" "$LOGDIR" "$MYDIR/tmp"
    db_own_folders || return 1
    db_init || return 1
    issue_cert "$DB_TLS/server.pem" "$DB_TLS/server.key" server localhost &&
        issue_cert "$STACK_CA_DIR/client.pem" "$STACK_CA_DIR/client.key" client talma || {
        err "cannot make the database's TLS certificates"
        return 1
    }
    db_own_folders || return 1
    [ -n "$DB_OS_USER" ] && chown -R "$DB_OS_USER": "$DB_TLS"
    rm -f "$PIDFILE"
    local userarg=()
    [ -n "$DB_OS_USER" ] && userarg=(--user="$DB_OS_USER")
    # --no-defaults keeps the host's /etc/mysql settings (socket, port, charset) out.
    # Table names are matched without regard to case, as on the service's server: the
    # workstation writes both "worklist" and "Worklist", and the view is "DocStudies".
    nohup "$MARIADBD" --no-defaults "${userarg[@]}" \
        --datadir="$DATADIR" --socket="$SOCK" --pid-file="$PIDFILE" \
        --tmpdir="$MYDIR/tmp" \
        --ssl-ca="$STACK_CA_PEM" --ssl-cert="$DB_TLS/server.pem" --ssl-key="$DB_TLS/server.key" \
        --bind-address=127.0.0.1 --port="$DB_PORT" --skip-name-resolve \
        --lower-case-table-names=1 \
        --log-error="$LOGDIR/mariadb.err" \
        --general-log=0 --general-log-file="$LOGDIR/mariadb-general.log" --log-output=FILE,TABLE \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --max-allowed-packet=256M --max-connections=300 \
        --innodb-buffer-pool-size=256M --innodb-log-file-size=256M \
        --innodb-flush-log-at-trx-commit=2 --skip-innodb-doublewrite \
        --performance-schema=0 \
        >>"$LOGDIR/mariadb.out" 2>&1 </dev/null 9>&- &
    local launched=$!
    local i
    for i in $(seq 1 300); do
        if db_answers; then
            say "MariaDB: started (pid $(cat "$PIDFILE" 2>/dev/null || echo "$launched"))"
            return 0
        fi
        if ! kill -0 "$launched" 2>/dev/null; then
            err "mariadbd exited during start-up; last lines of $LOGDIR/mariadb.err:"
            tail -n 20 "$LOGDIR/mariadb.err" >&2 2>/dev/null
            return 1
        fi
        sleep 0.2
    done
    err "mariadbd did not answer within 60 s; stopping it. See $LOGDIR/mariadb.err"
    stop_pid "$launched"
    rm -f "$PIDFILE"
    return 1
}

# TERM, then KILL after 10 s.
stop_pid() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

root_login_works() {
    MYSQL_PWD="$1" "$CLIENT" --no-defaults --socket="$SOCK" -u root --connect-timeout=5 -e "SELECT 1" >/dev/null 2>&1
}

# Gives every root account a random password kept in $ROOT_PW_FILE; a data directory from
# before (root without a password) is brought over the same way.
db_secure_root() {
    if [ -s "$ROOT_PW_FILE" ] && root_login_works "$(root_password)"; then
        return 0
    fi
    if [ -s "$ROOT_PW_FILE.new" ] && root_login_works "$(cat "$ROOT_PW_FILE.new")"; then
        mv -f "$ROOT_PW_FILE.new" "$ROOT_PW_FILE"
        return 0
    fi
    if ! root_login_works ""; then
        err "cannot log in to MariaDB as root with the password in $ROOT_PW_FILE;" \
            "remove $MYDIR to start over with a new data directory"
        return 1
    fi
    local pw
    pw="$(openssl rand -hex 24)" || return 1
    (umask 077 && printf '%s\n' "$pw" >"$ROOT_PW_FILE.new") || return 1
    # The server listens on loopback only, so root keeps its socket and loopback accounts; the
    # others (host name, ::1) would only be further ways in. Accounts named after a host are
    # invisible to ALTER USER under --skip-name-resolve, hence the table itself.
    local sql="DELETE FROM mysql.global_priv WHERE user = 'root' AND host NOT IN ('localhost', '127.0.0.1');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$pw';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$pw';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
    MYSQL_PWD="" "$CLIENT" --no-defaults --socket="$SOCK" -u root <<<"$sql" || {
        err "setting the root password failed"
        return 1
    }
    mv -f "$ROOT_PW_FILE.new" "$ROOT_PW_FILE"
    say "MariaDB: root password set (in $ROOT_PW_FILE)"
}

db_accounts() {
    root_sql <<'SQL'
CREATE USER IF NOT EXISTS 'talma'@'127.0.0.1' IDENTIFIED BY 'talma';
CREATE USER IF NOT EXISTS 'talma'@'localhost' IDENTIFIED BY 'talma';
GRANT ALL PRIVILEGES ON `worklist`.* TO 'talma'@'127.0.0.1';
GRANT ALL PRIVILEGES ON `worklist`.* TO 'talma'@'localhost';
GRANT ALL PRIVILEGES ON `talmatest\_%`.* TO 'talma'@'127.0.0.1';
GRANT ALL PRIVILEGES ON `talmatest\_%`.* TO 'talma'@'localhost';
FLUSH PRIVILEGES;
SQL
}

find_demogen() {
    local bin="$BUILD/services/demogen/talma-demogen"
    if [ ! -x "$bin" ] && [ -f "$BUILD/CMakeCache.txt" ]; then
        say "Building talma-demogen in $BUILD" >&2
        cmake --build "$BUILD" --target talma-demogen -j2 >&2 || return 1
    fi
    [ -x "$bin" ] || return 1
    echo "$bin"
}

db_load_demo() {
    local gen
    if ! gen="$(find_demogen)"; then
        err "talma-demogen not found under $BUILD (build the target talma-demogen first)"
        return 1
    fi
    rm -f "$LOADED_MARK"
    say "Loading schema and demo data into database worklist"
    root_sql -e "DROP DATABASE IF EXISTS worklist; CREATE DATABASE worklist CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;" || return 1
    root_sql worklist <"$HERE/schema.sql" || { err "loading schema.sql failed"; return 1; }
    rm -rf "$WWW/dicom" "$STATE/archive-demo"
    mkdir -p "$WWW"
    TALMA_DB_PASSWORD="$(root_password)" "$gen" --www "$WWW" --socket "$SOCK" --user root --database worklist \
        --dicom "$STATE/archive-demo" --seed 42 || {
        err "talma-demogen failed"
        return 1
    }
    demo_fingerprint >"$LOADED_MARK"
    # The archive stores the new DICOM files at its next start.
    STATE="$STATE" bash "$HERE/archive/start.sh" forget-demo 9>&-
}

db_stop() {
    local pid
    if ! pid="$(db_pid)"; then
        say "MariaDB: not running"
        rm -f "$PIDFILE"
        return 0
    fi
    kill -TERM "$pid" 2>/dev/null
    local i
    for i in $(seq 1 300); do
        [ -d "/proc/$pid" ] || { say "MariaDB: stopped"; return 0; }
        sleep 0.2
    done
    err "mariadbd (pid $pid) did not stop within 60 s"
    return 1
}

run_sub() {
    local action="$1" script rc=0
    for script in "${SUBSERVICES[@]}"; do
        [ -f "$script" ] || continue
        # 9>&-: long-running services must not inherit (and so hold) the stack lock.
        STATE="$STATE" BUILD="$BUILD" bash "$script" "$action" 9>&- || {
            err "$(basename "$(dirname "$script")") $action failed"
            rc=1
        }
    done
    return $rc
}

print_info() {
    say "Database: mysql://127.0.0.1:$DB_PORT/worklist  (account talma / talma)"
    say "  socket $SOCK; admin: MYSQL_PWD=\$(cat $ROOT_PW_FILE) mariadb --socket=$SOCK -u root"
    say "  TLS offered with a certificate of the stack CA $STACK_CA_PEM (client certificate $STACK_CA_DIR/client.pem)"
    say "  general log: $LOGDIR/mariadb-general.log (SET GLOBAL general_log=1 to record)"
    say "Web folder: $WWW"
    say "Demo logins: radiologist/radiologist (Radiologist), transcriptionist/transcriptionist (Transcriptionist),"
    say "             qivu/qivu (Radiologist, administrator), guest/guest (no role),"
    say "             reader01/reader01 ... reader80/reader80 (Radiologists; the load bench's sessions)"
}

cmd_start() {
    mkdir -p "$STATE" "$LOGDIR" "$STATE/run" "$WWW"
    if [ "$CLUSTER" = 1 ]; then
        cluster_db_start || return 1
        export TALMA_WEB_PORT="$WEB_BACKEND_PORT"
    else
        db_start || return 1
    fi
    db_secure_root || return 1
    db_accounts || { err "creating the talma account failed"; return 1; }
    local rc=0
    if [ ! -f "$LOADED_MARK" ]; then
        db_load_demo || rc=1
    elif [ "$(cat "$LOADED_MARK")" != "$(demo_fingerprint)" ]; then
        say "The demo data was made by an older demo generator: loading it anew"
        db_load_demo || rc=1
    fi
    run_sub start || rc=1
    if [ "$CLUSTER" = 1 ]; then
        cluster_front_start || rc=1
        cluster_status
    fi
    print_info
    return $rc
}

cmd_stop() {
    local rc=0
    run_sub stop || rc=1
    if [ "$CLUSTER" = 1 ]; then
        cluster_front_stop
        cluster_db_stop || rc=1
        [ $rc = 0 ] && rm -f "$CLUSTER_MARK"
    else
        db_stop || rc=1
    fi
    return $rc
}

cmd_status() {
    local rc=0 pid
    if [ "$CLUSTER" = 1 ]; then
        cluster_status || rc=1
        TALMA_WEB_PORT="$WEB_BACKEND_PORT" run_sub status || rc=1
        print_info
        return $rc
    fi
    if pid="$(db_pid)" && db_answers; then
        say "MariaDB: running (pid $pid), port $DB_PORT"
    else
        say "MariaDB: not running"
        rc=1
    fi
    run_sub status || rc=1
    print_info
    return $rc
}

cmd_reset_data() {
    mkdir -p "$STATE" "$LOGDIR" "$WWW"
    db_start || return 1
    db_secure_root || return 1
    db_accounts || return 1
    db_load_demo || return 1
    # A running archive takes the new demo instances now.
    if STATE="$STATE" bash "$HERE/archive/start.sh" status >/dev/null 2>&1; then
        STATE="$STATE" bash "$HERE/archive/start.sh" start 9>&-
    fi
}

# One stack command at a time per state folder: two concurrent starts would otherwise
# both initialise the data directory or load the demo data.
if [ -n "${1:-}" ] && command -v flock >/dev/null 2>&1; then
    mkdir -p "$STATE/run"
    exec 9>"$STATE/run/stack.lock"
    flock 9
fi

case "${1:-}" in
    start)
        [ -n "${2:-}" ] && [ "$2" != --cluster ] && { echo "usage: $0 start [--cluster]" >&2; exit 2; }
        cmd_start
        ;;
    stop) cmd_stop ;;
    status) cmd_status ;;
    reset-data) cmd_reset_data ;;
    *)
        echo "usage: $0 start [--cluster]|stop|status|reset-data" >&2
        exit 2
        ;;
esac
