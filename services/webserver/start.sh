#!/usr/bin/env bash
# Runs the loopback study web server for development and tests.
#   start.sh start|stop|status
# Environment: STATE (default <repo>/.state), BUILD (default <repo>/build),
# TALMA_WEB_PORT (default 8088), TALMA_WEBSERVER_BIN (overrides the binary); the e-mail gateway
# mails through the stack's SMTPS peer on TALMA_MAIL_PORT (default 8465), trusting the stack CA,
# with the login from TALMA_MAIL_USER / TALMA_MAIL_PASSWORD.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
STATE=${STATE:-${TALMA_STATE_DIR:-$REPO/.state}}
BUILD=${BUILD:-${TALMA_BUILD_DIR:-$REPO/build}}
PORT=${TALMA_WEB_PORT:-8088}
MAIL_PORT=${TALMA_MAIL_PORT:-8465}
HOST=127.0.0.1

RUN_DIR=$STATE/run
PID_FILE=$RUN_DIR/webserver.pid
URL_FILE=$RUN_DIR/webserver.url
LOG_DIR=$STATE/log
WWW=$STATE/www
UPLOADS=$STATE/uploads
REQUEST_LOG=$LOG_DIR/web-requests.log
OUT_LOG=$LOG_DIR/webserver.out

SERVICE_NAME="web server"
PROC_PATTERN=talma-webserver
RUN_FILES=("$PID_FILE" "$URL_FILE")
# shellcheck source=../lib/daemon.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemon.sh"
# shellcheck source=../lib/tls.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/tls.sh"

find_binary() {
    local candidate
    for candidate in "${TALMA_WEBSERVER_BIN:-}" "$BUILD/services/webserver/talma-webserver"; do
        if [[ -n $candidate && -x $candidate ]]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

print_status() {
    local pid=$1 url
    url=$(cat "$URL_FILE" 2>/dev/null || echo "http://$HOST:$PORT/xray/")
    echo "web server running (pid $pid)"
    echo "  $url"
    echo "  root $WWW, uploads $UPLOADS, request log $REQUEST_LOG"
}

do_start() {
    local pid
    if pid=$(running_pid); then
        print_status "$pid"
        return 0
    fi
    rm -f "$PID_FILE" "$URL_FILE"

    local bin
    if ! bin=$(find_binary); then
        echo "web server binary not found at $BUILD/services/webserver/talma-webserver;" \
             "build the target talma-webserver first (or set BUILD / TALMA_WEBSERVER_BIN)" >&2
        return 1
    fi
    if port_answers "$PORT"; then
        echo "port $PORT on $HOST is already taken by another program" >&2
        return 1
    fi

    mkdir -p "$RUN_DIR" "$LOG_DIR" "$WWW" "$UPLOADS"
    ensure_stack_ca || { echo "cannot make the stack CA" >&2; return 1; }
    # Uploaded reports are patient documents: only the stack's owner may read them.
    chmod 700 "$UPLOADS"
    nohup "$bin" --port "$PORT" --bind "$HOST" --root "$WWW" --log "$REQUEST_LOG" \
        --uploads "$UPLOADS" --base /xray/ --smtp-url "smtps://$HOST:$MAIL_PORT" --smtp-ca "$STACK_CA_PEM" \
        </dev/null >>"$OUT_LOG" 2>&1 &
    pid=$!
    echo "$pid" >"$PID_FILE"
    echo "http://$HOST:$PORT/xray/" >"$URL_FILE"

    wait_ready "$pid" "answer on port $PORT" curl -fs -o /dev/null --max-time 1 "http://$HOST:$PORT/__control/faults"
}

dispatch "$@"
