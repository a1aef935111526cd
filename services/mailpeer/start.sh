#!/usr/bin/env bash
# Runs the loopback SMTPS peer (implicit TLS) that receives the program's mail.
#   start.sh start|stop|status
# Environment: STATE (default <repo>/.state), TALMA_MAIL_PORT (default 8465),
# TALMA_MAIL_USER / TALMA_MAIL_PASSWORD (default talma / talma1).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
STATE=${STATE:-${TALMA_STATE_DIR:-$REPO/.state}}
PORT=${TALMA_MAIL_PORT:-8465}
HOST=127.0.0.1
# Debian's interpreter, where python3-aiosmtpd lives, whatever python is first on PATH.
PYTHON=/usr/bin/python3
PEER=$HERE/smtps_peer.py

MAIL_DIR=$STATE/mail
INBOX=$MAIL_DIR/inbox
CA_PEM=$MAIL_DIR/ca.pem
SERVER_PEM=$MAIL_DIR/server.pem
SERVER_KEY=$MAIL_DIR/server.key
RUN_DIR=$STATE/run
PID_FILE=$RUN_DIR/mailpeer.pid
PORT_FILE=$RUN_DIR/mailpeer.port
LOG_DIR=$STATE/log
OUT_LOG=$LOG_DIR/mailpeer.out

SERVICE_NAME="mail peer"
PROC_PATTERN=smtps_peer.py
RUN_FILES=("$PID_FILE" "$PORT_FILE")
# shellcheck source=../lib/daemon.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemon.sh"

# shellcheck source=../lib/tls.sh
source "$HERE/../lib/tls.sh"

# The peer's certificate comes from the stack CA; ca.pem stays where clients of older
# stacks look for it.
make_certificates() {
    mkdir -p "$MAIL_DIR"
    issue_cert "$SERVER_PEM" "$SERVER_KEY" server localhost || return 1
    ln -sfn ../ca/ca.pem "$CA_PEM"
}

print_status() {
    local pid=$1 port
    port=$(cat "$PORT_FILE" 2>/dev/null || echo "$PORT")
    echo "mail peer running (pid $pid)"
    echo "  smtps://$HOST:$port"
    if [[ -n ${TALMA_MAIL_PASSWORD:-} ]]; then
        echo "  login ${TALMA_MAIL_USER:-talma} (password from TALMA_MAIL_PASSWORD)"
    else
        echo "  login ${TALMA_MAIL_USER:-talma} / talma1 (demo account)"
    fi
    echo "  CA $CA_PEM, inbox $INBOX"
}

do_start() {
    local pid
    if pid=$(running_pid); then
        print_status "$pid"
        return 0
    fi
    rm -f "$PID_FILE" "$PORT_FILE"

    if ! "$PYTHON" -c 'import aiosmtpd' 2>/dev/null; then
        echo "$PYTHON cannot import aiosmtpd; install the Debian package python3-aiosmtpd" >&2
        return 1
    fi
    if port_answers "$PORT"; then
        echo "port $PORT on $HOST is already taken by another program" >&2
        return 1
    fi

    mkdir -p "$RUN_DIR" "$LOG_DIR" "$INBOX"
    # Received mail carries passwords and reports: only the stack's owner may read it.
    chmod 700 "$INBOX"
    make_certificates || { echo "cannot make the mail peer's certificate" >&2; return 1; }

    nohup "$PYTHON" "$PEER" --port "$PORT" --inbox "$INBOX" --cert "$SERVER_PEM" --key "$SERVER_KEY" \
        </dev/null >>"$OUT_LOG" 2>&1 &
    pid=$!
    echo "$pid" >"$PID_FILE"
    echo "$PORT" >"$PORT_FILE"

    wait_ready "$pid" "accept TLS on port $PORT" "$PYTHON" "$PEER" --probe --port "$PORT" --cafile "$CA_PEM"
}

dispatch "$@"
