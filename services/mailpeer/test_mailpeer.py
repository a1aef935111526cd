#!/usr/bin/python3
"""Tests of the SMTPS peer through its start script: a private instance with
its own state folder and a free loopback port, spoken to with smtplib over
verified TLS."""

import email
import os
import smtplib
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
START = os.path.join(HERE, "start.sh")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class MailPeerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="talma-mail-test-")
        cls.state = cls.tmp.name
        cls.port = free_port()
        cls.env = dict(os.environ, STATE=cls.state, TALMA_MAIL_PORT=str(cls.port))
        cls.env.pop("TALMA_MAIL_USER", None)
        cls.env.pop("TALMA_MAIL_PASSWORD", None)
        cls.script("start")
        cls.inbox = os.path.join(cls.state, "mail", "inbox")
        cls.ca = os.path.join(cls.state, "mail", "ca.pem")

    @classmethod
    def tearDownClass(cls):
        cls.script("stop")
        cls.tmp.cleanup()

    @classmethod
    def script(cls, action, check=True):
        return subprocess.run(["bash", START, action], env=cls.env, capture_output=True, text=True,
                              timeout=60, check=check)

    def client(self, host="127.0.0.1"):
        ctx = ssl.create_default_context(cafile=self.ca)
        return smtplib.SMTP_SSL(host, self.port, context=ctx, timeout=5)

    def inbox_files(self):
        return sorted((n for n in os.listdir(self.inbox) if n.endswith(".eml")),
                      key=lambda n: int(n.split(".")[0]))

    def read(self, name):
        with open(os.path.join(self.inbox, name), "rb") as f:
            return email.message_from_bytes(f.read())

    def send(self, rcpts, subject, mechanism="PLAIN", user="talma", password="talma1"):
        with self.client() as smtp:
            smtp.ehlo()
            smtp.user, smtp.password = user, password
            smtp.auth(mechanism, getattr(smtp, "auth_" + mechanism.lower()))
            body = ("From: reminder@talma.test\r\nTo: %s\r\nSubject: %s\r\n\r\n"
                    "Hello, your password on TALMA Viewer is : abc\r\n") % (rcpts[0], subject)
            smtp.sendmail("reminder@talma.test", rcpts, body.encode("iso-8859-1"))

    def test_each_mail_is_stored_with_its_own_envelope(self):
        before = set(self.inbox_files())
        cases = [
            ("PLAIN", ["first@clinic.test"]),
            ("LOGIN", ["second@clinic.test"]),
            ("PLAIN", ["a@clinic.test", "b@clinic.test"]),
        ]
        for mechanism, rcpts in cases:
            with self.subTest(mechanism=mechanism, rcpts=rcpts):
                self.send(rcpts, "to " + rcpts[0], mechanism)
        new = [n for n in self.inbox_files() if n not in before]
        self.assertEqual(len(new), len(cases))
        for name, (_, rcpts) in zip(new, cases):
            msg = self.read(name)
            self.assertEqual(msg["X-Envelope-From"], "reminder@talma.test")
            self.assertEqual([r.strip() for r in msg["X-Envelope-To"].split(",")], rcpts)
            self.assertEqual(msg["Subject"], "to " + rcpts[0])
            self.assertIn("your password on TALMA Viewer is : abc", msg.get_payload())

    def test_certificate_verifies_for_ip_and_localhost(self):
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host), self.client(host) as smtp:
                self.assertEqual(smtp.noop()[0], 250)
        with self.assertRaises(ssl.SSLError):
            smtplib.SMTP_SSL("127.0.0.1", self.port, context=ssl.create_default_context(), timeout=5)

    def test_wrong_login_fails_fast_and_nothing_is_delivered(self):
        before = self.inbox_files()
        for mechanism, user, password in [("PLAIN", "talma", "wrong"), ("LOGIN", "talma", "wrong"),
                                          ("PLAIN", "other", "talma1"), ("LOGIN", "", "")]:
            with self.subTest(mechanism=mechanism, user=user):
                start = time.monotonic()
                with self.assertRaises(smtplib.SMTPAuthenticationError):
                    self.send(["x@clinic.test"], "denied", mechanism, user, password)
                self.assertLess(time.monotonic() - start, 3)
        with self.client() as smtp:
            with self.assertRaises(smtplib.SMTPSenderRefused):
                smtp.sendmail("reminder@talma.test", ["x@clinic.test"], b"Subject: no login\r\n\r\nx\r\n")
        self.assertEqual(self.inbox_files(), before)

    def test_start_is_idempotent_and_status_reports_the_address(self):
        pid_file = os.path.join(self.state, "run", "mailpeer.pid")
        with open(pid_file) as f:
            pid = f.read().strip()
        with open(self.ca, "rb") as f:
            ca = f.read()
        out = self.script("start").stdout
        self.assertIn("smtps://127.0.0.1:%d" % self.port, out)
        with open(pid_file) as f:
            self.assertEqual(f.read().strip(), pid)
        with open(self.ca, "rb") as f:
            self.assertEqual(f.read(), ca)
        status = self.script("status")
        self.assertIn("smtps://127.0.0.1:%d" % self.port, status.stdout)
        self.assertIn("talma", status.stdout)
        self.assertIn(self.ca, status.stdout)


class LifecycleTest(unittest.TestCase):
    def test_stop_start_keeps_the_ca_and_status_tells_when_stopped(self):
        with tempfile.TemporaryDirectory() as state:
            port = free_port()
            env = dict(os.environ, STATE=state, TALMA_MAIL_PORT=str(port),
                       TALMA_MAIL_USER="other", TALMA_MAIL_PASSWORD="s3cret")

            def run(action):
                return subprocess.run(["bash", START, action], env=env, capture_output=True, text=True,
                                      timeout=60)

            try:
                self.assertEqual(run("start").returncode, 0)
                with open(os.path.join(state, "mail", "ca.pem"), "rb") as f:
                    ca = f.read()
                self.assertEqual(run("stop").returncode, 0)
                self.assertEqual(run("status").returncode, 3)
                self.assertEqual(run("stop").returncode, 0)
                started = run("start")
                self.assertEqual(started.returncode, 0)
                self.assertNotIn("s3cret", started.stdout + started.stderr)
                with open(os.path.join(state, "mail", "ca.pem"), "rb") as f:
                    self.assertEqual(f.read(), ca)
                ctx = ssl.create_default_context(cafile=os.path.join(state, "mail", "ca.pem"))
                with smtplib.SMTP_SSL("127.0.0.1", port, context=ctx, timeout=5) as smtp:
                    self.assertEqual(smtp.login("other", "s3cret")[0], 235)
            finally:
                run("stop")


if __name__ == "__main__":
    unittest.main(verbosity=2)
