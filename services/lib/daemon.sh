# Shared by the service start scripts: pid-file bookkeeping and the stop/status commands.
# The sourcing script sets SERVICE_NAME, PID_FILE, PROC_PATTERN (a text of the process's
# command line, so a recycled pid is never taken for the service), RUN_FILES (files cleared on
# stop), OUT_LOG (the service's output) and HOST, and defines do_start and print_status PID.

running_pid() {
    [[ -f $PID_FILE ]] || return 1
    local pid
    pid=$(<"$PID_FILE")
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$PROC_PATTERN" || return 1
    echo "$pid"
}

port_answers() {
    (exec 3<>"/dev/tcp/$HOST/$1") 2>/dev/null
}

# wait_ready PID WHAT PROBE...: up to 10 s for the started process to pass PROBE (a command);
# WHAT ends the time-out message ("answer on port 8088"). A process that dies first is reported
# with the end of its output.
wait_ready() {
    local pid=$1 what=$2
    shift 2
    for _ in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$SERVICE_NAME exited during start; last lines of $OUT_LOG:" >&2
            tail -n 5 "$OUT_LOG" >&2 || true
            rm -f "${RUN_FILES[@]}"
            return 1
        fi
        if "$@"; then
            print_status "$pid"
            return 0
        fi
        sleep 0.1
    done
    echo "$SERVICE_NAME did not $what within 10 s; stopping it" >&2
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "${RUN_FILES[@]}"
    return 1
}

do_stop() {
    local pid
    if ! pid=$(running_pid); then
        rm -f "${RUN_FILES[@]}"
        echo "$SERVICE_NAME not running"
        return 0
    fi
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "${RUN_FILES[@]}"
    echo "$SERVICE_NAME stopped"
}

do_status() {
    local pid
    if pid=$(running_pid); then
        print_status "$pid"
        return 0
    fi
    echo "$SERVICE_NAME not running"
    return 3
}

dispatch() {
    case ${1:-} in
    start) do_start ;;
    stop) do_stop ;;
    status) do_status ;;
    restart) do_stop && do_start ;;
    *)
        echo "usage: $0 start|stop|status|restart" >&2
        exit 2
        ;;
    esac
}
