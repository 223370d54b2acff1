#!/usr/bin/python3
"""A local HTTP and HTTPS server for the online tests and benchmarks.

Listens on 127.0.0.1 only, on three free ports: plain HTTP, HTTPS with a
certificate for 127.0.0.1/localhost, and HTTPS with a certificate for another
name. The certificates are made at start with the openssl tool into the
given folder: good.pem (trust it to reach the HTTPS port) and wrong.pem (a
certificate of the wrong name; trusting only it makes the good one
untrusted); ca.pem holds both.

Prints one line "ports <http> <https> <https-wrong-name>" when ready and runs
until its standard input closes.

Paths:
  /<file>                 a file of the --root folder (GET or POST); when the
                          folder also holds <file>.stall, the request is read
                          and never answered
  /status/<code>          that status with a short body
  /cut/<announced>/<sent> status 200 announcing a length, then fewer bytes
  /stall, /stall/<any>    reads the request and never answers
  /stall-body             status 200, 10 of 1000 bytes, then nothing
  /endless                status 200 without a length, bytes without end
  /drip                   status 200, 100 bytes every 5 ms
  /redirect?to=<url>      302 to the URL
  /echo                   JSON: method, path, headers, body (hex)
  /bytes/<n>              n bytes of a fixed pattern
  /kcsclib/kzrserv.php    the cloud endpoint (POST): unscrambles the first
                          "file[]" part, keeps it as kzrserv/req-<n>.bin under
                          the root and answers login, logout and ping from
                          kzrserv.json under the root:
                            {"accounts": {"<account>": "<password md5>"},
                             "userid": "U1", "code": "C1",
                             "words": ["maintenance", ...],  # refuse with these
                             "login": "<raw reply>",         # answer this instead
                             "status": 200, "ping": "ping-ok",
                             "stall": ["logout", ...]}  # read, never answered
"""
import argparse
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = bytes(range(256)) * 256  # 64 KiB
MODULUS = 1000000000


class Random:
    """The program's subtractive random generator, for unscrambling."""

    def __init__(self, seed):
        if seed >= 1 << 31:
            seed -= 1 << 32
        s = 0 if seed < 0 else min(seed, MODULUS)
        t = [0] * 56
        t[55] = s
        j, k = s, 1
        for i in range(1, 55):
            ii = (21 * i) % 55
            t[ii] = k
            k = j - k
            if k < 0:
                k += MODULUS
            j = t[ii]
        self.t = t
        for _ in range(3):
            self.refill()
        self.index = 55

    def refill(self):
        t = self.t
        for i in range(1, 25):
            v = t[i] - t[i + 31]
            t[i] = v + MODULUS if v < 0 else v
        for i in range(25, 56):
            v = t[i] - t[i - 24]
            t[i] = v + MODULUS if v < 0 else v

    def next(self):
        self.index += 1
        if self.index > 55:
            self.refill()
            self.index = 1
        return self.t[self.index]


def unscramble(data):
    if len(data) < 4:
        return b""
    r = Random(int.from_bytes(data[:4], "little"))
    return bytes(b ^ (r.next() & 0xFF) for b in data[4:])


def first_file_part(body):
    marker = b'name="file[]"'
    at = body.find(marker)
    if at < 0:
        return None
    start = body.find(b"\r\n\r\n", at)
    if start < 0:
        return None
    start += 4
    end = body.find(b"\r\n--xXxYYyZZZcccTtT", start)
    return body[start:end if end >= 0 else len(body)]


def xml_value(text, name):
    open_tag, close_tag = "<%s>" % name, "</%s>" % name
    a = text.find(open_tag)
    b = text.find(close_tag, a + 1)
    if a < 0 or b < 0:
        return None
    return text[a + len(open_tag):b]


def unescape(text):
    for entity, char in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&amp;", "&")):
        text = text.replace(entity, char)
    return text


def make_certificate(folder, name, san):
    key = os.path.join(folder, name + ".key")
    pem = os.path.join(folder, name + ".pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san,
         "-keyout", key, "-out", pem],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return pem, key


class Handler(BaseHTTPRequestHandler):
    root = "."
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def send_bytes(self, status, data, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        self.route(self.read_body())

    def route(self, body):
        url = urllib.parse.urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        try:
            if parts[:1] == ["status"] and len(parts) == 2:
                self.send_bytes(int(parts[1]), b"status %s\n" % parts[1].encode())
            elif parts[:1] == ["cut"] and len(parts) == 3:
                self.send_response(200)
                self.send_header("Content-Length", parts[1])
                self.end_headers()
                self.wfile.write(PATTERN[: int(parts[2])])
                self.wfile.flush()
                self.close_connection = True
            elif parts[:1] == ["stall"]:
                time.sleep(60)
            elif parts == ["stall-body"]:
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(PATTERN[:10])
                self.wfile.flush()
                time.sleep(60)
            elif parts == ["endless"]:
                self.send_response(200)
                self.end_headers()
                while True:
                    self.wfile.write(PATTERN)
            elif parts == ["drip"]:
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                while True:
                    self.wfile.write(PATTERN[:100])
                    self.wfile.flush()
                    time.sleep(0.005)
            elif parts == ["redirect"]:
                target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts == ["echo"]:
                reply = {
                    "method": self.command,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body.hex(),
                }
                self.send_bytes(200, json.dumps(reply).encode(), "application/json")
            elif parts == ["kcsclib", "kzrserv.php"]:
                self.cloud(body)
            elif parts[:1] == ["bytes"] and len(parts) == 2:
                self.send_bytes_pattern(int(parts[1]))
            else:
                path = os.path.realpath(os.path.join(self.root, *parts))
                root = os.path.realpath(self.root)
                if path.startswith(root + os.sep) and os.path.isfile(path + ".stall"):
                    time.sleep(60)
                elif path.startswith(root + os.sep) and os.path.isfile(path):
                    with open(path, "rb") as f:
                        self.send_bytes(200, f.read())
                else:
                    self.send_bytes(404, b"not found\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def cloud(self, body):
        config = {}
        path = os.path.join(self.root, "kzrserv.json")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                config = json.load(f)
        command = unscramble(first_file_part(body) or b"")
        folder = os.path.join(self.root, "kzrserv")
        with Handler.lock:
            os.makedirs(folder, exist_ok=True)
            n = len(os.listdir(folder))
            with open(os.path.join(folder, "req-%03d.bin" % n), "wb") as f:
                f.write(command)
        text = command.decode("utf-8", "replace")
        kind = xml_value(text, "kzrcommand")
        if kind in config.get("stall", []):
            time.sleep(60)
            return
        status = int(config.get("status", 200))
        if kind == "login":
            if "login" in config:
                reply = config["login"]
            elif config.get("words"):
                reply = "login-ng " + " ".join(config["words"])
            else:
                account = unescape(xml_value(text, "account") or "")
                password = xml_value(text, "password") or ""
                if config.get("accounts", {}).get(account) == password:
                    reply = "login-ok usrq:%s: codq:%s: crtm:1: litm:2: cntm:3:" % (
                        config.get("userid", "U1"), config.get("code", "C1"))
                else:
                    reply = "login-ng"
        elif kind == "logout":
            reply = "logout-ok"
        elif kind == "ping":
            reply = config.get("ping", "ping-ok")
        else:
            reply = "unknown"
        self.send_bytes(status, reply.encode("utf-8"), "text/plain")

    def send_bytes_pattern(self, count):
        self.send_response(200)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        view = memoryview(PATTERN)
        while count > 0:
            n = min(count, len(PATTERN))
            self.wfile.write(view[:n])
            count -= n


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256

    def handle_error(self, request, client_address):
        pass


def serve(context):
    server = Server(("127.0.0.1", 0), Handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls_context(pem, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(pem, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--certs", required=True)
    args = parser.parse_args()
    Handler.root = args.root
    os.makedirs(args.certs, exist_ok=True)
    good = make_certificate(args.certs, "good", "IP:127.0.0.1,DNS:localhost")
    wrong = make_certificate(args.certs, "wrong", "DNS:wrong.invalid")
    with open(os.path.join(args.certs, "ca.pem"), "wb") as out:
        for pem in (good[0], wrong[0]):
            with open(pem, "rb") as f:
                out.write(f.read())
    ports = [serve(None), serve(tls_context(*good)), serve(tls_context(*wrong))]
    print("ports %d %d %d" % tuple(ports), flush=True)
    sys.stdin.read()  # until the test closes our input
    os._exit(0)


if __name__ == "__main__":
    main()
