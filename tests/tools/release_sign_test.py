#!/usr/bin/env python3
"""tools/release-sign, offline, on the real Windows program (ORVEL_TEST_EXE).

A throwaway CA issues a code-signing certificate and a time-stamping certificate; a loopback RFC 3161
server of this test answers with `openssl ts -reply`. The signed program must verify against that CA
(and fail against another), carry the time stamp, fail verification after a one-byte change, and give
back the unsigned program byte for byte when the signature is removed.
"""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN = os.path.join(ROOT, "tools", "release-sign")
EXE = os.environ.get("ORVEL_TEST_EXE", "")
PASSWORD = "pw-Ünïcode and spaces"

TSA_CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = {dir}
serial = {dir}/tsaserial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
ess_cert_id_chain = no
"""


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def openssl(*args, cwd):
    result = run("openssl", *args, cwd=cwd)
    if result.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], result.stderr))


def make_ca(folder, name, subject):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
            "-days", "30", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=folder)


def issue(folder, ca, name, subject, usage):
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-utf8", "-subj", subject, cwd=folder)
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=critical,%s\n" % usage)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
            "-days", "20", "-extfile", name + ".ext", "-out", name + ".pem", cwd=folder)


class Timestamper(http.server.BaseHTTPRequestHandler):
    """POST a TimeStampReq, get a TimeStampResp made by openssl ts."""
    folder = ""
    requests = 0

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Timestamper.requests += 1
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            with open(os.path.join(work, "query"), "wb") as f:
                f.write(query)
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", "tsa.cnf", "-section", "tsa_config",
                 "-queryfile", os.path.join(work, "query"), "-signer", "tsa.pem", "-inkey", "tsa.key",
                 "-chain", "tsaca.pem", "-out", os.path.join(work, "reply")],
                cwd=self.folder, capture_output=True)
            if result.returncode != 0:
                self.send_error(500, "openssl ts failed")
                return
            with open(os.path.join(work, "reply"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


@unittest.skipUnless(EXE and os.path.isfile(EXE), "ORVEL_TEST_EXE names no program")
class ReleaseSignTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="release-sign-")
        d = cls.dir
        make_ca(d, "ca", "/O=Throwaway Test CA/CN=Throwaway Test Root")
        issue(d, "ca", "leaf", "/C=CN/O=测试发布者 Test Publisher Ltd/CN=Test Publisher Code Signing", "codeSigning")
        make_ca(d, "tsaca", "/O=Throwaway TSA CA/CN=Throwaway TSA Root")
        issue(d, "tsaca", "tsa", "/O=Throwaway TSA/CN=Throwaway Time Stamping", "timeStamping")
        make_ca(d, "otherca", "/O=Someone Else/CN=Unrelated Root")
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "leaf.key", "-in", "leaf.pem", "-certfile",
                        "ca.pem", "-passout", "env:P12_PASSWORD", "-out", "leaf.p12"],
                       cwd=d, check=True, capture_output=True, env=dict(os.environ, P12_PASSWORD=PASSWORD))
        with open(os.path.join(d, "chain.pem"), "w") as f:
            for name in ("leaf.pem", "ca.pem"):
                with open(os.path.join(d, name)) as part:
                    f.write(part.read())
        with open(os.path.join(d, "tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG.format(dir=d))
        with open(os.path.join(d, "tsaserial"), "w") as f:
            f.write("01\n")
        Timestamper.folder = d
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Timestamper)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.tsa_url = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.unsigned = os.path.join(d, "orvel-connect.exe")
        shutil.copyfile(EXE, cls.unsigned)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def settings(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVEL_SIGN_") and "proxy" not in k.lower()}
        env.update(ORVEL_SIGN_TIMESTAMP_URL=self.tsa_url, ORVEL_SIGN_CAFILE=self.path("ca.pem"),
                   ORVEL_SIGN_TSA_CAFILE=self.path("tsaca.pem"))
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    def pkcs12(self, **extra):
        return self.settings(**dict(dict(ORVEL_SIGN_PKCS12=self.path("leaf.p12"), ORVEL_SIGN_PASSWORD=PASSWORD), **extra))

    def pem(self, **extra):
        return self.settings(**dict(dict(ORVEL_SIGN_KEY=self.path("leaf.key"), ORVEL_SIGN_CERTS=self.path("chain.pem")),
                                    **extra))

    def sign(self, env, out):
        return run(SIGN, "sign", self.unsigned, out, env=env)

    def verify(self, signed, cafile):
        return run("osslsigncode", "verify", "-CAfile", cafile, "-TSA-CAfile", self.path("tsaca.pem"), "-in", signed)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_both_certificate_forms_sign_verify_and_strip_back_to_the_unsigned_bytes(self):
        for form, env in (("pkcs12", self.pkcs12()), ("key and chain", self.pem())):
            with self.subTest(form=form):
                signed = self.path("signed-%s.exe" % form.replace(" ", "-"))
                before = Timestamper.requests
                result = self.sign(env, signed)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertGreater(Timestamper.requests, before, "no time stamp was asked for")
                self.assertNotEqual(self.read(os.path.basename(signed)), self.read("orvel-connect.exe"))

                verified = self.verify(signed, self.path("ca.pem"))
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Throwaway Time Stamping", verified.stdout, "no time stamp in the signature")
                self.assertIn("sha256", verified.stdout.lower())
                self.assertNotEqual(self.verify(signed, self.path("otherca.pem")).returncode, 0,
                                    "verified against a CA that never issued the certificate")

                stripped = self.path("stripped.exe")
                removed = run("osslsigncode", "remove-signature", "-in", signed, "-out", stripped)
                self.assertEqual(removed.returncode, 0, removed.stderr)
                self.assertTrue(self.read("stripped.exe") == self.read("orvel-connect.exe"),
                                "remove-signature does not give back the unsigned program")
                os.remove(stripped)

    def test_a_one_byte_change_anywhere_fails_verification(self):
        signed = self.path("signed.exe")
        result = self.sign(self.pkcs12(), signed)
        self.assertEqual(result.returncode, 0, result.stderr)
        original = self.read("signed.exe")
        size = os.path.getsize(self.unsigned)
        # In the headers past the checksum, in the code, at the end of the signed bytes, in the signature.
        for where in (0x200, size // 2, size - 1, size + 100):
            with self.subTest(offset=where):
                damaged = bytearray(original)
                damaged[where] ^= 0x01
                with open(self.path("damaged.exe"), "wb") as f:
                    f.write(damaged)
                verified = self.verify(self.path("damaged.exe"), self.path("ca.pem"))
                self.assertNotEqual(verified.returncode, 0, "a changed byte at %d still verifies" % where)

    def test_settings_that_cannot_sign_stop_with_one_line_and_write_nothing(self):
        cases = [
            ("wrong password", self.pkcs12(ORVEL_SIGN_PASSWORD="not the password"), "ORVEL_SIGN_PKCS12"),
            ("no time-stamp server", self.pkcs12(ORVEL_SIGN_TIMESTAMP_URL=None), "ORVEL_SIGN_TIMESTAMP_URL is not set"),
            ("key without chain", self.settings(ORVEL_SIGN_KEY=self.path("leaf.key")), "go together"),
            ("both forms", self.pem(ORVEL_SIGN_PKCS12=self.path("leaf.p12")), "not both"),
            ("missing file", self.pkcs12(ORVEL_SIGN_PKCS12=self.path("absent.p12")), "cannot read"),
            ("untrusted root", self.pkcs12(ORVEL_SIGN_CAFILE=self.path("otherca.pem")), "does not verify"),
            ("time-stamp server down", self.pkcs12(ORVEL_SIGN_TIMESTAMP_URL="http://127.0.0.1:9/"), "could not sign"),
        ]
        for name, env, expected in cases:
            with self.subTest(case=name):
                out = self.path("refused.exe")
                result = self.sign(env, out)
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertNotIn(PASSWORD, result.stderr + result.stdout)
                self.assertFalse(os.path.exists(out), "a program that failed its checks was left behind")

    def test_the_password_never_reaches_a_command_line(self):
        # osslsigncode is replaced by a recorder of its arguments for this one run.
        shim = self.path("shim")
        os.makedirs(shim, exist_ok=True)
        with open(os.path.join(shim, "osslsigncode"), "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" >> "' + self.path("args") + '"\nexit 1\n')
        os.chmod(os.path.join(shim, "osslsigncode"), 0o755)
        env = self.pkcs12()
        env["PATH"] = shim + os.pathsep + env["PATH"]
        self.sign(env, self.path("never.exe"))
        with open(self.path("args")) as f:
            args = f.read()
        self.assertIn("-readpass", args)
        self.assertNotIn(PASSWORD, args)

    def test_check_names_the_certificate_organisation(self):
        for form, env in (("pkcs12", self.pkcs12()), ("key and chain", self.pem())):
            with self.subTest(form=form):
                result = run(SIGN, "check", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "测试发布者 Test Publisher Ltd\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
