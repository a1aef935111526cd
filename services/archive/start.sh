#!/usr/bin/env bash
# Runs the stack's DICOM archive: a private Orthanc with the DICOMweb plugin, serving the demo
# studies over HTTP on loopback.
#   start.sh start|stop|status|restart
# Environment: STATE (default <repo>/.state), TALMA_ARCHIVE_PORT (default 8142: the package's own
# service keeps 8042), TALMA_ARCHIVE_USER (default talma) and TALMA_ARCHIVE_PASSWORD (default
# talma-archive), TALMA_ORTHANC_BIN (default Orthanc on the PATH or /usr/sbin/Orthanc).
#
# The archive's configuration and storage live under $STATE/archive, readable by the stack's owner
# (or, started as root, by the orthanc account the server runs as) only: the configuration holds
# the account's password. The DICOM listener is off and remote access is refused, so only this
# machine reaches it, and only with the account. After the first start the demo instances that
# talma-demogen wrote into $STATE/archive-demo are stored in it once.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
STATE=${STATE:-${TALMA_STATE_DIR:-$REPO/.state}}
PORT=${TALMA_ARCHIVE_PORT:-8142}
ARCHIVE_USER=${TALMA_ARCHIVE_USER:-talma}
ARCHIVE_PASSWORD=${TALMA_ARCHIVE_PASSWORD:-talma-archive}
HOST=127.0.0.1

ARCHIVE_DIR=$STATE/archive
CONFIG_DIR=$ARCHIVE_DIR/config
STORAGE=$ARCHIVE_DIR/storage
DEMO_DIR=$STATE/archive-demo
LOADED_MARK=$ARCHIVE_DIR/demo-loaded
RUN_DIR=$STATE/run
PID_FILE=$RUN_DIR/archive.pid
LOG_DIR=$STATE/log
OUT_LOG=$LOG_DIR/archive.out

SERVICE_NAME="DICOM archive"
PROC_PATTERN="$CONFIG_DIR"
RUN_FILES=("$PID_FILE")
# shellcheck source=../lib/daemon.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemon.sh"

# Started as root, the archive runs as the package's own unprivileged account.
OS_USER=""
if [[ $(id -u) == 0 ]]; then
    if id -u orthanc >/dev/null 2>&1; then OS_USER=orthanc; else OS_USER=nobody; fi
fi

find_orthanc() {
    local c
    for c in "${TALMA_ORTHANC_BIN:-}" "$(command -v Orthanc 2>/dev/null || true)" /usr/sbin/Orthanc; do
        if [[ -n $c && -x $c ]]; then
            echo "$c"
            return 0
        fi
    done
    return 1
}

find_dicomweb_plugin() {
    local p
    for p in /usr/share/orthanc/plugins/libOrthancDicomWeb.so /usr/lib/orthanc/libOrthancDicomWeb.so*; do
        [[ -f $p ]] && { echo "$p"; return 0; }
    done
    return 1
}

# The account's password reaches curl on its standard input, never on a command line.
archive_curl() {
    printf 'user = "%s:%s"\n' "$ARCHIVE_USER" "$ARCHIVE_PASSWORD" | curl -K - -fsS --max-time 30 "$@"
}

system_answers() {
    archive_curl -o /dev/null --max-time 1 "http://$HOST:$PORT/system" 2>/dev/null
}

print_status() {
    echo "DICOM archive running (pid $1)"
    echo "  http://$HOST:$PORT/  DICOMweb http://$HOST:$PORT/dicom-web/  (account $ARCHIVE_USER, password from TALMA_ARCHIVE_PASSWORD, default talma-archive)"
    echo "  storage $STORAGE, log $OUT_LOG"
}

json_string() {
    local s=$1
    s=${s//\\/\\\\}
    s=${s//\"/\\\"}
    printf '"%s"' "$s"
}

write_config() {
    local plugin=$1
    mkdir -p "$CONFIG_DIR" "$STORAGE"
    (
        umask 077
        cat >"$CONFIG_DIR/orthanc.json.new" <<JSON
{
  "Name": "TALMA demo archive",
  "StorageDirectory": $(json_string "$STORAGE"),
  "IndexDirectory": $(json_string "$STORAGE"),
  "StorageCompression": false,
  "OverwriteInstances": true,
  "HttpServerEnabled": true,
  "HttpPort": $PORT,
  "HttpDescribeErrors": true,
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": true,
  "RegisteredUsers": { $(json_string "$ARCHIVE_USER"): $(json_string "$ARCHIVE_PASSWORD") },
  "DicomServerEnabled": false,
  "DicomModalities": {},
  "OrthancPeers": {},
  "ExecuteLuaEnabled": false,
  "RestApiWriteToFileSystemEnabled": false,
  "HttpsVerifyPeers": true,
  "Plugins": [ $(json_string "$plugin") ],
  "DicomWeb": { "Enable": true, "Root": "/dicom-web/", "EnableWado": false, "Ssl": false,
                "StudiesMetadata": "Full", "SeriesMetadata": "Full" }
}
JSON
    )
    mv -f "$CONFIG_DIR/orthanc.json.new" "$CONFIG_DIR/orthanc.json"
    chmod 700 "$ARCHIVE_DIR" "$CONFIG_DIR"
    if [[ -n $OS_USER ]]; then
        chown -R "$OS_USER": "$ARCHIVE_DIR"
        if ! setpriv --reuid="$OS_USER" --regid="$(id -g "$OS_USER")" --clear-groups test -w "$STORAGE"; then
            echo "the account $OS_USER cannot reach $STORAGE; every folder above it must be open to others (chmod o+x)" >&2
            return 1
        fi
    fi
}

load_demo() {
    [[ -f $LOADED_MARK ]] && return 0
    local f n=0
    shopt -s nullglob
    for f in "$DEMO_DIR"/*.dcm; do
        archive_curl -o /dev/null -H 'Content-Type: application/dicom' --data-binary "@$f" \
            "http://$HOST:$PORT/instances" || {
            echo "storing $f in the DICOM archive failed" >&2
            return 1
        }
        n=$((n + 1))
    done
    touch "$LOADED_MARK"
    [[ $n -gt 0 ]] && echo "DICOM archive: stored $n demo instances"
    return 0
}

do_start() {
    local pid bin plugin
    if pid=$(running_pid); then
        print_status "$pid"
        load_demo
        return
    fi
    rm -f "$PID_FILE"
    if ! bin=$(find_orthanc) || ! plugin=$(find_dicomweb_plugin); then
        echo "Orthanc or its DICOMweb plugin not found (install orthanc and orthanc-dicomweb)" >&2
        return 1
    fi
    if port_answers "$PORT"; then
        echo "port $PORT on $HOST is already taken by another program" >&2
        return 1
    fi
    mkdir -p "$RUN_DIR" "$LOG_DIR"
    write_config "$plugin" || return 1
    local as=()
    [[ -n $OS_USER ]] && as=(setpriv --reuid="$OS_USER" --regid="$(id -g "$OS_USER")" --clear-groups)
    nohup "${as[@]}" "$bin" "$CONFIG_DIR/orthanc.json" </dev/null >>"$OUT_LOG" 2>&1 9>&- &
    pid=$!
    echo "$pid" >"$PID_FILE"
    # Orthanc opens its index and plugins before it listens: allow it longer than the 10 s of
    # the other services.
    for _ in $(seq 1 5); do
        system_answers && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 1
    done
    wait_ready "$pid" "answer on http://$HOST:$PORT/system" system_answers || return 1
    load_demo
}

# A new demo set (reset-data) is stored again at the next start.
do_forget_demo() {
    rm -f "$LOADED_MARK"
}

case ${1:-} in
forget-demo) do_forget_demo ;;
*) dispatch "$@" ;;
esac
