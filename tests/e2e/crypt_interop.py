"""vorlask-cli's keys and tokens against Python's cryptography Fernet, both ways,
and the tool's behaviour on failures and usage errors.

Usage: /usr/bin/python3 crypt_interop.py PATH/TO/vorlask-cli
"""

import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from cryptography.fernet import Fernet

CLI = ""

TEXTS = {
    "empty": b"",
    "word": b"hello",
    "one_block": b"0123456789abcdef",
    "line_breaks": b"first line\nsecond line\r\n",
    "no_final_break": b"ends without a line break",
    "every_ascii_byte": bytes(range(128)),
    "long": b"x" * 10000 + b"\n",
}


def run(*args, stdin=b""):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, timeout=30)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def new_key_file(self, name="k.key"):
        result = run("key", "new", self.path(name))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)


class Interop(CliTest):
    def test_key_file_is_one_key_for_owner_only(self):
        key = self.new_key_file()
        self.assertEqual(len(key), 44)
        self.assertTrue(key.endswith(b"="))
        Fernet(key)  # accepted as a key
        mode = stat.S_IMODE(os.stat(self.path("k.key")).st_mode)
        self.assertEqual(mode, 0o600)

    def test_our_tokens_decrypt_in_python(self):
        key = self.new_key_file()
        for name, text in TEXTS.items():
            with self.subTest(name):
                result = run("encrypt", "--key-file", self.path("k.key"), stdin=text)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                token = result.stdout
                self.assertTrue(token.endswith(b"\n"))
                self.assertEqual(token.count(b"\n"), 1)
                self.assertEqual(Fernet(key).decrypt(token.strip()), text)

    def test_python_tokens_decrypt_here(self):
        key = self.new_key_file()
        for name, text in TEXTS.items():
            with self.subTest(name):
                token = Fernet(key).encrypt(text)
                result = run("decrypt", "--key-file", self.path("k.key"), stdin=token + b"\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, text)

    def test_python_key_works_here(self):
        key = Fernet.generate_key()
        key_file = self.write("py.key", key)
        result = run("encrypt", "--key-file", key_file, stdin=b"from us")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(Fernet(key).decrypt(result.stdout.strip()), b"from us")

    def test_printed_key_works_in_python(self):
        result = run("key", "new")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(result.stdout), 45)
        key = result.stdout.rstrip(b"\n")
        token = Fernet(key).encrypt(b"to us")
        result = run("decrypt", "--key-file", self.write("printed.key", key), stdin=token)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"to us")

    def test_space_around_token_is_ignored(self):
        key = self.new_key_file()
        token = Fernet(key).encrypt(b"spaced")
        result = run("decrypt", "--key-file", self.path("k.key"), stdin=b" \t\r\n" + token + b"\r\n\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"spaced")

    def test_trace_goes_to_stderr_without_key_or_text(self):
        key = self.new_key_file()
        encrypted = run("encrypt", "--key-file", self.path("k.key"), "--trace", stdin=b"secret words")
        self.assertEqual(encrypted.returncode, 0, encrypted.stderr)
        token = encrypted.stdout.strip()
        self.assertEqual(Fernet(key).decrypt(token), b"secret words")
        self.assertIn(b"Key-Name:" + self.path("k.key").encode(), encrypted.stderr)
        self.assertIn(token, encrypted.stderr)
        decrypted = run("--trace", "decrypt", "--key-file", self.path("k.key"), stdin=token)
        self.assertEqual(decrypted.returncode, 0, decrypted.stderr)
        self.assertEqual(decrypted.stdout, b"secret words")
        self.assertIn(b"Key-Name:" + self.path("k.key").encode(), decrypted.stderr)
        for trace in (encrypted.stderr, decrypted.stderr):
            self.assertNotIn(key, trace)
            self.assertNotIn(b"secret words", trace)

    def test_new_key_trace_hides_the_key(self):
        result = run("--trace", "key", "new", self.path("t.key"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("t.key"), "rb") as f:
            key = f.read()
        self.assertIn(b"Generating encryption key..", result.stderr)
        self.assertIn(self.path("t.key").encode(), result.stderr)
        self.assertNotIn(key, result.stderr)


class KeyFiles(CliTest):
    def test_key_followed_by_one_line_break_is_the_key(self):
        key = Fernet.generate_key()
        for name, content in {"no_break": key, "unix_break": key + b"\n",
                              "windows_break": key + b"\r\n"}.items():
            with self.subTest(name):
                result = run("encrypt", "--key-file", self.write(name, content), stdin=b"t")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(Fernet(key).decrypt(result.stdout.strip()), b"t")
        for name, content in {"two_breaks": key + b"\n\n", "space_then_break": key + b" \n",
                              "break_first": b"\n" + key, "lone_return": key + b"\r"}.items():
            with self.subTest(name):
                result = run("encrypt", "--key-file", self.write(name, content), stdin=b"t")
                self.assertEqual(result.returncode, 1, result.stderr)

    def test_printed_key_redirected_to_a_file_works(self):
        printed = subprocess.run(f"'{CLI}' key new > '{self.path('k')}'", shell=True, timeout=30)
        self.assertEqual(printed.returncode, 0)
        token = run("encrypt", "--key-file", self.path("k"), stdin=b"redirected")
        self.assertEqual(token.returncode, 0, token.stderr)
        text = run("decrypt", "--key-file", self.path("k"), stdin=token.stdout)
        self.assertEqual(text.stdout, b"redirected")

    def test_dash_prints_the_key(self):
        result = subprocess.run([CLI, "key", "new", "-"], cwd=self.dir.name, capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        Fernet(result.stdout.rstrip(b"\n"))
        self.assertEqual(os.listdir(self.dir.name), [], "a file was made")

    def test_interrupted_write_leaves_nothing(self):
        # The key file is flushed to disk (fsync) before it gets its name:
        # strace holds the tool there for a while, and the signal comes then.
        fsync = {"x86_64": 74, "aarch64": 82}.get(os.uname().machine)
        if fsync is None:
            self.skipTest("fsync's system call number is not known here")
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal_number.name):
                folder = tempfile.mkdtemp(dir=self.dir.name)
                traced = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                     "-e", "inject=fsync:delay_enter=3000000",
                     CLI, "key", "new", os.path.join(folder, "k")],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    preexec_fn=default_interrupts)
                tool = wait_for_syscall(traced.pid, fsync)
                os.kill(tool, signal_number)
                _, err = traced.communicate(timeout=30)
                self.assertEqual(traced.returncode, -signal_number, err)
                self.assertEqual(os.listdir(folder), [], "the interrupted write left a file")


def default_interrupts():
    """Gives SIGINT and SIGTERM their default actions, whatever this process
    inherited: a command started in the background ignores SIGINT."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def wait_for_syscall(tracer, number):
    """The process that `tracer` started, once it is inside the system call
    `number`."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{tracer}/task/{tracer}/children") as f:
                children = f.read().split()
            if children:
                with open(f"/proc/{children[0]}/syscall") as f:
                    if f.read().split()[0] == str(number):
                        return int(children[0])
        except (OSError, IndexError):
            pass  # not started yet, or between system calls
        time.sleep(0.01)
    raise AssertionError(f"the traced tool never made system call {number}")


class Failures(CliTest):
    def expect_failure(self, args, stdin=b"", mentions=b"", key=b""):
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith(b"vorlask-cli: "), lines[0])
        self.assertNotIn(b"::", lines[0], "the line names a function inside the program")
        self.assertIn(mentions, lines[0])
        if key:
            self.assertNotIn(key, result.stderr)

    def test_failures(self):
        key = self.new_key_file()
        other = Fernet.generate_key()
        token = Fernet(key).encrypt(b"text")
        tampered = token[:-6] + (b"A" if token[-6:-5] != b"A" else b"B") + token[-5:]
        key_file = self.path("k.key")
        bad_key_file = self.write("bad.key", key + b"\n\n")
        missing = self.path("missing.key")
        cases = {
            "new_key_over_existing_file": (["key", "new", key_file], b"", key_file.encode()),
            "new_key_in_missing_folder": (
                ["key", "new", self.path("no/k.key")], b"", self.path("no/k.key").encode()),
            "encrypt_missing_key_file": (["encrypt", "--key-file", missing], b"t", missing.encode()),
            "decrypt_missing_key_file": (["decrypt", "--key-file", missing], token, missing.encode()),
            "encrypt_non_ascii": (["encrypt", "--key-file", key_file], "café".encode(), b"ASCII"),
            "encrypt_key_with_line_break": (["encrypt", "--key-file", bad_key_file], b"t", b"key"),
            "decrypt_garbage": (["decrypt", "--key-file", key_file], b"not a token", b"invalid token"),
            "decrypt_empty_input": (["decrypt", "--key-file", key_file], b"", b"invalid token"),
            "decrypt_tampered": (["decrypt", "--key-file", key_file], tampered, b"invalid token"),
            "decrypt_other_key": (
                ["decrypt", "--key-file", key_file], Fernet(other).encrypt(b"t"), b"invalid token"),
        }
        for name, (args, stdin, mentions) in cases.items():
            with self.subTest(name):
                self.expect_failure(args, stdin, mentions, key)
        with open(key_file, "rb") as f:
            self.assertEqual(f.read(), key, "an existing key file was changed")

    def test_usage_errors(self):
        key_file = self.write("k.key", Fernet.generate_key())
        cases = {
            "encrypt_without_key_file": ["encrypt"],
            "decrypt_without_key_file": ["decrypt"],
            "key_file_without_value": ["encrypt", "--key-file"],
            "text_as_argument": ["encrypt", "--key-file", key_file, "secret text"],
            "key_without_new": ["key"],
            "unknown_key_verb": ["key", "old"],
            "two_files": ["key", "new", self.path("a"), self.path("b")],
        }
        for name, args in cases.items():
            with self.subTest(name):
                result = run(*args, stdin=b"text")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertNotEqual(result.stderr, b"")
        self.assertFalse(os.path.exists(self.path("a")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = sys.argv.pop(1)
    unittest.main()
