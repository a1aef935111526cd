#!/usr/bin/python3
"""Loopback SMTP server with implicit TLS and a single login, for development
and tests of the password reminder mail.

Every accepted message is stored as <inbox>/<n>.eml, preceded by
X-Envelope-From / X-Envelope-To headers carrying the SMTP envelope, so a test
can tell to whom a message was actually delivered (the To: header may differ).

    smtps_peer.py --inbox DIR --cert server.pem --key server.key [--port 8465]
    smtps_peer.py --probe --cafile ca.pem [--port 8465]

The account comes from TALMA_MAIL_USER / TALMA_MAIL_PASSWORD (default talma /
talma1) so it never shows on a command line.
"""

import argparse
import hmac
import logging
import os
import re
import signal
import socket
import ssl
import sys
import threading
import warnings

HOST = "127.0.0.1"

# The library warns on every connection that AUTH is allowed without STARTTLS;
# here the whole connection is TLS from the first byte, so the warning is noise.
_AUTH_TLS_NOTE = "auth_require_tls == False"
warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
logging.getLogger("mail.log").addFilter(lambda record: _AUTH_TLS_NOTE not in record.getMessage())


def default_port():
    return int(os.environ.get("TALMA_MAIL_PORT", "8465"))


class Inbox:
    """Numbers messages 1, 2, ... and never reuses a number while running,
    even when a test empties the folder in between."""

    _name = re.compile(r"^(\d+)\.eml$")

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.last = 0

    def _highest_on_disk(self):
        highest = 0
        for entry in os.listdir(self.folder):
            m = self._name.match(entry)
            if m:
                highest = max(highest, int(m.group(1)))
        return highest

    def store(self, mail_from, rcpt_tos, content):
        eol = b"\r\n" if b"\r\n" in content else b"\n"
        envelope = (
            b"X-Envelope-From: " + mail_from.encode("utf-8", "surrogateescape") + eol +
            b"X-Envelope-To: " + ", ".join(rcpt_tos).encode("utf-8", "surrogateescape") + eol
        )
        number = max(self.last, self._highest_on_disk()) + 1
        self.last = number
        final = os.path.join(self.folder, "%d.eml" % number)
        partial = os.path.join(self.folder, ".%d.eml.part" % number)
        # Written aside and renamed, so a reader never sees half a message.
        with open(partial, "wb") as f:
            f.write(envelope)
            f.write(content)
            f.flush()
            os.fsync(f.fileno())
        os.rename(partial, final)
        return number


class InboxHandler:
    def __init__(self, inbox):
        self.inbox = inbox

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content or b""
        if isinstance(content, str):
            content = content.encode("utf-8", "surrogateescape")
        try:
            number = self.inbox.store(envelope.mail_from or "", list(envelope.rcpt_tos), content)
        except OSError as e:
            print("smtps-peer: cannot store message: %s" % e, file=sys.stderr, flush=True)
            return "451 Requested action aborted: local error in processing"
        print("smtps-peer: stored message %d from <%s> to %s"
              % (number, envelope.mail_from, ", ".join("<%s>" % r for r in envelope.rcpt_tos)),
              file=sys.stderr, flush=True)
        return "250 Message accepted for delivery"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")

    def __call__(self, server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult, LoginPassword

        if mechanism not in ("PLAIN", "LOGIN") or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login if isinstance(auth_data.login, bytes) else auth_data.login.encode()
        password = auth_data.password if isinstance(auth_data.password, bytes) else auth_data.password.encode()
        user_ok = hmac.compare_digest(login, self.user)
        password_ok = hmac.compare_digest(password, self.password)
        if user_ok and password_ok:
            return AuthResult(success=True)
        # handled=False lets the server answer 535 itself; handled=True without
        # a reply would leave the client waiting for one.
        print("smtps-peer: rejected login for user %r" % login.decode("utf-8", "replace"),
              file=sys.stderr, flush=True)
        return AuthResult(success=False, handled=False)


def serve(args):
    from aiosmtpd.controller import Controller

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)

    user = os.environ.get("TALMA_MAIL_USER", "talma")
    password = os.environ.get("TALMA_MAIL_PASSWORD", "talma1")

    controller = Controller(
        InboxHandler(Inbox(args.inbox)),
        hostname=HOST,
        port=args.port,
        ssl_context=ctx,
        server_hostname="localhost",
        authenticator=Authenticator(user, password),
        auth_required=True,
        # The whole session is already inside TLS; without this the server
        # would refuse AUTH because no STARTTLS happened.
        auth_require_tls=False,
    )

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())

    controller.start()
    print("smtps-peer: listening on smtps://%s:%d, inbox %s" % (HOST, args.port, args.inbox),
          file=sys.stderr, flush=True)
    try:
        while not stop.wait(3600):
            pass
    finally:
        controller.stop()
        print("smtps-peer: stopped", file=sys.stderr, flush=True)
    return 0


def probe(args):
    """Exit 0 once the port completes a verified TLS handshake and greets."""
    ctx = ssl.create_default_context(cafile=args.cafile)
    try:
        with socket.create_connection((HOST, args.port), timeout=2) as raw:
            with ctx.wrap_socket(raw, server_hostname=HOST) as tls:
                greeting = tls.recv(512)
                tls.sendall(b"QUIT\r\n")
                return 0 if greeting.startswith(b"220") else 1
    except (OSError, ssl.SSLError):
        return 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=default_port())
    p.add_argument("--inbox")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--probe", action="store_true")
    p.add_argument("--cafile")
    args = p.parse_args()
    if args.probe:
        if not args.cafile:
            p.error("--probe needs --cafile")
        return probe(args)
    if not (args.inbox and args.cert and args.key):
        p.error("--inbox, --cert and --key are required")
    return serve(args)


if __name__ == "__main__":
    sys.exit(main())
