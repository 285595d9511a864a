#!/usr/bin/python3
"""vorlask-cli.exe's keys and tokens against Python's cryptography Fernet on
the host, both ways, under Wine.

Usage: WINE=command crypt_interop.py VORLASK-CLI.EXE

Files are named relative to a scratch working folder, which Wine reaches
through its drive Z:.
"""

import os
import subprocess
import sys
import tempfile
import unittest

from cryptography.fernet import Fernet

CLI = ""
WINE = os.environ.get("WINE", "wine")

TEXTS = {
    "empty": b"",
    "word": b"hello",
    "one_block": b"0123456789abcdef",
    "every_ascii_byte": bytes(range(128)),
    "long": b"x" * 10000 + b"\n",
}


class Interop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_cli(self, *args, stdin=b""):
        return subprocess.run([WINE, CLI, *args], input=stdin, capture_output=True,
                              cwd=self.dir.name, timeout=60)

    def read(self, name):
        with open(os.path.join(self.dir.name, name), "rb") as f:
            return f.read()

    def test_our_key_and_tokens_work_in_python(self):
        made = self.run_cli("key", "new", "k.key")
        self.assertEqual((made.returncode, made.stdout), (0, b""), made.stderr)
        key = self.read("k.key")
        self.assertEqual(len(key), 44)
        for name, text in TEXTS.items():
            with self.subTest(name):
                result = self.run_cli("encrypt", "--key-file", "k.key", stdin=text)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(Fernet(key).decrypt(result.stdout.strip()), text)
        again = self.run_cli("key", "new", "k.key")
        self.assertEqual(again.returncode, 1, again.stderr)
        self.assertEqual(self.read("k.key"), key, "an existing key file was changed")

    def test_python_key_and_tokens_work_here(self):
        key = Fernet.generate_key()
        with open(os.path.join(self.dir.name, "py.key"), "wb") as f:
            f.write(key)
        for name, text in TEXTS.items():
            with self.subTest(name):
                result = self.run_cli("decrypt", "--key-file", "py.key",
                                      stdin=Fernet(key).encrypt(text) + b"\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, text)
        token = Fernet(key).encrypt(b"text")
        tampered = token[:-6] + (b"A" if token[-6:-5] != b"A" else b"B") + token[-5:]
        result = self.run_cli("decrypt", "--key-file", "py.key", stdin=tampered)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"invalid token", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
