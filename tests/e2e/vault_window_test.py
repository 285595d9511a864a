#!/usr/bin/python3
"""End-to-end tests of the vault window, driven as a user would drive it.

Usage: vault_window_test.py VORLASK VORLASK_CLI KEYS_ICO [unittest options]
       vault_window_test.py --screenshot OUT.png VORLASK KEYS_ICO

VORLASK is the test build of the window (vorlask-short-timeouts): it clears a
copied secret from the clipboard after CLIPBOARD_LIFETIME and locks an idle
vault after IDLE_LOCK. The private X server, the accessibility bus and the
way of reading the window come from window_test.py. Each test has a data
folder of its own (XDG_DATA_HOME), where the vault lives.
"""

import collections
import csv
import datetime
import os
import stat
import subprocess
import sys
import tempfile
import shutil
import time
import unittest

import window_test as harness
from window_test import wait_for

VORLASK_CLI = ""

CLIPBOARD_LIFETIME = 3.0  # seconds, in the test build
IDLE_LOCK = 10.0

VAULT_TITLE = "Password Storage & Management - Vorlask v0.7"
FAILED_TITLE = "Password Storage & Management"  # the vault window's failure boxes
MASTER = "correct horse battery"
NO_RECOVERY = "can't be recovered"
INTERACTIVE = {"push button", "check box", "text", "password text", "table", "entry"}


def nodes(node, showing_only=True):
    """Every accessible object under `node`, itself included."""
    if showing_only and not node.get("showing", True):
        return
    yield node
    for child in node["children"]:
        yield from nodes(child, showing_only)


def find(window, role, name):
    """The showing object of `role` named `name` in `window`, or None."""
    return next((n for n in nodes(window) if n["role"] == role and n["name"] == name), None)


def texts(window, role):
    return [n["name"] for n in nodes(window) if n["role"] == role]


def table_rows(window, name="Entries"):
    """The showing rows of a three-column table: of the entry table [(title,
    user name, URL)], of the editor's "Earlier versions" [(number, time,
    what differs)]."""
    table = next(n for n in nodes(window) if n["role"] == "table" and n["name"] == name)
    cells = [n["name"] for n in table["children"] if n["role"] == "table cell"]
    return [tuple(cells[i:i + 3]) for i in range(0, len(cells), 3)]


OTP_SECRET = "JBSWY3DPEHPK3PXP"


def parse_code_line(line):
    """(code, seconds left) of the line that shows a one-time code."""
    _, _, rest = line.partition("\": ")
    code, _, left = rest.partition(" (")
    return code, int(left.split(" s left")[0])


def oathtool_codes(secret):
    """The codes oathtool makes for `secret` for the periods around now, so that
    a code read at a period's turn still counts."""
    now = int(time.time())
    return {subprocess.run(["oathtool", "--totp", "-b", "--now", f"@{t}", secret],
                           capture_output=True, text=True, check=True).stdout.strip()
            for t in (now - 30, now, now + 30)}


def history_rows(window):
    """The rows of the editor's earlier versions, or None when they don't show."""
    if find(window, "table", "Earlier versions") is None:
        return None
    return table_rows(window, "Earlier versions")


def trash_rows(window):
    """The rows of the trash [(title, user name, when removed)], or None when it
    doesn't show."""
    if find(window, "table", "Trash") is None:
        return None
    return table_rows(window, "Trash")


class VaultWindow:
    """The vault window of a running vorlask."""

    def __init__(self, program):
        self.program = program
        self.desktop = program.desktop
        program.desktop.click(program.button(harness.STORAGE))
        self.wid = wait_for("the vault window", self._find)

    def _find(self):
        windows = self.desktop.windows(self.program.pid) or {}
        return next((w for w, t in windows.items() if t == VAULT_TITLE), None)

    def tree(self, ready=lambda window: True):
        return self.program.accessible_window("frame", VAULT_TITLE, ready)

    def page(self, button):
        """Waits until the form with the button `button` shows; returns the tree."""
        return self.tree(lambda window: find(window, "push button", button) is not None)

    def message(self, holding):
        """Waits for a showing label holding `holding`; returns its text."""
        window = self.tree(lambda w: any(holding in t for t in texts(w, "label")))
        return next(t for t in texts(window, "label") if holding in t)

    def keys(self, *keys):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.wid)])
        self.desktop.run(["xdotool", "key", "--delay", "30", *keys])

    def type(self, text):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.wid)])
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def click(self, role, name):
        self.desktop.click(wait_for(f"the {role} {name!r}",
                                    lambda: (find(self.tree(), role, name) or {}).get("box")))

    def fill(self, role, name, text):
        self.click(role, name)
        self.keys("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    def create(self, first, second):
        self.page("Create")
        self.fill("password text", "Master password", first)
        self.fill("password text", "Repeat it", second)
        self.keys("Return")

    def unlock(self, password):
        self.page("Unlock")
        self.fill("password text", "Master password", password)
        self.keys("Return")

    def add(self, title, username="", password=None, url="", notes="", otp=""):
        """Adds an entry through the editor; Generate fills in the password when
        `password` is None. Returns the password saved."""
        self.page("Add")
        self.keys("ctrl+n")
        self.page("Save")
        self.fill("text", "Title", title)
        self.fill("text", "User name", username)
        if password is None:
            self.click("push button", "Generate")
        else:
            self.fill("password text", "Password", password)
        self.click("check box", "Show password")
        shown = self.tree(lambda w: (find(w, "text", "Password") or {}).get("text"))
        password = find(shown, "text", "Password")["text"]
        self.fill("text", "URL", url)
        if otp:
            self.fill("text", "One-time code", otp)  # shown: Show is on
        if notes:
            self.click("text", "Notes")
            self.type(notes)
        self.keys("ctrl+s")
        self.tree(lambda w: any(row[0] == title for row in table_rows(w))
                  if find(w, "push button", "Add") else False)
        return password

    def type_username(self, username):
        """Opens the selected entry in the editor and types `username` as its
        user name, not saved."""
        self.keys("ctrl+e")
        self.page("Save")
        self.fill("text", "User name", username)

    def rows(self, ready=lambda rows: True):
        window = self.tree(lambda w: find(w, "push button", "Add") is not None and
                           ready(table_rows(w)))
        return table_rows(window)

    def trash(self, ready=lambda rows: True):
        """Waits until the trash shows rows that are `ready`; returns the tree."""
        return self.tree(lambda w: (rows := trash_rows(w)) is not None and ready(rows))

    def answer(self, title, key):
        """Answers the box titled `title` with `key`; returns the box's text."""
        box, text = self.program.box(title)
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
        self.desktop.run(["xdotool", "key", key])
        return text


class VaultWindowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorlask-vault-e2e-")
        cls.desktop = harness.Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="data-", dir=self.root)
        self.desktop.env["XDG_DATA_HOME"] = self.data
        self.vault_file = os.path.join(self.data, "vorlask", "vault.json")

    def start(self):
        program = harness.Vorlask(self.desktop)
        self.addCleanup(program.close)
        return program

    def clipboard(self, target=None):
        """The clipboard's text, or None when nothing holds the clipboard."""
        argv = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
        status, out = self.desktop.run(argv, check=False)
        return out if status == 0 else None

    def copy_elsewhere(self, text):
        """Puts `text` on the clipboard from another program, as a user would."""
        owner = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=self.desktop.env,
                                 start_new_session=True)
        self.addCleanup(harness.kill_group, owner)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for("the other program's copy", lambda: self.clipboard() == text)

    def cli(self, *args, stdin=""):
        env = dict(self.desktop.env)
        done = subprocess.run([VORLASK_CLI, *args], input=stdin.encode(), env=env,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def assert_named(self, window):
        """Every showing control has a role and a name for screen readers."""
        for node in nodes(window):
            if node["role"] in INTERACTIVE:
                self.assertTrue(node["name"], f"a {node['role']} without a name")

    def open_new_vault(self, program):
        vault = VaultWindow(program)
        vault.create(MASTER, MASTER)
        vault.page("Add")
        return vault

    def test_make_keep_find_copy_and_lock(self):
        program = self.start()
        vault = VaultWindow(program)

        form = vault.page("Create")
        self.assertTrue(any(NO_RECOVERY in t for t in texts(form, "label")))
        self.assert_named(form)
        for first, second, problem in (("", "", "can't be empty"),
                                       (MASTER, MASTER + "!", "differ")):
            with self.subTest(first=first, second=second):
                vault.create(first, second)
                vault.message(problem)
                self.assertFalse(os.path.exists(self.vault_file), "nothing is written")

        vault.create(MASTER, MASTER)
        self.assert_named(vault.page("Add"))
        self.assertEqual(stat.S_IMODE(os.stat(self.vault_file).st_mode), 0o600)

        vault.keys("ctrl+n")
        self.assert_named(vault.page("Save"))
        vault.keys("Escape")
        generated = vault.add("Mail", "ann@example.org", url="https://mail.example")
        self.assertTrue(0 < len(generated) <= harness.MAX_PASSWORD, repr(generated))
        self.assertLessEqual(set(generated), harness.PASSWORD_CHARACTERS, repr(generated))
        vault.add("Bank", "bob", "s3cret-B", "https://bank.example", "pin in the DRAWER")
        self.assertEqual(vault.rows(), [("Bank", "bob", "https://bank.example"),
                                        ("Mail", "ann@example.org", "https://mail.example")])

        # Sortable by any column, both ways.
        for header, order in (("User name", ["Mail", "Bank"]), ("User name", ["Bank", "Mail"]),
                              ("Title", ["Bank", "Mail"])):
            with self.subTest(sorted_by=header, order=order):
                vault.click("table column header", header)
                self.assertEqual([row[0] for row in vault.rows(
                    lambda rows, order=order: [row[0] for row in rows] == order)], order)

        # The filter narrows as the user types, without regard to case, notes included.
        vault.keys("ctrl+f")
        vault.type("drawer")
        self.assertEqual(vault.rows(lambda rows: len(rows) == 1)[0][0], "Bank")
        vault.keys("ctrl+a")
        vault.type("MAIL")
        self.assertEqual(vault.rows(lambda rows: len(rows) == 1)[0][0], "Mail")

        # A copied password is marked secret and cleared once its time is up.
        vault.keys("ctrl+c")
        wait_for("the password on the clipboard", lambda: self.clipboard() == generated)
        self.assertEqual(self.clipboard(harness.PASSWORD_HINT), "secret")
        wait_for("the clipboard to be cleared", lambda: not self.clipboard(),
                 timeout=CLIPBOARD_LIFETIME + harness.TIMEOUT)

        # Something copied meanwhile stays.
        vault.keys("ctrl+b")
        wait_for("the user name on the clipboard", lambda: self.clipboard() == "ann@example.org")
        self.assertEqual(self.clipboard(harness.PASSWORD_HINT), "secret")
        self.copy_elsewhere("copied elsewhere")
        time.sleep(CLIPBOARD_LIFETIME + 1)
        self.assertEqual(self.clipboard(), "copied elsewhere")

        # Locking clears the clipboard and forgets the entries.
        vault.keys("ctrl+c")
        wait_for("the password on the clipboard", lambda: self.clipboard() == generated)
        vault.keys("ctrl+l")
        locked = vault.page("Unlock")
        self.assertFalse(self.clipboard())
        everything = list(nodes(locked, showing_only=False))
        self.assertFalse([n for n in everything if n["name"] in ("Mail", "Bank")])
        self.assertFalse([n for n in everything if n.get("text") == generated])

        # A wrong password: a message, the field emptied, the vault untouched.
        with open(self.vault_file, "rb") as f:
            before = f.read()
        vault.unlock("not the password")
        vault.message("Wrong master password")
        field = find(vault.page("Unlock"), "password text", "Master password")
        self.assertEqual(field["text"], "")
        with open(self.vault_file, "rb") as f:
            self.assertEqual(f.read(), before)

        vault.unlock(MASTER)
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 2)],
                         ["Bank", "Mail"])
        self.assertIsNone(program.process.poll())

    def test_entry_added_elsewhere_appears_and_stays(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "first")

        self.cli("vault", "add", "Shop", "--username", "cat", stdin=MASTER + "\nfrom the CLI\n")
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 2)],
                         ["Mail", "Shop"])
        vault.add("Zoo", "dan", "third")

        # Enter edits the selected entry; the editor shows what it holds.
        vault.keys("ctrl+f")
        vault.type("shop")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Shop"])
        vault.keys("Return")
        editor = vault.page("Save")
        self.assertEqual(find(editor, "text", "Title")["text"], "Shop")
        self.assertEqual(find(editor, "text", "User name")["text"], "cat")
        vault.fill("text", "User name", "cat2")
        vault.keys("ctrl+s")
        self.assertEqual(vault.rows(lambda rows: rows and rows[0][1] == "cat2")[0][:2],
                         ("Shop", "cat2"))

        # Delete asks first: No keeps the entry, Yes removes it.
        vault.keys("ctrl+f", "ctrl+a")
        vault.type("mail")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Mail"])
        for answer, left in (("n", ["Mail"]), ("y", [])):
            with self.subTest(answer=answer):
                vault.keys("ctrl+f", "Tab", "Delete")
                box, text = program.box("Delete entry")
                self.assertIn('"Mail"', text)
                self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
                self.desktop.run(["xdotool", "key", answer])
                self.assertEqual([row[0] for row in vault.rows(
                    lambda rows, left=left: [row[0] for row in rows] == left)], left)
        listed = self.cli("vault", "ls", stdin=MASTER + "\n")
        self.assertEqual([line.split("\t")[:2] for line in listed.splitlines()],
                         [["Shop", "cat2"], ["Zoo", "dan"]])

        # A new master password, once the current one is typed: a wrong one is
        # said on the form and changes nothing; the command line takes the
        # new one from then on.
        vault.keys("ctrl+m")
        for current, said in (("not the master", "That is not the current master password"),
                              (MASTER, "The master password was changed.")):
            with self.subTest(current=current):
                vault.page("Change")
                vault.fill("password text", "Current master password", current)
                vault.fill("password text", "New master password", "a new master")
                vault.fill("password text", "Repeat it", "a new master")
                vault.keys("Return")
                vault.message(said)
            if current != MASTER:
                self.assertIsNotNone(find(vault.page("Change"), "password text",
                                          "Current master password"), "the form stays")
                self.cli("vault", "ls", stdin=MASTER + "\n")
        listed = self.cli("vault", "ls", stdin="a new master\n")
        self.assertEqual([line.split("\t")[0] for line in listed.splitlines()], ["Shop", "Zoo"])

    def history(self, title):
        """vorlask-cli's history of `title` with passwords: [(number, time, fields, password)]."""
        listed = self.cli("vault", "history", title, "--password", stdin=MASTER + "\n")
        return [tuple(line.split("\t")) for line in listed.splitlines()]

    def test_history_copies_and_restores_an_earlier_version(self):
        # A local time away from UTC, so that a time shown in UTC would differ.
        self.desktop.env["TZ"] = "VLT-5:45"
        self.addCleanup(self.desktop.env.pop, "TZ", None)
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "first-pw", "https://mail.example")
        self.cli("vault", "edit", "Mail", "--password", stdin=MASTER + "\nsecond-pw\n")
        self.cli("vault", "edit", "Mail", "--username", "bob", "--password",
                 stdin=MASTER + "\nthird-pw\n")
        vault.rows(lambda rows: rows == [("Mail", "bob", "https://mail.example")])
        listed = self.history("Mail")
        self.assertEqual([(n, fields, password) for n, _, fields, password in listed],
                         [("1", "username, password", "second-pw"), ("2", "password", "first-pw")])
        self.assertTrue(all(when.endswith("+05:45") for _, when, _, _ in listed), listed)

        # Newest first, each at its local time (as the command line shows it),
        # with what differs from the next newer version.
        vault.keys("ctrl+e")
        editor = vault.tree(lambda w: history_rows(w))
        self.assert_named(editor)
        self.assertEqual(find(editor, "text", "User name")["text"], "bob")
        self.assertEqual(history_rows(editor),
                         [("1", listed[0][1][:19].replace("T", " "), "user name, password"),
                          ("2", listed[1][1][:19].replace("T", " "), "password")])

        # Copy password puts the selected version's on the clipboard, marked
        # secret, for as long as a password copied from the list.
        vault.click("table cell", "2")
        vault.click("push button", "Copy password")
        vault.message('Copied the password of version 2 of "Mail"')
        wait_for("the earlier password on the clipboard", lambda: self.clipboard() == "first-pw")
        self.assertEqual(self.clipboard(harness.PASSWORD_HINT), "secret")
        wait_for("the clipboard to be cleared", lambda: not self.clipboard(),
                 timeout=CLIPBOARD_LIFETIME + harness.TIMEOUT)
        # Ctrl+C in the earlier versions does the same.
        vault.click("table cell", "1")
        vault.keys("ctrl+c")
        wait_for("the newer earlier password on the clipboard",
                 lambda: self.clipboard() == "second-pw")
        self.assertEqual(self.clipboard(harness.PASSWORD_HINT), "secret")

        # Restore makes version 2 current; the current one is kept, newest.
        vault.click("table cell", "2")
        vault.click("push button", "Restore")
        vault.message("Restored version 2")
        self.assertEqual(self.cli("vault", "show", "Mail", "--password", stdin=MASTER + "\n"),
                         "first-pw\n")
        listed = self.history("Mail")
        self.assertEqual([(n, fields, password) for n, _, fields, password in listed],
                         [("1", "username, password", "third-pw"),
                          ("2", "username, password", "second-pw"),
                          ("3", "password", "first-pw")])
        editor = vault.tree(lambda w: len(history_rows(w) or []) == 3)
        self.assertEqual(find(editor, "text", "User name")["text"], "ann")
        self.assertEqual([row[2] for row in history_rows(editor)],
                         ["user name, password", "user name, password", "password"])
        vault.click("check box", "Show password")
        shown = vault.tree(lambda w: (find(w, "text", "Password") or {}).get("text"))
        self.assertEqual(find(shown, "text", "Password")["text"], "first-pw")
        vault.keys("Escape")
        self.assertEqual(vault.rows(lambda rows: rows and rows[0][1] == "ann"),
                         [("Mail", "ann", "https://mail.example")])

        # Texts typed and not saved are not replaced.
        vault.keys("ctrl+e")
        vault.tree(lambda w: len(history_rows(w) or []) == 3)
        vault.click("table cell", "1")
        vault.fill("text", "User name", "typed")
        vault.keys("ctrl+r")
        vault.message("Save or cancel what you typed first")
        vault.keys("Escape")
        vault.answer("Unsaved changes", "d")
        vault.rows(lambda rows: rows == [("Mail", "ann", "https://mail.example")])
        # A change from elsewhere since the editor opened: nothing is restored.
        vault.keys("ctrl+e")
        vault.tree(lambda w: len(history_rows(w) or []) == 3)
        vault.click("table cell", "1")
        self.cli("vault", "edit", "Mail", "--notes", "changed elsewhere", stdin=MASTER + "\n")
        vault.keys("ctrl+r")
        vault.message("changed meanwhile")
        self.assertEqual(self.cli("vault", "show", "Mail", "--password", stdin=MASTER + "\n"),
                         "first-pw\n")
        self.assertEqual(len(self.history("Mail")), 4)
        self.assertIsNone(program.process.poll())

    def dialog(self, program, title, other_than=()):
        """Waits for a window titled `title` (a file dialog) and returns its id."""
        return wait_for(f"the window {title!r}", lambda: next(
            (w for w, t in (self.desktop.windows(program.pid) or {}).items()
             if t == title and w not in other_than), None))

    def test_export_and_import(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Bank", "bob", "s3cret, \"quoted\"", "https://bank.example", "pin")
        vault.add("Mail", "ann", "m41l")
        exported = os.path.join(self.data, "entries.csv")

        # The export warns first; Cancel writes nothing.
        for answer in ("Escape", "y"):
            vault.keys("ctrl+shift+e")
            box, text = program.box("Export CSV")
            self.assertIn("in the clear", text)
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
            self.desktop.run(["xdotool", "key", answer])
        files = self.dialog(program, "Export CSV", other_than=(box,))
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(files)])
        self.desktop.run(["xdotool", "type", "--delay", "20", exported])
        self.desktop.run(["xdotool", "key", "Return"])
        vault.message("Exported 2 entries")
        self.assertEqual(stat.S_IMODE(os.stat(exported).st_mode), 0o600)
        with open(exported, newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows, [["title", "username", "password", "url", "notes", "totp"],
                                ["Bank", "bob", 's3cret, "quoted"', "https://bank.example", "pin",
                                 ""],
                                ["Mail", "ann", "m41l", "", "", ""]])

        # Importing it again: every title is taken, so each gets a number.
        vault.keys("ctrl+i")
        files = self.dialog(program, "Import CSV")
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(files)])
        self.desktop.run(["xdotool", "type", "--delay", "20", exported])
        self.desktop.run(["xdotool", "key", "Return"])
        vault.message("Imported 2 entries")
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 4)],
                         ["Bank", "Bank (2)", "Mail", "Mail (2)"])

        # A name without an extension gets ".csv"; an export never replaces
        # a file, and one that has that name is said to be there.
        for typed, answer in (("again", None), ("entries", "Return")):
            vault.keys("ctrl+shift+e")
            box, _ = program.box("Export CSV")
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
            self.desktop.run(["xdotool", "key", "y"])
            files = self.dialog(program, "Export CSV", other_than=(box,))
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(files)])
            self.desktop.run(["xdotool", "type", "--delay", "20", os.path.join(self.data, typed)])
            self.desktop.run(["xdotool", "key", "Return"])
            if answer:
                told = vault.answer("Password Storage & Management", answer)
                self.assertIn(f"cannot write '{exported}'", told)
        vault.message(f"Exported 4 entries to {os.path.join(self.data, 'again.csv')}.")
        self.assertFalse(os.path.exists(os.path.join(self.data, "again")))
        self.assertFalse(os.path.exists(os.path.join(self.data, "entries")))
        with open(exported, newline="") as f:
            self.assertEqual(len(list(csv.reader(f))), 3, "replaced")

    def test_one_time_code_shows_turns_and_copies(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "alice", "mail secret", otp=OTP_SECRET)
        vault.add("Forum", "bob", "forum secret")

        # The selected entry's code, with the seconds it has left, as oathtool
        # makes it; another entry has none.
        vault.keys("ctrl+f")
        vault.type("mail")
        line = vault.message("One-time code of \"Mail\"")
        code, left = parse_code_line(line)
        self.assertIn(code, oathtool_codes(OTP_SECRET))
        self.assertTrue(1 <= left <= 30, line)
        wait_for("the seconds left to count down",
                 lambda: parse_code_line(vault.message("One-time code of"))[1] != left)

        # Ctrl+T copies it, marked secret, and clears it like a password.
        vault.keys("ctrl+t")
        copied = vault.message("Copied the one-time code")
        self.assertIn("\"Mail\"", copied)
        wait_for("the code on the clipboard", lambda: self.clipboard() in oathtool_codes(OTP_SECRET))
        self.assertIn(harness.PASSWORD_HINT, self.clipboard("TARGETS").split())
        wait_for("the clipboard to be cleared",
                 lambda: self.clipboard() not in oathtool_codes(OTP_SECRET),
                 CLIPBOARD_LIFETIME + harness.TIMEOUT)

        vault.keys("ctrl+a", "BackSpace")
        vault.type("forum")
        wait_for("no code for an entry without one", lambda: not any(
            t.startswith("One-time code of") for t in texts(vault.tree(), "label")))
        vault.keys("ctrl+t")
        vault.message("The entry has no one-time code.")

        # A code that can't be read is refused in the editor, naming the part.
        vault.keys("ctrl+e")
        vault.page("Save")
        vault.click("check box", "Show password")
        vault.fill("text", "One-time code", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=9")
        vault.keys("ctrl+s")
        problem = vault.message("one-time code can't be read")
        self.assertIn("digits", problem)
        self.assertNotIn("JBSWY3DPEHPK3PXP", problem)
        vault.keys("Escape")
        vault.answer("Unsaved changes", "d")
        vault.page("Add")

    def test_health_report_names_entries_and_opens_them(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Bank", "ann", "Vq8#zL2!rW9@kT4$mX7p", url="https://bank.example")
        vault.add("Mail", "ann", "password", url="http://mail.example")
        vault.add("Shop", "ann", "password", url="https://shop.example")

        vault.keys("ctrl+h")
        report = vault.page("Back")
        rows = table_rows(report, "Health report")
        self.assertIn(("Reused password", "Mail", "also in \"Shop\""), rows)
        self.assertIn(("Reused password", "Shop", "also in \"Mail\""), rows)
        self.assertIn("Weak password", {problem for problem, _title, _detail in rows})
        self.assertIn(("http:// address", "Mail", "its URL is not encrypted"), rows)
        self.assertNotIn("Bank", {title for _problem, title, _detail in rows})
        for _problem, _title, detail in rows:
            self.assertNotIn("password", detail.lower().replace("passwords", ""), "a secret shown")
        self.assertTrue(any(t.startswith("Found ") for t in texts(report, "label")))

        # The first finding is selected; Enter opens its entry in the editor.
        first_title = rows[0][1]
        vault.keys("Return")
        editor = vault.page("Save")
        self.assertEqual(find(editor, "text", "Title")["text"], first_title)
        vault.keys("Escape")
        vault.page("Add")

    def test_trash_restores_a_deleted_entry_with_its_history(self):
        # A local time away from UTC, so that a time shown in UTC would differ.
        self.desktop.env["TZ"] = "VLT-5:45"
        self.addCleanup(self.desktop.env.pop, "TZ", None)
        zone = datetime.timezone(datetime.timedelta(hours=5, minutes=45))
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "first-pw")
        vault.add("Bank", "bob", "bank-pw")
        self.cli("vault", "edit", "Mail", "--password", stdin=MASTER + "\nsecond-pw\n")

        # Delete says where the entry goes, before and after.
        vault.keys("ctrl+f")
        vault.type("mail")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Mail"])
        before = int(time.time())
        vault.keys("ctrl+f", "Tab", "Delete")
        self.assertIn("goes to the trash", vault.answer("Delete entry", "y"))
        vault.message('Moved "Mail" to the trash.')
        after = int(time.time())
        vault.keys("ctrl+f", "ctrl+a", "BackSpace")
        self.assertEqual(vault.rows(lambda rows: len(rows) == 1), [("Bank", "bob", "")])

        # The trash lists it, with when it was deleted in local time.
        vault.keys("ctrl+shift+t")
        trash = vault.trash(lambda rows: len(rows) == 1)
        self.assert_named(trash)
        [(title, username, removed)] = trash_rows(trash)
        self.assertEqual((title, username), ("Mail", "ann"))
        self.assertIn(removed, {datetime.datetime.fromtimestamp(t, zone).strftime(
            "%Y-%m-%d %H:%M:%S") for t in range(before, after + 1)})
        self.assertTrue(any(t.startswith("The trash holds 1 entry") for t in texts(trash, "label")))

        # While another entry has its title, Restore (Ctrl+R) says so and
        # leaves it in the trash.
        self.cli("vault", "add", "Mail", "--username", "cat", stdin=MASTER + "\nother-pw\n")
        vault.keys("ctrl+r")
        vault.message('Another entry is titled "Mail": rename it first')
        self.assertEqual(len(trash_rows(vault.tree())), 1)
        # That one deleted elsewhere shows in the trash at once, the newest first.
        self.cli("vault", "rm", "Mail", stdin=MASTER + "\n")
        trash = vault.trash(lambda rows: len(rows) == 2)
        self.assertEqual([row[:2] for row in trash_rows(trash)], [("Mail", "cat"), ("Mail", "ann")])

        # Enter restores the one selected, with its earlier versions, and the
        # list shows it selected.
        vault.click("table cell", "ann")
        vault.keys("Return")
        vault.message('Restored "Mail" from the trash, with its earlier versions.')
        self.assertEqual(vault.rows(lambda rows: len(rows) == 2),
                         [("Bank", "bob", ""), ("Mail", "ann", "")])
        vault.keys("ctrl+c")
        wait_for("the restored password on the clipboard", lambda: self.clipboard() == "second-pw")
        listed = self.history("Mail")
        self.assertEqual([(n, fields, password) for n, _, fields, password in listed],
                         [("1", "password", "first-pw")])
        # The other stays in the trash; Escape goes back to the list.
        vault.keys("ctrl+shift+t")
        trash = vault.trash(lambda rows: len(rows) == 1)
        self.assertEqual([row[:2] for row in trash_rows(trash)], [("Mail", "cat")])
        vault.keys("Escape")
        vault.page("Add")
        self.assertIsNone(program.process.poll())

    def test_trash_deletes_for_good_after_asking(self):
        program = self.start()
        vault = self.open_new_vault(program)
        for title in ("Bank", "Mail", "Shop"):
            vault.add(title, "ann", title + "-pw")
            self.cli("vault", "rm", title, stdin=MASTER + "\n")
        vault.rows(lambda rows: rows == [])
        vault.keys("ctrl+shift+t")
        vault.trash(lambda rows: len(rows) == 3)

        # Delete asks first: No keeps the entry, Yes deletes it for good.
        vault.click("table cell", "Mail")
        for answer, left in (("n", ["Bank", "Mail", "Shop"]), ("y", ["Bank", "Shop"])):
            with self.subTest(answer=answer):
                vault.keys("Delete")
                self.assertIn('"Mail" for good', vault.answer("Delete for good", answer))
                trash = vault.trash(
                    lambda rows, left=left: sorted(row[0] for row in rows) == left)
        vault.message('Deleted "Mail" for good. The trash holds 2 entries')

        # Empty trash asks too, naming how many go.
        for answer, left in (("n", 2), ("y", 0)):
            with self.subTest(answer=answer):
                vault.click("push button", "Empty trash")
                self.assertIn("the 2 entries in the trash",
                              vault.answer("Empty trash", answer))
                vault.trash(lambda rows, left=left: len(rows) == left)
        vault.message("Deleted 2 entries for good. The trash is empty.")

        # Gone from the file too: the trash is empty once the vault is read again.
        vault.keys("Escape")
        vault.page("Add")
        vault.keys("ctrl+l")
        vault.unlock(MASTER)
        vault.page("Add")
        vault.keys("ctrl+shift+t")
        vault.trash(lambda rows: rows == [])
        vault.message("The trash is empty.")
        self.assertIsNone(program.process.poll())

    def test_idle_vault_locks_itself(self):
        program = self.start()
        vault = self.open_new_vault(program)
        unlocked_at = time.monotonic()
        vault.page("Unlock")
        self.assertGreaterEqual(time.monotonic() - unlocked_at, IDLE_LOCK / 2,
                                "input keeps the vault open for a while")

        # Closing the window locks it too; the button brings it back, locked.
        vault.unlock(MASTER)
        vault.page("Add")
        self.desktop.run(["wmctrl", "-i", "-c", hex(vault.wid)])
        wait_for("the vault window to close",
                 lambda: vault.wid not in (self.desktop.windows(program.pid) or {vault.wid: 0}))
        vault = VaultWindow(program)
        vault.page("Unlock")

        # Closing the main window ends the program, vault window or not.
        self.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])
        self.assertEqual(program.wait_exit(), 0)

    def test_sync_conflict_copy_is_merged_at_unlock(self):
        # Two devices changed the vault apart: one added Bank, the other Shop,
        # and the sync tool left the other's file as a conflict copy.
        self.cli("vault", "init", "--scrypt-n", "16384", stdin=MASTER + "\n")
        self.cli("vault", "add", "Mail", stdin=MASTER + "\nmail pw\n")
        other = os.path.join(self.data, "other.json")
        shutil.copyfile(self.vault_file, other)
        self.cli("vault", "add", "Shop", "--vault", other, stdin=MASTER + "\nshop pw\n")
        self.cli("vault", "add", "Bank", stdin=MASTER + "\nbank pw\n")
        copy = os.path.join(os.path.dirname(self.vault_file),
                            "vault.sync-conflict-20261215-163048-3NYKZMH.json")
        os.rename(other, copy)

        program = self.start()
        vault = VaultWindow(program)
        vault.unlock(MASTER)
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 3)],
                         ["Bank", "Mail", "Shop"])
        said = vault.message("sync conflict copy")
        self.assertTrue(said.startswith("Merged the sync conflict copy"), said)
        self.assertIn(os.path.basename(copy), said)
        self.assertIn("1 added", said)
        self.assertFalse(os.path.exists(copy))
        listed = self.cli("vault", "show", "Shop", "--password", stdin=MASTER + "\n")
        self.assertEqual(listed, "shop pw\n")

    def test_sync_conflict_copy_arriving_while_unlocked_is_merged(self):
        self.cli("vault", "init", "--scrypt-n", "16384", stdin=MASTER + "\n")
        self.cli("vault", "add", "Mail", stdin=MASTER + "\nmail pw\n")
        program = self.start()
        vault = VaultWindow(program)
        vault.unlock(MASTER)
        vault.rows(lambda rows: [row[0] for row in rows] == ["Mail"])

        # Another device added Shop, and the sync tool puts its file beside
        # the vault as a conflict copy, whole at once.
        other = os.path.join(self.data, "other.json")
        shutil.copyfile(self.vault_file, other)
        self.cli("vault", "add", "Shop", "--vault", other, stdin=MASTER + "\nshop pw\n")
        copy = os.path.join(os.path.dirname(self.vault_file),
                            "vault.sync-conflict-20261215-163048-3NYKZMH.json")
        os.rename(other, copy)
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 2)],
                         ["Mail", "Shop"])
        said = vault.message("sync conflict copy")
        self.assertTrue(said.startswith("Merged the sync conflict copy"), said)
        self.assertIn(os.path.basename(copy), said)
        wait_for("the merged copy to go", lambda: not os.path.exists(copy))
        self.assertEqual(self.cli("vault", "show", "Shop", "--password", stdin=MASTER + "\n"),
                         "shop pw\n")
        self.assertIsNone(program.process.poll())

    def hold_lock(self):
        """Takes the vault's lock in another program, as a second vorlask or a
        sync tool would; returns a function that lets it go."""
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, sys\n"
             "lock = open(sys.argv[1], 'a')\n"
             "fcntl.flock(lock, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n",
             self.vault_file + ".lock"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(harness.kill_group, holder)
        self.assertEqual(holder.stdout.readline().strip(), b"held")

        def release():
            holder.stdin.close()
            holder.wait(timeout=harness.TIMEOUT)
        return release

    def test_save_waits_for_another_programs_lock_and_the_window_answers(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "mail-pw")
        release = self.hold_lock()

        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("text", "Title", "Bank")
        vault.fill("password text", "Password", "bank-pw")
        vault.keys("ctrl+s")
        said = vault.message("Waiting for another program to let go of the vault")
        self.assertIn(f"({self.vault_file}.lock)", said)
        # Meanwhile the window answers (Show shows what was typed), Save is
        # held, and nothing is saved.
        vault.click("check box", "Show password")
        waiting = vault.tree(lambda w: (find(w, "text", "Password") or {}).get("text") == "bank-pw")
        self.assertFalse(find(waiting, "push button", "Save")["enabled"])
        self.assertEqual(find(waiting, "text", "Title")["text"], "Bank")
        listed = self.cli("vault", "ls", stdin=MASTER + "\n")
        self.assertEqual([line.split("\t")[0] for line in listed.splitlines()], ["Mail"])

        # Once the lock goes, the save lands and the sentence goes too.
        release()
        self.assertEqual([row[0] for row in vault.rows(lambda rows: len(rows) == 2)],
                         ["Bank", "Mail"])
        vault.tree(lambda w: not any("Waiting for" in t for t in texts(w, "label")))
        self.assertEqual(self.cli("vault", "show", "Bank", "--password", stdin=MASTER + "\n"),
                         "bank-pw\n")
        self.assertIsNone(program.process.poll())

    def test_typing_in_the_editor_is_kept_across_the_idle_lock(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "mail-pw")
        vault.type_username("typed while away")

        # The idle lock can't ask: the typing goes with it, and nothing of it
        # shows or is saved while the vault is locked.
        locked = vault.page("Unlock")
        self.assertFalse([n for n in nodes(locked, showing_only=False)
                          if n.get("text") == "typed while away"])
        listed = self.cli("vault", "ls", stdin=MASTER + "\n")
        self.assertEqual([line.split("\t")[:2] for line in listed.splitlines()], [["Mail", "ann"]])

        # Unlocked, the editor is back on it, saying so; Save saves it.
        vault.unlock(MASTER)
        editor = vault.page("Save")
        self.assertEqual(find(editor, "text", "Title")["text"], "Mail")
        self.assertEqual(find(editor, "text", "User name")["text"], "typed while away")
        vault.message("what you typed was kept")
        vault.keys("ctrl+s")
        vault.rows(lambda rows: rows == [("Mail", "typed while away", "")])
        self.assertEqual(self.cli("vault", "show", "Mail", "--password", stdin=MASTER + "\n"),
                         "mail-pw\n")

    def test_typed_changes_are_asked_about_before_they_go(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "mail-pw")

        # Escape and Lock ask; Go back keeps the typing.
        vault.type_username("typed")
        for key in ("Escape", "ctrl+l"):
            with self.subTest(key=key):
                vault.keys(key)
                self.assertIn("did not save", vault.answer("Unsaved changes", "g"))
                editor = vault.page("Save")
                self.assertEqual(find(editor, "text", "User name")["text"], "typed")
        # Discard drops it: Escape goes back to the list, Lock locks.
        vault.keys("Escape")
        vault.answer("Unsaved changes", "d")
        vault.rows(lambda rows: rows == [("Mail", "ann", "")])
        vault.type_username("typed again")
        vault.keys("ctrl+l")
        vault.answer("Unsaved changes", "d")
        locked = vault.page("Unlock")
        self.assertFalse([n for n in nodes(locked, showing_only=False)
                          if n.get("text") == "typed again"])
        vault.unlock(MASTER)
        vault.rows(lambda rows: rows == [("Mail", "ann", "")])
        # Without typed changes nothing is asked.
        vault.keys("ctrl+e")
        vault.page("Save")
        vault.keys("Escape")
        vault.page("Add")
        self.assertIsNone(program.process.poll())

    def background(self, wid):
        """The colour most of a window's pixels have, as "rrggbb"."""
        return collections.Counter(self.desktop.pixels(wid)[1]).most_common(1)[0][0]

    def crop(self, wid, box):
        """The pixels ("rrggbb") of the part of window `wid` in `box`, a screen
        box [x, y, width, height], row by row."""
        x, y, _, _ = self.desktop.geometry(wid)
        width, pixels = self.desktop.pixels(wid)
        left, top = box[0] - x, box[1] - y
        return [pixels[row * width + left:row * width + left + box[2]]
                for row in range(top, top + box[3])]

    def assert_on_black(self, wid, window, table):
        """The table `table` of `window` shows its rows on the window's black."""
        box = find(window, "table", table)["box"]
        colours = collections.Counter(p for row in self.crop(wid, box) for p in row)
        self.assertEqual(colours.most_common(1)[0][0], "000000", f"the table {table!r}")

    def assert_warning_sign(self, wid):
        """The box `wid` carries the warning sign, in yellow, not the blue of
        information."""
        _, pixels = self.desktop.pixels(wid)
        rgb = [(int(p[0:2], 16), int(p[2:4], 16), int(p[4:6], 16)) for p in pixels]
        yellow = sum(1 for r, g, b in rgb if r > 180 and g > 120 and b < 90)
        blue = sum(1 for r, g, b in rgb if b > 180 and r < 90)
        self.assertGreater(yellow, 50, "no warning sign")
        self.assertLess(blue, yellow, "an information sign")

    def test_damaged_vault_is_reported_before_its_password_is_asked(self):
        self.cli("vault", "init", "--scrypt-n", "16384", stdin=MASTER + "\n")
        self.cli("vault", "add", "Mail", stdin=MASTER + "\nmail pw\n")
        backup = self.vault_file + ".bak"
        self.assertTrue(os.path.exists(backup))
        with open(self.vault_file, "w") as f:
            f.write('{"format": "not a vault"')
        program = self.start()
        vault = VaultWindow(program)
        box, text = program.box(FAILED_TITLE)
        self.assertIn("can't be opened", text)
        self.assertIn(f"before its last change is kept in {backup}", text)
        # In the window's colours: black behind the text; it warns.
        self.assertEqual(self.background(box), "000000")
        self.assert_warning_sign(box)
        program.dismiss(box)
        # Unlocking it still fails, and says so.
        vault.unlock(MASTER)
        box, text = program.box(FAILED_TITLE)
        self.assertIn("Unlock failed", text)
        self.assertIn("vault.json", text)
        program.dismiss(box)
        vault.page("Unlock")
        with open(self.vault_file) as f:
            self.assertEqual(f.read(), '{"format": "not a vault"')
        self.assertIsNone(program.process.poll())

    def test_damaged_vault_without_backup_says_so(self):
        os.makedirs(os.path.dirname(self.vault_file))
        with open(self.vault_file, "w") as f:
            f.write("[" * 100000)
        program = self.start()
        VaultWindow(program)
        box, text = program.box(FAILED_TITLE)
        self.assertIn("can't be opened", text)
        self.assertIn(f"There is no earlier copy of it ({self.vault_file}.bak)", text)
        program.dismiss(box)
        self.assertIsNone(program.process.poll())

    def test_layout_at_default_size(self):
        long_title = "Quarterly report of the finance department, the copy of "
        self.cli("vault", "init", "--scrypt-n", "16384", stdin=MASTER + "\n")
        for title in (long_title + "2023", long_title + "2024", "Aa"):
            self.cli("vault", "add", title, "--username", "ann@example.org", "--url",
                     "https://mail.example", stdin=f"{MASTER}\npw\n")
        self.cli("vault", "edit", "Aa", "--username", "bob", "--password", "--notes", "n",
                 stdin=MASTER + "\nsecond-pw\n")
        program = self.start()
        vault = VaultWindow(program)

        # The unlock form names the file it opens.
        form = vault.page("Unlock")
        self.assertIn(f"Vault file: {self.vault_file}", texts(form, "label"))
        vault.unlock(MASTER)
        vault.rows(lambda rows: len(rows) == 3)
        vault.click("table cell", "Aa")
        window = vault.tree(lambda w: any(t.startswith("Copy") for t in texts(w, "push button")))
        # The monospace font's advance, from a caption as wide as its text.
        advance = find(window, "label", "Filter:")["box"][2] / len("Filter:")

        # Every header of the list shows whole, its columns within the table.
        table = find(window, "table", "Entries")["box"]
        headers = [n for n in nodes(window) if n["role"] == "table column header"]
        self.assertEqual([h["name"] for h in headers], ["Title", "User name", "URL"])
        for header in headers:
            self.assertGreaterEqual(header["box"][2], (len(header["name"]) + 1) * advance,
                                    header["name"])
        self.assertLessEqual(headers[-1]["box"][0] + headers[-1]["box"][2],
                             table[0] + table[2])
        self.assert_on_black(vault.wid, window, "Entries")
        # Titles that differ at their end look different: shortened in the middle.
        cells = {n["name"]: n["box"] for n in nodes(window) if n["role"] == "table cell"}
        first, second = (self.crop(vault.wid, cells[long_title + year])
                         for year in ("2023", "2024"))
        self.assertNotEqual(first, second, "the titles are drawn alike")

        # The earlier versions: their columns within the table, the times whole.
        vault.keys("ctrl+e")
        editor = vault.tree(lambda w: history_rows(w))
        history = find(editor, "table", "Earlier versions")["box"]
        headers = [n for n in nodes(editor) if n["role"] == "table column header"]
        self.assertEqual([h["name"] for h in headers], ["Version", "Saved", "Differs in"])
        self.assertLessEqual(headers[-1]["box"][0] + headers[-1]["box"][2],
                             history[0] + history[2])
        self.assertGreaterEqual(headers[1]["box"][2], len("2026-01-01 00:00:00") * advance)
        self.assert_on_black(vault.wid, editor, "Earlier versions")
        # A message appearing moves no button.
        buttons = {name: find(editor, "push button", name)["box"]
                   for name in ("Restore", "Copy password", "Save", "Cancel")}
        vault.click("push button", "Restore")
        vault.message("Select an earlier version first.")
        editor = vault.tree()
        self.assertEqual({name: find(editor, "push button", name)["box"] for name in buttons},
                         buttons)
        vault.keys("Escape")

        # The trash and the health report are on black too.
        vault.click("table cell", "Aa")
        vault.keys("ctrl+f", "Tab", "Delete")
        vault.answer("Delete entry", "y")
        vault.keys("ctrl+shift+t")
        self.assert_on_black(vault.wid, vault.trash(lambda rows: len(rows) == 1), "Trash")
        vault.keys("Escape")
        vault.page("Add")
        vault.keys("ctrl+h")
        report = vault.tree(lambda w: find(w, "table", "Health report") is not None)
        self.assert_on_black(vault.wid, report, "Health report")
        self.assertIsNone(program.process.poll())

    def test_selection_follows_its_entry_when_rows_change_elsewhere(self):
        self.cli("vault", "init", "--scrypt-n", "16384", stdin=MASTER + "\n")
        for title in ("Aa", "Bb", "Cc", "Dd"):
            self.cli("vault", "add", title, stdin=f"{MASTER}\n{title}-pw\n")
        program = self.start()
        vault = VaultWindow(program)
        vault.unlock(MASTER)
        vault.rows(lambda rows: len(rows) == 4)

        # The last row selected, and two rows before it removed elsewhere.
        vault.click("table cell", "Dd")
        self.cli("vault", "rm", "Bb", stdin=MASTER + "\n")
        self.cli("vault", "rm", "Cc", stdin=MASTER + "\n")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Aa", "Dd"])
        vault.keys("ctrl+c")
        vault.message('Copied the password of "Dd"')
        self.assertEqual(self.clipboard(), "Dd-pw")

        # Rows removed and added before the selected one: it stays selected.
        for title in ("Ee", "Ff"):
            self.cli("vault", "add", title, stdin=f"{MASTER}\n{title}-pw\n")
        vault.rows(lambda rows: len(rows) == 4)
        vault.click("table cell", "Ee")
        self.cli("vault", "rm", "Aa", stdin=MASTER + "\n")
        self.cli("vault", "rm", "Dd", stdin=MASTER + "\n")
        self.cli("vault", "add", "Ab", stdin=f"{MASTER}\nAb-pw\n")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Ab", "Ee", "Ff"])
        vault.keys("ctrl+c")
        vault.message('Copied the password of "Ee"')
        self.assertEqual(self.clipboard(), "Ee-pw")

        # The selected entry removed elsewhere: nothing else takes its place.
        self.cli("vault", "rm", "Ee", stdin=MASTER + "\n")
        vault.rows(lambda rows: [row[0] for row in rows] == ["Ab", "Ff"])
        vault.keys("ctrl+c")
        vault.message("Select an entry first.")
        self.assertIn(self.clipboard(), ("Ee-pw", "", None))
        self.assertIsNone(program.process.poll())

    def test_entry_changed_elsewhere_while_edited_keeps_both_versions(self):
        program = self.start()
        vault = self.open_new_vault(program)
        vault.add("Mail", "ann", "first-pw")
        vault.type_username("ann2")
        self.cli("vault", "edit", "Mail", "--password", stdin=MASTER + "\ncli-pw\n")
        vault.message("changed elsewhere since you opened it")
        vault.keys("ctrl+s")
        vault.message("kept as its earlier version 1")
        vault.rows(lambda rows: rows == [("Mail", "ann2", "")])
        self.assertEqual(self.cli("vault", "show", "Mail", "--password", stdin=MASTER + "\n"),
                         "first-pw\n")
        listed = self.history("Mail")
        self.assertEqual([password for _, _, _, password in listed], ["cli-pw", "first-pw"])
        self.assertIsNone(program.process.poll())

    def test_pointer_motion_keeps_the_vault_open(self):
        program = self.start()
        vault = self.open_new_vault(program)
        x, y, width, height = self.desktop.geometry(vault.wid)
        moving_until = time.monotonic() + IDLE_LOCK * 1.5
        step = 0
        while time.monotonic() < moving_until:
            step += 1
            self.desktop.run(["xdotool", "mousemove", str(x + width // 2 + step % 40),
                              str(y + height // 2)])
            time.sleep(0.5)
        self.assertIsNotNone(find(vault.tree(), "push button", "Add"), "the vault locked")
        # Once the pointer rests, it locks.
        vault.page("Unlock")

    def test_opens_beside_the_main_window_in_its_colours(self):
        # A screen with room beside the main window, which the window manager centres.
        screen = (1920, 1080)
        root = tempfile.mkdtemp(prefix="wide-", dir=self.root)
        desktop = harness.Desktop(root, screen="%dx%d" % screen)
        self.addCleanup(desktop.close)
        desktop.env["XDG_DATA_HOME"] = self.data
        program = harness.Vorlask(desktop)
        self.addCleanup(program.close)
        vault = VaultWindow(program)
        vault.page("Create")
        main_x, main_y, main_width, main_height = desktop.geometry(program.window)
        x, y, width, height = desktop.geometry(vault.wid)
        self.assertTrue(x >= main_x + main_width or x + width <= main_x,
                        f"{(x, y, width, height)} over {(main_x, main_y, main_width, main_height)}")
        self.assertTrue(0 <= x and x + width <= screen[0] and 0 <= y and y + height <= screen[1],
                        f"{(x, y, width, height)} off the screen")

        # Its question boxes are in its colours too.
        vault.create(MASTER, MASTER)
        vault.add("Mail", "ann", "pw")
        vault.keys("ctrl+f", "Tab", "Delete")
        box, _ = program.box("Delete entry")
        self.assertEqual(collections.Counter(desktop.pixels(box)[1]).most_common(1)[0][0],
                         "000000")
        desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
        desktop.run(["xdotool", "key", "n"])
        vault.rows(lambda rows: [row[0] for row in rows] == ["Mail"])


def screenshot(out):
    """Writes a PNG of an unlocked vault window with a few entries, the one
    selected showing its one-time code."""
    root = tempfile.mkdtemp(prefix="vorlask-shot-")
    desktop = harness.Desktop(root)
    desktop.env["XDG_DATA_HOME"] = os.path.join(root, "data")
    try:
        program = harness.Vorlask(desktop)
        try:
            vault = VaultWindow(program)
            vault.create(MASTER, MASTER)
            vault.add("Bank", "bob", "s3cret-B", "https://bank.example")
            vault.add("Mail", "ann@example.org", url="https://mail.example", otp=OTP_SECRET)
            vault.add("Shop", "ann", "t-shirts", "https://shop.example")
            # Mail found with the filter, and still selected once it is empty.
            vault.keys("ctrl+f")
            vault.type("mail")
            vault.message("One-time code of \"Mail\"")
            vault.keys("ctrl+a", "BackSpace")
            vault.rows(lambda rows: len(rows) == 3)
            vault.message("One-time code of \"Mail\"")
            desktop.run(["/usr/bin/import", "-window", str(vault.wid), os.path.abspath(out)])
        finally:
            program.close()
    finally:
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    global VORLASK_CLI
    if len(argv) > 4 and argv[1] == "--screenshot":
        harness.VORLASK, harness.KEYS_ICO = os.path.abspath(argv[3]), os.path.abspath(argv[4])
        screenshot(argv[2])
        return 0
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    harness.VORLASK = os.path.abspath(argv[1])
    VORLASK_CLI = os.path.abspath(argv[2])
    harness.KEYS_ICO = os.path.abspath(argv[3])
    result = unittest.main(argv=argv[:1] + argv[4:], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
