#!/usr/bin/env python3
"""Health check of the cluster's nodes for HAProxy: one HTTP port per node, answering 200 while
the node says it is Synced (wsrep_local_state 4) and 503 otherwise (joining, donor, desynced,
down). HAProxy then sends sessions only to a node that holds every committed write.

    nodecheck.py --client mariadb --checks "34441 34442 34443" --nodes "127.0.0.1:34401 ..."

The node is asked with the account nodecheck, which may only read the server's status, twice a
second by a thread of its own; the HTTP answer comes from the last answer at once, so a check
never times out because the machine is busy (a state older than STALE seconds counts as down).
"""
import argparse
import http.server
import os
import subprocess
import threading
import time

SYNCED = "4"
POLL = 0.5
STALE = 10.0


def node_state(client, host, port):
    env = dict(os.environ, MYSQL_PWD="nodecheck")
    try:
        out = subprocess.run(
            [client, "--no-defaults", "-h", host, "-P", port, "-u", "nodecheck", "--connect-timeout=2",
             "-N", "-e", "SHOW STATUS LIKE 'wsrep_local_state'"],
            env=env, capture_output=True, text=True, timeout=4)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if out.returncode != 0:
        return None
    fields = out.stdout.split()
    return fields[1] if len(fields) == 2 else None


class Watch:
    """The node's last known state, kept fresh by a thread."""

    def __init__(self, client, host, port):
        self.client, self.host, self.port = client, host, port
        self.state, self.at = None, 0.0
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            state = node_state(self.client, self.host, self.port)
            self.state, self.at = state, time.monotonic()
            time.sleep(POLL)

    def current(self):
        return self.state if time.monotonic() - self.at < STALE else None


def handler_for(watch):
    class Check(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            state = watch.current()
            synced = state == SYNCED
            body = ("synced\n" if synced else "not synced (wsrep_local_state %s)\n" % state).encode()
            self.send_response(200 if synced else 503)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_OPTIONS = do_GET

        def log_message(self, *args):
            pass

    return Check


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--client", default="mariadb")
    p.add_argument("--checks", required=True, help="check ports, one per node")
    p.add_argument("--nodes", required=True, help="host:port of each node, in the same order")
    a = p.parse_args()
    servers = []
    for check, node in zip(a.checks.split(), a.nodes.split()):
        host, port = node.rsplit(":", 1)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", int(check)), handler_for(Watch(a.client, host, port)))
        servers.append(server)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
