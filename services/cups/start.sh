#!/usr/bin/env bash
# Runs a private CUPS scheduler for development and tests: its own configuration, spool, log
# and state folders under the state folder, a loopback port and a socket of its own, and one
# raw queue (no filters), the default destination, whose backend keeps every job's document
# unchanged in $STATE/printed. A system CUPS, if any, is left alone.
#   start.sh start|stop|status
# Environment: STATE (default <repo>/.state), TALMA_CUPS_PORT (default 8631).
# Clients reach it with CUPS_SERVER=127.0.0.1:<port> (see client_env).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
STATE=${STATE:-${TALMA_STATE_DIR:-$REPO/.state}}
PORT=${TALMA_CUPS_PORT:-8631}
HOST=127.0.0.1
QUEUE=talma-pdf

CUPS_DIR=$STATE/cups
CONF_DIR=$CUPS_DIR/etc
BIN_DIR=$CUPS_DIR/bin
SOCKET=$CUPS_DIR/run/cups.sock
PRINTED=$STATE/printed
RUN_DIR=$STATE/run
PID_FILE=$RUN_DIR/cupsd.pid
LOG_DIR=$STATE/log
OUT_LOG=$LOG_DIR/cupsd.out

SERVICE_NAME="printer (CUPS)"
PROC_PATTERN="cupsd -f -c $CONF_DIR/cupsd.conf"
RUN_FILES=("$PID_FILE")
# shellcheck source=../lib/daemon.sh
source "$HERE/../lib/daemon.sh"

CUPSD=/usr/sbin/cupsd
LPADMIN=/usr/sbin/lpadmin

# What every client of this scheduler needs: the server, no system or user defaults.
client_env() {
    export CUPS_SERVER=$HOST:$PORT CUPS_SERVERROOT=$CUPS_DIR/client
    unset PRINTER LPDEST
}

write_config() {
    mkdir -p "$CONF_DIR" "$BIN_DIR/backend" "$CUPS_DIR"/{spool,tmp,cache,state,log,run,ssl,client} \
        "$PRINTED" "$RUN_DIR" "$LOG_DIR"
    chmod 700 "$PRINTED"
    # cupsd refuses programs that others could change, and runs a backend that only its owner
    # may run with the owner's rights (root when started as root).
    install -m 0700 "$HERE/talma-pdf-backend" "$BIN_DIR/backend/talmapdf"
    local sub
    for sub in /usr/lib/cups/*; do
        [[ $(basename "$sub") == backend ]] || ln -sfn "$sub" "$BIN_DIR/$(basename "$sub")"
    done
    chmod 1770 "$CUPS_DIR/spool" 2>/dev/null || true

    local user=() group=()
    if [[ $(id -u) == 0 ]]; then
        user=("User lp") group=("Group lp")
        chown root:lp "$CUPS_DIR/spool" "$CUPS_DIR/tmp" "$CUPS_DIR/cache" "$CUPS_DIR/state"
        chmod 0770 "$CUPS_DIR/tmp"
    fi
    cat >"$CONF_DIR/cups-files.conf" <<CONF
# Written by services/cups/start.sh on every start.
${user[*]:-}
${group[*]:-}
SystemGroup $(id -gn)
ServerRoot $CONF_DIR
ServerBin $BIN_DIR
RequestRoot $CUPS_DIR/spool
TempDir $CUPS_DIR/tmp
CacheDir $CUPS_DIR/cache
StateDir $CUPS_DIR/state
ServerKeychain $CUPS_DIR/ssl
AccessLog $CUPS_DIR/log/access_log
ErrorLog $CUPS_DIR/log/error_log
PageLog $CUPS_DIR/log/page_log
Printcap $CUPS_DIR/printcap
FileDevice No
CONF
    cat >"$CONF_DIR/cupsd.conf" <<CONF
# Written by services/cups/start.sh on every start.
LogLevel warn
Listen $HOST:$PORT
Listen $SOCKET
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
PreserveJobFiles No
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    # Clients read lpoptions and client.conf from here, not from /etc/cups.
    : >"$CUPS_DIR/client/client.conf"
}

scheduler_answers() {
    (client_env && lpstat -r 2>/dev/null | grep -q "is running")
}

make_queue() {
    (
        client_env
        "$LPADMIN" -p "$QUEUE" -E -v "talmapdf:$PRINTED" -D "TALMA job folder" \
            -o printer-error-policy=abort-job &&
            "$LPADMIN" -d "$QUEUE"
    ) >>"$OUT_LOG" 2>&1
}

print_status() {
    local pid=$1
    echo "printer (CUPS) running (pid $pid)"
    echo "  CUPS_SERVER=$HOST:$PORT (socket $SOCKET)"
    (client_env && lpstat -d -p "$QUEUE" 2>/dev/null | sed 's/^/  /')
    echo "  jobs kept in $PRINTED"
}

do_start() {
    local pid
    if pid=$(running_pid); then
        print_status "$pid"
        return 0
    fi
    rm -f "$PID_FILE"
    if [[ ! -x $CUPSD ]]; then
        echo "$CUPSD not found; install the Debian packages cups-daemon and cups-client" >&2
        return 1
    fi
    if port_answers "$PORT"; then
        echo "port $PORT on $HOST is already taken by another program" >&2
        return 1
    fi
    if [[ ${#SOCKET} -gt 100 ]]; then
        echo "socket path too long: $SOCKET (set TALMA_STATE_DIR to a shorter path)" >&2
        return 1
    fi
    write_config
    rm -f "$SOCKET"
    nohup "$CUPSD" -f -c "$CONF_DIR/cupsd.conf" -s "$CONF_DIR/cups-files.conf" </dev/null >>"$OUT_LOG" 2>&1 &
    pid=$!
    echo "$pid" >"$PID_FILE"
    wait_ready "$pid" "answer on port $PORT" scheduler_answers >/dev/null || return 1
    if ! make_queue; then
        echo "cannot set up the queue $QUEUE; see $OUT_LOG and $CUPS_DIR/log/error_log" >&2
        do_stop >/dev/null
        return 1
    fi
    print_status "$pid"
}

case ${1:-} in
env)
    # For ./run: the client environment as shell assignments.
    client_env
    printf 'export CUPS_SERVER=%q CUPS_SERVERROOT=%q\nunset PRINTER LPDEST\n' "$CUPS_SERVER" "$CUPS_SERVERROOT"
    ;;
*) dispatch "$@" ;;
esac
