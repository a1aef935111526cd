# The stack's database as a cluster: sourced by services/stack.sh for `start --cluster`.
#
# Three MariaDB nodes joined by Galera on loopback, HAProxy as the one database endpoint on
# TALMA_DB_PORT (the program, the tests and the benches keep their settings), a health check per
# node that answers 200 only while the node is Synced, and nginx in front of the web folder on
# TALMA_WEB_PORT, with the web server moved behind it.
#
# Ports (each overridable by its variable):
#   TALMA_NODE1_PORT..3     34401-34403  node client ports (HAProxy's servers)
#   TALMA_NODE1_REPL_PORT.. 34411-34413  Galera group communication
#   TALMA_NODE1_SST_PORT..  34421-34423  state transfer (rsync) to a joining node
#   TALMA_NODE1_IST_PORT..  34431-34433  incremental state transfer
#   TALMA_NODE1_CHECK_PORT. 34441-34443  health check: 200 when the node is Synced, else 503
#   TALMA_HAPROXY_STATS_PORT 34490       HAProxy's statistics page
#   TALMA_WEB_BACKEND_PORT   34481       the stack's web server, behind nginx
#
# Node 1 keeps the single server's folder ($STATE/mysql: data, socket, pid), so root access over
# the socket and the demo data work as before; nodes 2 and 3 live in $STATE/cluster/node2, node3.
# Writes go to one node only: GET_LOCK (the study number's lock) holds on one node alone, and two
# nodes taking writes would certify conflicting rows only at commit. HAProxy sends every session to
# node 1 and uses node 2, then node 3, only while the nodes before them are down.

CLUSTER_DIR="$STATE/cluster"
CLUSTER_MARK="$STATE/run/cluster-mode"
GALERA_LIB="${TALMA_GALERA_LIB:-/usr/lib/galera/libgalera_smm.so}"
HAPROXY="$(find_prog haproxy || true)"
NGINX="$(find_prog nginx || true)"
WEB_BACKEND_PORT="${TALMA_WEB_BACKEND_PORT:-34481}"
HAPROXY_STATS_PORT="${TALMA_HAPROXY_STATS_PORT:-34490}"

node_var() { # node_var NAME i default
    local name="TALMA_NODE$2_$1"
    echo "${!name:-$3}"
}
node_port() { node_var PORT "$1" $((34400 + $1)); }
node_repl_port() { node_var REPL_PORT "$1" $((34410 + $1)); }
node_sst_port() { node_var SST_PORT "$1" $((34420 + $1)); }
node_ist_port() { node_var IST_PORT "$1" $((34430 + $1)); }
node_check_port() { node_var CHECK_PORT "$1" $((34440 + $1)); }
node_dir() { if [ "$1" = 1 ]; then echo "$MYDIR"; else echo "$CLUSTER_DIR/node$1"; fi; }
node_sock() { echo "$(node_dir "$1")/mysqld.sock"; }
node_pidfile() { echo "$(node_dir "$1")/mysqld.pid"; }

node_pid() {
    local f pid
    f="$(node_pidfile "$1")"
    [ -f "$f" ] || return 1
    pid="$(cat "$f" 2>/dev/null)"
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$(node_dir "$1")/data" || return 1
    echo "$pid"
}

node_state() { # wsrep_local_state_comment of node i, empty when it does not answer
    MYSQL_PWD="$(root_password)" "$CLIENT" --no-defaults --socket="$(node_sock "$1")" -u root \
        --connect-timeout=2 -N -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2
}

cluster_address() {
    echo "gcomm://127.0.0.1:$(node_repl_port 1),127.0.0.1:$(node_repl_port 2),127.0.0.1:$(node_repl_port 3)"
}

node_start() { # node_start i [--wsrep-new-cluster]
    local i=$1 dir data sock pidfile log
    shift
    if node_pid "$i" >/dev/null; then
        say "MariaDB node $i: already running (pid $(node_pid "$i"))"
        return 0
    fi
    dir="$(node_dir "$i")"
    data="$dir/data"
    sock="$(node_sock "$i")"
    pidfile="$(node_pidfile "$i")"
    log="$LOGDIR/mariadb-node$i.err"
    [ "$i" = 1 ] && log="$LOGDIR/mariadb.err"
    mkdir -p "$dir/tmp" "$data"
    chmod 700 "$dir"
    if [ -n "$DB_OS_USER" ]; then
        touch "$log"
        chown "$DB_OS_USER" "$log"
        chown -R "$DB_OS_USER": "$dir"
    fi
    # A node whose data came from a crash refuses to found a cluster; this stack's node 1 does so
    # on every start.
    if [ "$*" = --wsrep-new-cluster ] && [ -f "$data/grastate.dat" ]; then
        sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$data/grastate.dat"
    fi
    local userarg=()
    [ -n "$DB_OS_USER" ] && userarg=(--user="$DB_OS_USER")
    rm -f "$pidfile"
    nohup "$MARIADBD" --no-defaults "${userarg[@]}" \
        --datadir="$data" --socket="$sock" --pid-file="$pidfile" --tmpdir="$dir/tmp" \
        --ssl-ca="$STACK_CA_PEM" --ssl-cert="$DB_TLS/server.pem" --ssl-key="$DB_TLS/server.key" \
        --bind-address=127.0.0.1 --port="$(node_port "$i")" --skip-name-resolve \
        --lower-case-table-names=1 --log-error="$log" \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --max-allowed-packet=256M --max-connections=300 \
        --innodb-buffer-pool-size=128M --innodb-log-file-size=128M \
        --innodb-flush-log-at-trx-commit=2 --skip-innodb-doublewrite --performance-schema=0 \
        --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
        --wsrep-on=ON --wsrep-provider="$GALERA_LIB" --wsrep-cluster-name=talma \
        --wsrep-cluster-address="$(cluster_address)" --wsrep-node-name="node$i" \
        --wsrep-node-address="127.0.0.1:$(node_repl_port "$i")" \
        --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(node_repl_port "$i");ist.recv_addr=127.0.0.1:$(node_ist_port "$i");gcache.size=64M" \
        --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(node_sst_port "$i")" \
        --wsrep-slave-threads=2 \
        "$@" >>"$LOGDIR/mariadb-node$i.out" 2>&1 </dev/null 9>&- &
    local launched=$! n
    # A joining node answers only after its state transfer: up to five minutes.
    for n in $(seq 1 1500); do
        if [ "$(node_state "$i")" = Synced ] ||
            { [ ! -s "$ROOT_PW_FILE" ] && "$ADMIN" --no-defaults --socket="$sock" -u root \
                --connect-timeout=2 ping >/dev/null 2>&1; }; then
            say "MariaDB node $i: started (pid $(cat "$pidfile" 2>/dev/null || echo "$launched")), port $(node_port "$i")"
            return 0
        fi
        if ! kill -0 "$launched" 2>/dev/null; then
            err "node $i exited during start-up; last lines of $log:"
            tail -n 20 "$log" >&2 2>/dev/null
            return 1
        fi
        sleep 0.2
    done
    err "node $i did not become Synced within 300 s; see $log"
    return 1
}

node_stop() {
    local pid n
    pid="$(node_pid "$1")" || { say "MariaDB node $1: not running"; return 0; }
    kill -TERM "$pid" 2>/dev/null
    for n in $(seq 1 300); do
        [ -d "/proc/$pid" ] || { say "MariaDB node $1: stopped"; return 0; }
        sleep 0.2
    done
    err "node $1 (pid $pid) did not stop within 60 s"
    return 1
}

cluster_db_start() {
    if db_pid >/dev/null && [ ! -f "$CLUSTER_MARK" ]; then
        err "the single database server is running: stop the stack first (services/stack.sh stop)"
        return 1
    fi
    for tool in "$HAPROXY" "$NGINX" "$GALERA_LIB" "$(find_prog rsync || true)"; do
        [ -n "$tool" ] && [ -e "$tool" ] || {
            err "the cluster needs galera-4, rsync, haproxy and nginx (see PACKAGES in ./run)"
            return 1
        }
    done
    mkdir -p "$CLUSTER_DIR" "$STATE/run"
    touch "$CLUSTER_MARK"
    mkdir -p "$MYDIR" "$LOGDIR" "$MYDIR/tmp"
    db_own_folders || return 1
    db_init || return 1
    issue_cert "$DB_TLS/server.pem" "$DB_TLS/server.key" server localhost &&
        issue_cert "$STACK_CA_DIR/client.pem" "$STACK_CA_DIR/client.key" client talma || {
        err "cannot make the database's TLS certificates"
        return 1
    }
    [ -n "$DB_OS_USER" ] && chown -R "$DB_OS_USER": "$DB_TLS"
    # Node 1 founds the cluster when no node runs yet; the others join it and take its state.
    if node_pid 2 >/dev/null || node_pid 3 >/dev/null; then
        node_start 1 || return 1
    else
        node_start 1 --wsrep-new-cluster || return 1
    fi
    db_secure_root || return 1
    # The health check's account may only look at the server's status.
    root_sql -e "CREATE USER IF NOT EXISTS 'nodecheck'@'127.0.0.1' IDENTIFIED BY 'nodecheck';" || return 1
    node_start 2 || return 1
    node_start 3 || return 1
}

cluster_db_stop() {
    local rc=0 i
    for i in 3 2 1; do node_stop "$i" || rc=1; done
    return $rc
}

front_pid() { # front_pid name: pid of haproxy, nginx or nodecheck started here
    local f="$CLUSTER_DIR/$1.pid" pid
    [ -f "$f" ] || return 1
    pid="$(cat "$f" 2>/dev/null)"
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
    echo "$pid"
}

write_haproxy_conf() {
    local user=""
    [ "$(id -u)" = 0 ] && user="    user nobody
    group nogroup"
    cat >"$CLUSTER_DIR/haproxy.cfg" <<CFG
global
    maxconn 2000
    pidfile $CLUSTER_DIR/haproxy.pid
$user

defaults
    mode tcp
    timeout connect 3s
    # The program keeps its database connection for the whole session.
    timeout client 8h
    timeout server 8h
    timeout check 2s

listen mariadb
    bind 127.0.0.1:$DB_PORT
    option httpchk GET /
    http-check expect status 200
    # One node takes every session; a node marked down has its sessions closed at once, so the
    # program reconnects (to the next node) instead of waiting for a read timeout. When node 1
    # comes back, the sessions of the backup are closed too: only one node takes writes.
    default-server inter 1s fall 2 rise 3 on-marked-down shutdown-sessions
    server node1 127.0.0.1:$(node_port 1) check port $(node_check_port 1) on-marked-up shutdown-backup-sessions
    server node2 127.0.0.1:$(node_port 2) check port $(node_check_port 2) backup
    server node3 127.0.0.1:$(node_port 3) check port $(node_check_port 3) backup

listen stats
    mode http
    bind 127.0.0.1:$HAPROXY_STATS_PORT
    stats enable
    stats uri /
    stats refresh 2s
CFG
}

write_nginx_conf() {
    local dir="$CLUSTER_DIR/nginx" user=""
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && user="user nobody nogroup;"
    cat >"$dir/nginx.conf" <<CFG
$user
worker_processes 2;
pid $CLUSTER_DIR/nginx.pid;
error_log $LOGDIR/nginx-error.log warn;
events { worker_connections 1024; }
http {
    access_log $LOGDIR/nginx-access.log;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    types { image/jpeg jpg; }
    default_type application/octet-stream;
    client_max_body_size 64m;
    sendfile on;
    server {
        listen 127.0.0.1:$WEB_PORT_FRONT;
        location /xray/ { alias $WWW/; }
        # The server scripts (mail gateway, upload, pages, fault switches) stay with the stack's server.
        location ~ ^/xray/[^/]+\.cfm\$ { proxy_pass http://127.0.0.1:$WEB_BACKEND_PORT; }
    }
}
CFG
}

cluster_front_start() {
    mkdir -p "$CLUSTER_DIR"
    local i
    if ! front_pid nodecheck >/dev/null; then
        local ports=() socks=()
        for i in 1 2 3; do ports+=("$(node_check_port "$i")"); socks+=("127.0.0.1:$(node_port "$i")"); done
        local runas=()
        [ "$(id -u)" = 0 ] && runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        nohup "${runas[@]}" /usr/bin/python3 "$HERE/cluster/nodecheck.py" --client "$CLIENT" \
            --checks "${ports[*]}" --nodes "${socks[*]}" >>"$LOGDIR/nodecheck.log" 2>&1 </dev/null 9>&- &
        echo $! >"$CLUSTER_DIR/nodecheck.pid"
    fi
    write_haproxy_conf
    if ! front_pid haproxy >/dev/null; then
        "$HAPROXY" -f "$CLUSTER_DIR/haproxy.cfg" -D >>"$LOGDIR/haproxy.log" 2>&1 9>&- || {
            err "haproxy did not start; see $LOGDIR/haproxy.log"
            return 1
        }
    fi
    write_nginx_conf
    if ! front_pid nginx >/dev/null; then
        [ "$(id -u)" = 0 ] && chmod o+rx "$CLUSTER_DIR" "$CLUSTER_DIR/nginx"
        # Right after the single stack stops, the connections its web server closed on this port
        # stay in TIME-WAIT for up to a minute, and the kernel refuses nginx's bind meanwhile
        # (nginx itself tries for 2.5 s): try again until they are gone.
        local try
        for try in $(seq 1 16); do
            "$NGINX" -p "$CLUSTER_DIR/nginx" -c "$CLUSTER_DIR/nginx/nginx.conf" 9>&- >"$CLUSTER_DIR/nginx.start" 2>&1 && break
            cat "$CLUSTER_DIR/nginx.start" >>"$LOGDIR/nginx.out"
            if [ "$try" = 16 ] || ! grep -q "Address already in use" "$CLUSTER_DIR/nginx.start"; then
                err "nginx did not start; see $LOGDIR/nginx-error.log"
                return 1
            fi
            [ "$try" = 1 ] && say "nginx: port $WEB_PORT_FRONT still held by closed connections; waiting"
            sleep 2
        done
    fi
    # HAProxy marks node 1 up after its first checks.
    for i in $(seq 1 50); do
        MYSQL_PWD=talma "$CLIENT" --no-defaults -h 127.0.0.1 -P "$DB_PORT" -u talma --connect-timeout=2 \
            -e "SELECT 1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    err "the database does not answer through HAProxy on port $DB_PORT"
    return 1
}

cluster_front_stop() {
    local name pid
    for name in nginx haproxy nodecheck; do
        if pid="$(front_pid "$name")"; then
            stop_pid "$pid"
            say "$name: stopped"
        fi
        rm -f "$CLUSTER_DIR/$name.pid"
    done
}

cluster_status() {
    local i pid rc=0 name
    for i in 1 2 3; do
        if pid="$(node_pid "$i")"; then
            say "MariaDB node $i: running (pid $pid), 127.0.0.1:$(node_port "$i"), $(node_state "$i"); replication $(node_repl_port "$i"), transfer $(node_sst_port "$i")/$(node_ist_port "$i"), health check http://127.0.0.1:$(node_check_port "$i")/"
        else
            say "MariaDB node $i: not running"
            rc=1
        fi
    done
    for name in haproxy nginx nodecheck; do
        if pid="$(front_pid "$name")"; then
            case "$name" in
            haproxy) say "HAProxy: running (pid $pid), database endpoint 127.0.0.1:$DB_PORT, statistics http://127.0.0.1:$HAPROXY_STATS_PORT/" ;;
            nginx) say "nginx: running (pid $pid), http://127.0.0.1:$WEB_PORT_FRONT/xray/ (server scripts to 127.0.0.1:$WEB_BACKEND_PORT)" ;;
            nodecheck) say "health checks: running (pid $pid)" ;;
            esac
        else
            say "$name: not running"
            rc=1
        fi
    done
    return $rc
}
