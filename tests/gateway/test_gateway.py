#!/usr/bin/env python3
"""A scripted stand-in for the Orvel gateway, for tests.

Each server has a control folder. Before a request, a test writes "script.json" there: how to
answer (status, headers, body or a body file, token echo, a wrong length, a trickle, no answer).
"POST /v1/responses", the model turn of the Codex CLI, has its own answer: a text/event-stream
of one assistant message, "responsesText" (default "pong from the test gateway"), or with
"responsesStatus" other than 200 that status and "responsesBody" (default
{"error":{"message":"Invalid token"}}). The monitor's status report gets "reportBody" when the
script has one (a real catalog is too long for the report's answer). Every other request gets the
scripted answer above.
The server appends every request it receives to "requests.jsonl" before answering: method,
path and query, headers and body. The Authorization value is recorded only as its SHA-256, so
no file ever holds a token.

Two ways to run it:
  test_gateway.py --control DIR [--port N] [--tls CERT KEY]
      one server; prints "listening PORT" and serves until stopped.
  test_gateway.py --run [--port N] [--https] -- PROGRAM ARGS...
      starts a plain HTTP server (on port N when given) (and with --https an HTTPS one, with a test CA made now with the
      openssl command), runs the program with their addresses in its environment, stops them and
      exits with the program's exit code:
        ORVEL_TEST_GATEWAY_CONTROL  the control root (servers' folders "http" and "https")
        ORVEL_TEST_GATEWAY_HTTP     http://127.0.0.1:PORT
        ORVEL_TEST_GATEWAY_HTTPS    https://127.0.0.1:PORT   (with --https)
        ORVEL_TEST_GATEWAY_CA       the test CA's certificate (with --https)
"""

import argparse
import hashlib
import http.server
import json
import os
import select
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time


def make_handler(control):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # requests are recorded, never printed
            pass

        def do_GET(self):
            self.answer()

        def do_POST(self):
            self.answer()

        def record(self, body):
            headers = []
            for name, value in self.headers.items():
                if name.lower() == "authorization":
                    value = "sha256:" + hashlib.sha256(value.encode("latin-1")).hexdigest()
                headers.append([name, value])
            entry = {
                "method": self.command,
                "target": self.path,
                "headers": headers,
                "body": body.decode("utf-8", "replace"),
            }
            with open(os.path.join(control, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

        def script(self):
            try:
                with open(os.path.join(control, "script.json"), encoding="utf-8") as f:
                    return json.load(f)
            except FileNotFoundError:
                return {}

        def send_slowly(self, data, pause):
            for i in range(len(data)):
                self.wfile.write(data[i : i + 1])
                self.wfile.flush()
                time.sleep(pause)

        def wait_for_hangup(self, seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                ready, _, _ = select.select([self.connection], [], [], 0.1)
                if ready:
                    try:
                        if not self.connection.recv(1, 0):
                            return
                    except OSError:
                        return

        def answer_turn(self, s):
            """A model turn as the Responses API streams it: created, one message, completed."""
            status = int(s.get("responsesStatus", 200))
            if status != 200:
                payload = s.get("responsesBody", '{"error":{"message":"Invalid token"}}').encode("utf-8")
                kind = "application/json"
            else:
                text = s.get("responsesText", "pong from the test gateway")
                message = {"type": "message", "id": "msg_test_1", "role": "assistant", "status": "completed",
                           "content": [{"type": "output_text", "text": text, "annotations": []}]}
                usage = {"input_tokens": 12, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 5,
                         "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 17}
                events = [
                    ("response.created", {"response": {"id": "resp_test_1"}}),
                    ("response.output_item.done", {"output_index": 0, "item": message}),
                    ("response.completed", {"response": {"id": "resp_test_1", "usage": usage}}),
                ]
                payload = "".join("event: %s\ndata: %s\n\n" % (name, json.dumps(dict(type=name, **data)))
                                  for name, data in events).encode("utf-8")
                kind = "text/event-stream"
            head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
                status, "OK" if status == 200 else "Scripted", kind, len(payload))
            try:
                self.wfile.write(head.encode("latin-1") + payload)
                self.wfile.flush()
            except OSError:
                pass  # the client hung up first

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            self.record(body)
            s = self.script()
            self.close_connection = True
            if self.command == "POST" and self.path.split("?")[0] == "/v1/responses":
                self.answer_turn(s)
                return
            if s.get("silent"):
                self.wait_for_hangup(60)
                return
            if "reportBody" in s and self.command == "POST" and self.path == "/chat-api/connector-status":
                payload = s["reportBody"].encode("utf-8")
            elif "bodyFile" in s:
                with open(os.path.join(control, s["bodyFile"]), "rb") as f:
                    payload = f.read()
            else:
                payload = s.get("body", "").encode("utf-8")
            if s.get("echoToken"):
                auth = self.headers.get("Authorization", "")
                token = auth[len("Bearer ") :] if auth.startswith("Bearer ") else auth
                payload = payload.replace(b"{token}", token.encode("latin-1"))
            status = int(s.get("status", 200))
            head = "HTTP/1.1 %d %s\r\n" % (status, s.get("reason", "Scripted"))
            headers = s.get("headers", [])
            for name, value in headers.items() if isinstance(headers, dict) else headers:
                head += "%s: %s\r\n" % (name, value)
            if not s.get("noLength"):
                head += "Content-Length: %d\r\n" % int(s.get("length", len(payload)))
            head += "Connection: close\r\n\r\n"
            try:
                if s.get("trickleHead"):
                    self.send_slowly(head.encode("latin-1"), float(s["trickleHead"]))
                else:
                    self.wfile.write(head.encode("latin-1"))
                if s.get("trickle"):
                    self.send_slowly(payload, float(s["trickle"]))
                else:
                    self.wfile.write(payload)
                self.wfile.flush()
                if s.get("hold"):
                    self.wait_for_hangup(float(s["hold"]))
            except OSError:
                pass  # the client hung up first

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-answer is part of the tests


def start(control, port=0, tls=None):
    os.makedirs(control, exist_ok=True)
    server = Server(("127.0.0.1", port), make_handler(control))
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(tls[0], tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def make_ca(folder):
    """A test CA and a certificate for 127.0.0.1 signed by it; gives (ca, cert, key)."""
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
        "-subj", "/CN=Orvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1")
    with open(p("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
        "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext"))
    return p("ca.pem"), p("server.pem"), p("server.key")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--control")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--run", action="store_true")
    ap.add_argument("--https", action="store_true")
    ap.add_argument("command", nargs="*")
    a = ap.parse_args()

    if not a.run:
        server = start(a.control, a.port, a.tls)
        print("listening %d" % server.server_address[1], flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            return 0

    root = tempfile.mkdtemp(prefix="orvel-gateway-")
    try:
        env = dict(os.environ)
        env["ORVEL_TEST_GATEWAY_CONTROL"] = root
        plain = start(os.path.join(root, "http"), a.port)
        env["ORVEL_TEST_GATEWAY_HTTP"] = "http://127.0.0.1:%d" % plain.server_address[1]
        if a.https:
            ca, cert, key = make_ca(os.path.join(root, "tls"))
            secure = start(os.path.join(root, "https"), tls=(cert, key))
            env["ORVEL_TEST_GATEWAY_HTTPS"] = "https://127.0.0.1:%d" % secure.server_address[1]
            env["ORVEL_TEST_GATEWAY_CA"] = ca
        return subprocess.run(a.command, env=env).returncode
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
