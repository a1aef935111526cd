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
CA_KEY=$MAIL_DIR/ca.key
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

# The CA is made once and kept, so clients that already trust ca.pem keep
# working across restarts; the server certificate is remade only when it no
# longer verifies against it.
make_certificates() {
    mkdir -p "$MAIL_DIR"
    (
        umask 077
        if [[ ! -s $CA_PEM || ! -s $CA_KEY ]]; then
            rm -f "$SERVER_PEM" "$SERVER_KEY"
            openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
                -keyout "$CA_KEY" -out "$CA_PEM" -subj "/CN=TALMA test mail CA" \
                -addext "basicConstraints=critical,CA:TRUE" \
                -addext "keyUsage=critical,keyCertSign,cRLSign" \
                -addext "subjectKeyIdentifier=hash" 2>/dev/null
        fi
        if [[ ! -s $SERVER_PEM || ! -s $SERVER_KEY ]] ||
            ! openssl verify -CAfile "$CA_PEM" "$SERVER_PEM" >/dev/null 2>&1; then
            local csr ext
            csr=$(mktemp "$MAIL_DIR/server.csr.XXXXXX")
            ext=$(mktemp "$MAIL_DIR/server.ext.XXXXXX")
            cat >"$ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
EXT
            openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$SERVER_KEY" -out "$csr" \
                -subj "/CN=localhost" 2>/dev/null
            openssl x509 -req -sha256 -days 3650 -in "$csr" -CA "$CA_PEM" -CAkey "$CA_KEY" \
                -set_serial "0x$(openssl rand -hex 8)" -extfile "$ext" -out "$SERVER_PEM" 2>/dev/null
            rm -f "$csr" "$ext"
        fi
    )
    chmod 644 "$CA_PEM" "$SERVER_PEM"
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
    make_certificates

    nohup "$PYTHON" "$PEER" --port "$PORT" --inbox "$INBOX" --cert "$SERVER_PEM" --key "$SERVER_KEY" \
        </dev/null >>"$OUT_LOG" 2>&1 &
    pid=$!
    echo "$pid" >"$PID_FILE"
    echo "$PORT" >"$PORT_FILE"

    wait_ready "$pid" "accept TLS on port $PORT" "$PYTHON" "$PEER" --probe --port "$PORT" --cafile "$CA_PEM"
}

dispatch "$@"
