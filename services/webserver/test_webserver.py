#!/usr/bin/python3
"""Contract tests of the loopback study web server: each test talks HTTP to a
private instance on a free loopback port, with its own folders.

    test_webserver.py PATH/TO/talma-webserver
"""

import email
import email.policy
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

BINARY = None

# A minimal JPEG start (SOI + APP0) followed by filler: the server never
# decodes images, it only has to hand back exactly these bytes.
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(range(256)) * 40 + b"\xff\xd9"
THUMB = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + b"thumb" * 50 + b"\xff\xd9"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="talma-web-test-")
        base = cls.tmp.name
        cls.root = os.path.join(base, "www")
        cls.uploads = os.path.join(base, "uploads")
        cls.log = os.path.join(base, "requests.log")
        os.makedirs(os.path.join(cls.root, "dicom"))
        files = {
            "dicom/P1_01.02.2024_1.jpg": JPEG,
            "dicom/_P1_01.02.2024_1.jpg": THUMB,
            "dicom/Case.JPG": JPEG,
            "talmaviewer.inf": b"[update]\nversion=42\n",
            "talma.abs": b"\x00\x01abs",
            "Pellview.exe": b"MZ stand-in",
        }
        for name, data in files.items():
            with open(os.path.join(cls.root, name), "wb") as f:
                f.write(data)
        # Outside the served folder; no request may ever reach it.
        with open(os.path.join(base, "secret.txt"), "w") as f:
            f.write("secret")

        cls.port = free_port()
        cls.proc = subprocess.Popen(
            [BINARY, "--port", str(cls.port), "--bind", "127.0.0.1", "--root", cls.root,
             "--log", cls.log, "--uploads", cls.uploads, "--base", "/xray/"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        cls.proc.kill()
        raise RuntimeError("web server did not start: %s" % cls.proc.stderr.read().decode())

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.proc.stderr.close()
        cls.tmp.cleanup()

    def tearDown(self):
        self.post("/__control/reset", {})

    # -- helpers

    def conn(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def request(self, method, path, body=None, headers=None):
        c = self.conn()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, fields):
        return self.request("POST", path, urllib.parse.urlencode(fields),
                            {"Content-Type": "application/x-www-form-urlencoded"})

    def fault(self, path, kind, ms=None):
        fields = {"path": path, "kind": kind}
        if ms is not None:
            fields["ms"] = str(ms)
        status, _, body = self.post("/__control/fault", fields)
        self.assertEqual(status, 200, body)

    def log_lines(self):
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]

    # -- static files

    def test_files_are_served_exactly_and_only_from_the_root(self):
        cases = [
            # path, status, content type, body
            ("/xray/dicom/P1_01.02.2024_1.jpg", 200, "image/jpeg", JPEG),
            ("/xray/dicom/_P1_01.02.2024_1.jpg", 200, "image/jpeg", THUMB),
            ("/xray/dicom/Case.JPG", 200, "image/jpeg", JPEG),
            ("/xray/talmaviewer.inf", 200, None, b"[update]\nversion=42\n"),
            ("/xray/talma.abs", 200, "application/octet-stream", b"\x00\x01abs"),
            ("/xray/Pellview.exe", 200, "application/octet-stream", b"MZ stand-in"),
            # names are case-sensitive
            ("/xray/dicom/case.jpg", 404, None, None),
            ("/xray/pellview.exe", 404, None, None),
            ("/XRAY/talma.abs", 404, None, None),
            # outside the base path, folders and missing files
            ("/talma.abs", 404, None, None),
            ("/xray/", 404, None, None),
            ("/xray/dicom", 404, None, None),
            ("/xray/dicom/", 404, None, None),
            ("/xray/dicom/missing.jpg", 404, None, None),
            # traversal, plain and encoded
            ("/xray/../secret.txt", 404, None, None),
            ("/xray/dicom/../../secret.txt", 404, None, None),
            ("/xray/%2e%2e/secret.txt", 404, None, None),
            ("/xray/dicom/%2E%2E%2F..%2Fsecret.txt", 404, None, None),
            ("/xray/..%5csecret.txt", 404, None, None),
            ("/xray//secret.txt", 404, None, None),
            ("/xray/./talma.abs", 404, None, None),
        ]
        for path, status, ctype, body in cases:
            with self.subTest(path=path):
                got_status, headers, got_body = self.get(path)
                self.assertEqual(got_status, status)
                self.assertNotIn(b"secret", got_body)
                if body is not None:
                    self.assertEqual(got_body, body)
                    self.assertEqual(int(headers["Content-Length"]), len(body))
                if ctype is not None:
                    self.assertEqual(headers["Content-Type"], ctype)

    def test_head_gives_the_length_without_a_body(self):
        status, headers, body = self.request("HEAD", "/xray/dicom/P1_01.02.2024_1.jpg")
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(JPEG))
        self.assertEqual(body, b"")

    def test_one_connection_carries_many_requests(self):
        c = self.conn()
        try:
            for i in range(20):
                path = "/xray/dicom/P1_01.02.2024_1.jpg" if i % 2 else "/xray/dicom/_P1_01.02.2024_1.jpg"
                c.request("GET", path)
                r = c.getresponse()
                body = r.read()
                self.assertEqual(r.status, 200)
                self.assertEqual(body, JPEG if i % 2 else THUMB)
                if i == 0:
                    sock = c.sock
                # http.client reopens silently when the server closed: the socket must stay the same
                self.assertIs(c.sock, sock)
        finally:
            c.close()

    def test_slow_requests_do_not_queue_behind_each_other(self):
        self.fault("/xray/dicom/_P1_01.02.2024_1.jpg", "slow", 800)
        results = []

        def fetch():
            results.append(self.get("/xray/dicom/_P1_01.02.2024_1.jpg"))

        start = time.monotonic()
        threads = [threading.Thread(target=fetch) for _ in range(12)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - start
        self.assertEqual([r[0] for r in results], [200] * 12)
        self.assertTrue(all(r[2] == THUMB for r in results))
        self.assertGreaterEqual(elapsed, 0.8)
        # Twelve one-second answers in series would take 12 s; the margin absorbs a loaded machine.
        self.assertLess(elapsed, 6.0, "12 slow requests were not served in parallel")

    # -- fault switches

    def test_fault_kinds(self):
        path = "/xray/dicom/P1_01.02.2024_1.jpg"
        cases = [
            ("404", 404),
            ("500", 500),
            ("notjpeg", 200),
        ]
        for kind, status in cases:
            with self.subTest(kind=kind):
                self.fault(path, kind)
                got_status, _, body = self.get(path)
                self.assertEqual(got_status, status)
                self.assertFalse(body.startswith(b"\xff\xd8"))
                # other paths are untouched
                self.assertEqual(self.get("/xray/dicom/_P1_01.02.2024_1.jpg")[2], THUMB)
        # a missing file still answers 200 with non-image bytes
        self.fault("/xray/dicom/none.jpg", "notjpeg")
        status, _, body = self.get("/xray/dicom/none.jpg")
        self.assertEqual(status, 200)
        self.assertTrue(body and not body.startswith(b"\xff\xd8"))

    def test_slow_fault_delays_then_answers_normally(self):
        cases = [(None, 3.0), (300, 0.3)]
        for ms, seconds in cases:
            with self.subTest(ms=ms):
                self.fault("/xray/talma.abs", "slow", ms)
                start = time.monotonic()
                status, _, body = self.get("/xray/talma.abs")
                elapsed = time.monotonic() - start
                self.assertEqual((status, body), (200, b"\x00\x01abs"))
                self.assertGreaterEqual(elapsed, seconds)
                self.assertLess(elapsed, seconds + 4.0)

    def test_truncate_promises_the_full_length_and_closes_halfway(self):
        for path, full in [("/xray/dicom/P1_01.02.2024_1.jpg", JPEG),
                           ("/xray/dailyreport.cfm", None)]:
            with self.subTest(path=path):
                self.fault(path, "truncate")
                with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
                    data = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 200"))
                length = int([l.split(b":")[1] for l in head.split(b"\r\n")
                              if l.lower().startswith(b"content-length:")][0])
                self.assertEqual(len(body), length // 2)
                if full is not None:
                    self.assertEqual(length, len(full))
                    self.assertEqual(body, full[: len(full) // 2])

    def test_huge_sends_the_reply_then_filler_until_the_client_leaves(self):
        path = "/xray/dicom/P1_01.02.2024_1.jpg"
        self.fault(path, "huge")
        wanted = 8 * 1024 * 1024
        c = self.conn()
        try:
            c.request("GET", path)
            r = c.getresponse()
            self.assertEqual(r.status, 200)
            self.assertIsNone(r.getheader("Content-Length"))
            got = b""
            while len(got) < wanted:
                chunk = r.read(1 << 20)
                self.assertTrue(chunk, "the endless body ended")
                got += chunk
        finally:
            c.close()
        self.assertEqual(got[: len(JPEG)], JPEG)
        self.assertEqual(got[len(JPEG):].strip(b"\0"), b"")
        # The server notices the closed connection and logs what it pushed.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            lines = [l for l in self.log_lines() if l[1] == path]
            if lines and int(lines[-1][3]) >= wanted:
                break
            time.sleep(0.05)
        else:
            self.fail("no log line for the endless body")

    def test_drip_promises_the_length_and_sends_one_byte_per_interval(self):
        self.fault("/xray/talma.abs", "drip", 200)
        start = time.monotonic()
        c = self.conn()
        try:
            c.request("GET", "/xray/talma.abs")
            r = c.getresponse()
            self.assertLess(time.monotonic() - start, 0.5, "headers wait for the body")
            self.assertEqual(int(r.getheader("Content-Length")), 5)
            self.assertEqual(r.read(), b"\x00\x01abs")
        finally:
            c.close()
        self.assertGreaterEqual(time.monotonic() - start, 4 * 0.2)

    def test_fault_list_and_reset(self):
        self.fault("/xray/a.jpg", "slow", 1200)
        self.fault("/xray/b.jpg", "500")
        self.fault("/xray/b.jpg", "404")  # replaces the earlier one
        self.fault("/xray/c.jpg", "drip")
        status, headers, body = self.get("/__control/faults")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body), [
            {"path": "/xray/a.jpg", "kind": "slow", "ms": 1200},
            {"path": "/xray/b.jpg", "kind": "404"},
            {"path": "/xray/c.jpg", "kind": "drip", "ms": 1000},
        ])
        # A test program clears only the faults it set: the others' stay.
        self.assertEqual(self.post("/__control/reset", [("path", "/xray/a.jpg"), ("path", "/xray/c.jpg")])[0], 200)
        self.assertEqual(json.loads(self.get("/__control/faults")[2]), [{"path": "/xray/b.jpg", "kind": "404"}])
        self.assertEqual(self.post("/__control/reset", {})[0], 200)
        self.assertEqual(json.loads(self.get("/__control/faults")[2]), [])

    def test_bad_fault_requests_are_refused(self):
        for fields in [{"path": "/xray/a.jpg", "kind": "teapot"},
                       {"kind": "404"},
                       {"path": "/xray/a.jpg", "kind": "slow", "ms": "soon"},
                       {"path": "/xray/a.jpg", "kind": "drip", "ms": "soon"}]:
            with self.subTest(fields=fields):
                self.assertEqual(self.post("/__control/fault", fields)[0], 400)
        self.assertEqual(json.loads(self.get("/__control/faults")[2]), [])

    # -- server pages

    def test_daily_report_escapes_the_account(self):
        status, headers, body = self.get("/xray/dailyreport.cfm?docname=17%3Cscript%3E%22%26")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn(b"17&lt;script&gt;&quot;&amp;", body)
        self.assertNotIn(b"<script>", body)
        status, headers, body = self.get("/xray/registration.cfm")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))

    def multipart(self, field, filename, content):
        boundary = "----talmaBoundary7MA4YWxkTrZu0gW"
        body = (("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                 "Content-Type: Application/octet-string\r\n\r\n") % (boundary, field, filename)).encode()
        body += content + ("\r\n--%s--\r\n" % boundary).encode()
        return self.request("POST", "/xray/saveattachedfile.cfm", body,
                            {"Content-Type": "multipart/form-data; boundary=" + boundary})

    def test_upload_keeps_bytes_and_only_the_base_name(self):
        # Bytes that look like part delimiters must survive untouched.
        content = b"%PDF-1.4\r\n" + bytes(range(256)) * 64 + b"\r\n------talmaBoundary\r\n--\r\n%%EOF"
        cases = [
            ("3F2504E0-4F89-11D3-9A0C-0305E82C3301.pdf", "3F2504E0-4F89-11D3-9A0C-0305E82C3301.pdf"),
            ("../../escape.pdf", "escape.pdf"),
            ("C:\\Users\\x\\report.pdf", "report.pdf"),
        ]
        for sent, stored in cases:
            with self.subTest(sent=sent):
                status, _, _ = self.multipart("Userfile", sent, content)
                self.assertEqual(status, 200)
                with open(os.path.join(self.uploads, stored), "rb") as f:
                    self.assertEqual(f.read(), content)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "escape.pdf")))
        self.assertEqual(sorted(n for n in os.listdir(self.uploads) if n.endswith(".pdf")),
                         sorted(stored for _, stored in cases))
        # wrong part name or no usable name: nothing stored
        for field, name in [("Otherfile", "x.pdf"), ("Userfile", ".."), ("Userfile", "dir/")]:
            with self.subTest(field=field, name=name):
                self.assertEqual(self.multipart(field, name, b"x")[0], 400)

    def test_email_gateway_appends_one_json_line_per_post(self):
        gateway_log = os.path.join(self.uploads, "emailgateway.log")
        before = open(gateway_log).readlines() if os.path.exists(gateway_log) else []
        posts = [
            {"email": "doctor@clinic.test", "myfilename": "A.pdf"},
            {"email": "o'brien+x@clinic.test", "myfilename": "B.pdf"},
        ]
        for fields in posts:
            status, _, _ = self.post("/xray/emailgateway.cfm", fields)
            self.assertEqual(status, 404)  # nothing uploaded under these names
        with open(gateway_log) as f:
            lines = f.readlines()[len(before):]
        self.assertEqual([json.loads(line) for line in lines], posts)

    def test_wrong_methods_are_refused(self):
        for method, path in [("GET", "/xray/saveattachedfile.cfm"), ("GET", "/xray/emailgateway.cfm"),
                             ("POST", "/xray/talma.abs")]:
            with self.subTest(method=method, path=path):
                status = self.request(method, path, b"" if method == "POST" else None)[0]
                self.assertEqual(status, 405)

    # -- request log

    def test_every_request_is_logged_with_status_and_body_bytes(self):
        self.fault("/xray/dicom/P1_01.02.2024_1.jpg", "truncate")
        # Earlier tests' requests may still be on their way into the log.
        self.assertEqual(self.post("/__control/settle", {})[0], 200)
        start = len(self.log_lines())
        self.get("/xray/dailyreport.cfm?docname=17")
        self.request("HEAD", "/xray/talma.abs")
        self.get("/xray/nothing.jpg")
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET /xray/dicom/P1_01.02.2024_1.jpg HTTP/1.1\r\nHost: x\r\n\r\n")
            while s.recv(65536):
                pass
        # A request is logged only after its answer has gone out; settle waits for those lines.
        self.assertEqual(self.post("/__control/settle", {})[0], 200)
        lines = self.log_lines()[start:]
        self.assertFalse([l for l in lines if l[1].startswith("/__control/")], "control requests are not logged")
        self.assertEqual([l[:3] for l in lines], [
            ["GET", "/xray/dailyreport.cfm?docname=17", "200"],
            ["HEAD", "/xray/talma.abs", "200"],
            ["GET", "/xray/nothing.jpg", "404"],
            ["GET", "/xray/dicom/P1_01.02.2024_1.jpg", "200"],
        ])
        self.assertGreater(int(lines[0][3]), 0)
        self.assertEqual(lines[1][3], "0")
        self.assertEqual(int(lines[3][3]), len(JPEG) // 2)


MAIL_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mailpeer", "smtps_peer.py")


def make_ca(folder, name):
    """A CA and, when name is given, a loopback server certificate it signed."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=test CA", "-keyout", ca_key, "-out", ca_pem], check=True, capture_output=True)
    if not name:
        return ca_pem, None, None
    key, csr, pem, ext = (os.path.join(folder, name + s) for s in (".key", ".csr", ".pem", ".ext"))
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-keyout", key, "-out", csr], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-set_serial", "7",
                    "-days", "1", "-extfile", ext, "-out", pem], check=True, capture_output=True)
    return ca_pem, pem, key


def wait_port(port, proc):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("process ended during start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("no answer on port %d" % port)


class GatewayMailTest(unittest.TestCase):
    """The e-mail gateway mails the uploaded file through a real SMTPS peer that it verifies."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="talma-gateway-test-")
        base = cls.tmp.name
        cls.inbox = os.path.join(base, "inbox")
        cls.uploads = os.path.join(base, "uploads")
        os.makedirs(os.path.join(base, "www"))
        os.makedirs(os.path.join(base, "other"))
        ca, pem, key = make_ca(base, "peer")
        other_ca, _, _ = make_ca(os.path.join(base, "other"), None)
        env = dict(os.environ, TALMA_MAIL_USER="gw", TALMA_MAIL_PASSWORD="gw-secret")
        cls.procs = []
        mail_port = free_port()
        cls.start([sys.executable, MAIL_PEER, "--port", str(mail_port), "--inbox", cls.inbox,
                   "--cert", pem, "--key", key], mail_port, env)
        # One server trusting the peer's CA, one trusting another CA: its mail must fail.
        cls.port, cls.distrustful_port = free_port(), free_port()
        for port, trusted in ((cls.port, ca), (cls.distrustful_port, other_ca)):
            cls.start([BINARY, "--port", str(port), "--root", os.path.join(base, "www"), "--uploads", cls.uploads,
                       "--log", os.path.join(base, "log-%d" % port), "--smtp-url", "smtps://127.0.0.1:%d" % mail_port,
                       "--smtp-ca", trusted, "--mail-from", "gateway@talma.test"], port, env)

    @classmethod
    def start(cls, args, port, env):
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.procs.append(proc)
        try:
            wait_port(port, proc)
        except RuntimeError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for proc in cls.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(10)
        cls.tmp.cleanup()

    def request(self, port, path, body, content_type):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        try:
            c.request("POST", path, body=body, headers={"Content-Type": content_type})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def upload(self, name, content):
        boundary = "----gatewayBoundary"
        body = (("--%s\r\nContent-Disposition: form-data; name=\"Userfile\"; filename=\"%s\"\r\n"
                 "Content-Type: Application/octet-string\r\n\r\n") % (boundary, name)).encode()
        body += content + ("\r\n--%s--\r\n" % boundary).encode()
        status, _ = self.request(self.port, "/xray/saveattachedfile.cfm", body,
                                 "multipart/form-data; boundary=" + boundary)
        self.assertEqual(status, 200)

    def mails(self):
        return sorted(os.listdir(self.inbox)) if os.path.isdir(self.inbox) else []

    def test_the_uploaded_pdf_reaches_exactly_the_typed_address(self):
        pdf = b"%PDF-1.4\n" + bytes(range(256)) * 50 + b"\n%%EOF\n"
        for address in ["doctor@clinic.example", "jane+reports@clinic.example", "r&d=x+y@clinic.example"]:
            with self.subTest(address=address):
                name = "%s.pdf" % uuid.uuid4().hex.upper()
                self.upload(name, pdf)
                before = self.mails()
                # urlencode turns "+" into %2B and "&" into %26, as the workstation must.
                status, body = self.request(self.port, "/xray/emailgateway.cfm",
                                            urllib.parse.urlencode({"email": address, "myfilename": name}),
                                            "application/x-www-form-urlencoded")
                self.assertEqual(status, 200, body)
                new = [m for m in self.mails() if m not in before]
                self.assertEqual(len(new), 1)
                with open(os.path.join(self.inbox, new[0]), "rb") as f:
                    mail = email.message_from_bytes(f.read(), policy=email.policy.default)
                self.assertEqual(mail["X-Envelope-To"], address)
                self.assertEqual(mail["To"].addresses[0].addr_spec, address)
                attachments = list(mail.iter_attachments())
                self.assertEqual(len(attachments), 1)
                self.assertEqual(attachments[0].get_content_type(), "application/pdf")
                self.assertEqual(attachments[0].get_filename(), name)
                self.assertEqual(attachments[0].get_content(), pdf)

    def test_failures_answer_an_error_and_send_nothing(self):
        name = "%s.pdf" % uuid.uuid4().hex.upper()
        self.upload(name, b"%PDF-1.4 x")
        cases = [
            # port, fields, status
            (self.port, {"email": "a@clinic.example", "myfilename": "never-uploaded.pdf"}, 404),
            (self.port, {"email": "a@clinic.example", "myfilename": "../uploads/" + name}, 404),
            (self.port, {"email": "a@clinic.example", "myfilename": "emailgateway.log"}, 404),
            (self.port, {"email": "a@clinic.example\r\nBcc: b@x.example", "myfilename": name}, 400),
            (self.port, {"email": "a@x.example,b@y.example", "myfilename": name}, 400),
            (self.port, {"myfilename": name}, 400),
            (self.distrustful_port, {"email": "a@clinic.example", "myfilename": name}, 502),
        ]
        before = self.mails()
        for port, fields, status in cases:
            with self.subTest(fields=fields, port=port):
                got, _ = self.request(port, "/xray/emailgateway.cfm", urllib.parse.urlencode(fields),
                                      "application/x-www-form-urlencoded")
                self.assertEqual(got, status)
        self.assertEqual(self.mails(), before)


class ShutdownTest(unittest.TestCase):
    def test_stop_signal_ends_the_server_promptly_despite_idle_connections(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig), tempfile.TemporaryDirectory() as root:
                port = free_port()
                proc = subprocess.Popen([BINARY, "--port", str(port), "--root", root,
                                         "--log", os.path.join(root, "log"), "--uploads", root],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(100):
                    try:
                        idle = socket.create_connection(("127.0.0.1", port), timeout=1)
                        break
                    except OSError:
                        time.sleep(0.05)
                idle.sendall(b"GET /xray/x HTTP/1.1\r\nHost: x\r\n\r\n")
                idle.recv(4096)  # keep-alive connection now parked on the server
                proc.send_signal(sig)
                try:
                    self.assertEqual(proc.wait(timeout=3), 0)
                finally:
                    idle.close()
                    if proc.poll() is None:
                        proc.kill()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("TALMA_WEBSERVER_BIN")
    if not BINARY or not os.access(BINARY, os.X_OK):
        sys.exit("usage: test_webserver.py PATH/TO/talma-webserver")
    unittest.main(verbosity=2)
