#!/usr/bin/python3
"""End-to-end tests of vorlask.exe under Wine, driven as a user would drive it.

Usage: WINE=command window_test.py VORLASK.EXE FIRST_RUN_FAILS.EXE WINDOW_PROBE.EXE KEYS_ICO \
           SCREENSHOT.PNG SHORT_TIMEOUTS.EXE LINUX_VORLASK_CLI VAULT_WRITER.EXE

FIRST_RUN_FAILS.EXE is the window built with its first Quick Password run
failing (tests/e2e/first_run_fails.cpp); SHORT_TIMEOUTS.EXE the window with a
clipboard lifetime and an idle lock of seconds, whose vault window is driven
here; the Linux build's vorlask-cli reads the vault it makes; VAULT_WRITER.EXE
(tests/windows/vault_writer.cpp) holds the vault's lock as another program
would.

Runs the Win32 window on a private X server (Xvfb) with a window manager
(openbox), in the Wine prefix that WINEPREFIX names. Wine bridges nothing to
the accessibility bus, so the texts and boxes of the window's controls and of
its message boxes are read from inside the prefix by window_probe.exe. Clicks
and keys go in through xdotool; the clipboard is read back with xclip while
the program still runs. The first test leaves a screenshot of the window.
"""

import collections
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import window_test as e2e  # noqa: E402  the Linux window test's desktop and expectations
from vault_window_test import OTP_SECRET, oathtool_codes  # noqa: E402

VORLASK = FIRST_RUN_FAILS = PROBE = KEYS_ICO = SCREENSHOT = SHORT_TIMEOUTS = LINUX_CLI = ""
VAULT_WRITER = ""
WINE = os.environ.get("WINE", "wine")
TIMEOUT = 30.0  # Wine under qemu-i386 is slow to start and to draw

TITLE = "Vorlask v0.7 Password Maker by the Vorlask developers"
VAULT_TITLE = "Password Storage & Management - Vorlask v0.7"
MASTER = "correct horse battery"
CLIPBOARD_LIFETIME = 3.0  # seconds, in the test build
IDLE_LOCK = 10.0
DISCARD = "The entry has changes you typed and did not save. Discard them?"
SECRET_FORMATS = ["ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                  "CanUploadToCloudClipboard"]
WINE_VARIABLES = ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES")


def regex(title):
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


class Vorlask:
    """vorlask.exe started under Wine in a fresh working folder."""

    def __init__(self, desktop, with_icon, program=None):
        self.desktop = desktop
        self.dir = tempfile.mkdtemp(prefix="vorlask-win-", dir=desktop.root)
        if with_icon:
            shutil.copy(KEYS_ICO, os.path.join(self.dir, "keys.ico"))
        self.out = open(os.path.join(self.dir, "out"), "wb")
        self.err = open(os.path.join(self.dir, "err"), "wb")
        self.process = subprocess.Popen([WINE, program or VORLASK], cwd=self.dir, env=desktop.env,
                                        stdin=subprocess.DEVNULL, stdout=self.out,
                                        stderr=self.err, start_new_session=True)
        self.window = self.find(TITLE)

    def showing(self, title):
        """The X window of a top-level window titled `title`, or None."""
        if self.process.poll() is not None:
            raise AssertionError(f"vorlask.exe ended ({self.process.returncode}): "
                                 f"{self.stderr()}")
        status, out = self.desktop.run(["xdotool", "search", "--name", regex(title)],
                                       check=False)
        return int(out.split()[0]) if status == 0 and out.strip() else None

    def find(self, title):
        """The X window of a top-level window titled `title`, once it shows."""
        return e2e.wait_for(f"the window {title!r}", lambda: self.showing(title), TIMEOUT)

    def press(self, box, title):
        """Clicks the button at `box` until the window titled `title` shows.
        Right after a box closes, Wine may not have enabled its owner again,
        and drops a click; a click that did land brings a modal box, which
        takes no further click."""
        def probe():
            self.click(box)
            end = time.monotonic() + 3
            while time.monotonic() < end:
                if (found := self.showing(title)) is not None:
                    return found
                time.sleep(0.1)
            return None
        return e2e.wait_for(f"the window {title!r}", probe, TIMEOUT)

    def answer(self, title, key, text):
        """Waits for the box titled `title`, checks that it says `text`, and
        answers it with `key`."""
        box = self.find(title)
        assert self.box_text(title) == text, f"{title!r} says {self.box_text(title)!r}"
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
        self.desktop.run(["xdotool", "key", key])
        self.gone(box)

    def gone(self, wid):
        e2e.wait_for("the box to close", lambda: self.desktop.title(wid) is None, TIMEOUT)

    def controls(self, title):
        """The child controls of the window titled `title`, read inside the prefix:
        [(class, text, (x, y, width, height))] in the window's client coordinates."""
        done = subprocess.run([WINE, PROBE, title], env=self.desktop.env, capture_output=True,
                              timeout=TIMEOUT)
        if done.returncode != 0:
            raise AssertionError(f"window_probe {title!r}: {done.returncode} "
                                 f"{done.stderr.decode(errors='replace')}")
        found = []
        for line in done.stdout.decode().replace("\r", "").splitlines():
            if line.startswith("#"):
                continue  # a list's row, columns or colours: rows() and lists() read them
            kind, text, *box = line.split("\t")
            # A button's text marks its key with "&" and stands "&&" for "&";
            # the texts of labels and boxes are shown as they are.
            if kind.lower() == "button":
                text = text.replace("&&", "\0").replace("&", "").replace("\0", "&")
            found.append((kind, text, tuple(int(n) for n in box)))
        return found

    def rows(self, title):
        """The rows of the first list-view control of the window titled `title`:
        [(selected, [cell, ...])]."""
        done = subprocess.run([WINE, PROBE, title], env=self.desktop.env, capture_output=True,
                              timeout=TIMEOUT)
        rows, lists = [], 0
        for line in done.stdout.decode().replace("\r", "").splitlines():
            if line.startswith("#row\t"):
                if lists == 1:
                    _, selected, *cells = line.split("\t")
                    rows.append((selected == "1", cells))
            elif line.split("\t")[0].lower() == "syslistview32":
                lists += 1
        return rows

    def lists(self, title):
        """The list-view controls of the window titled `title`: [{"box": (x, y,
        width, height), "rows": [[cell, ...]], "columns": [width, ...],
        "colours": (background, text)}]."""
        done = subprocess.run([WINE, PROBE, title], env=self.desktop.env, capture_output=True,
                              timeout=TIMEOUT)
        lists = []
        for line in done.stdout.decode().replace("\r", "").splitlines():
            kind, *fields = line.split("\t")
            if kind.lower() == "syslistview32":
                lists.append({"box": tuple(int(n) for n in fields[1:]), "rows": []})
            elif kind == "#row":
                lists[-1]["rows"].append(fields[1:])
            elif kind == "#columns":
                lists[-1]["columns"] = [int(n) for n in fields]
            elif kind == "#colours":
                lists[-1]["colours"] = tuple(fields)
        return lists

    def box_text(self, title):
        texts = [text for kind, text, _box in self.controls(title)
                 if kind.lower() == "static" and text]
        return texts[-1] if texts else None

    def click(self, box):
        x, y, width, height = box
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window),
                          str(x + width // 2), str(y + height // 2), "click", "1"])

    def wait_exit(self):
        try:
            return self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("vorlask.exe did not end") from None

    def stderr(self):
        self.err.flush()
        with open(os.path.join(self.dir, "err"), "rb") as f:
            return f.read().decode(errors="replace").replace("\r", "")

    def close(self):
        e2e.kill_group(self.process)
        self.out.close()
        self.err.close()


class WineWindowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorlask-wine-e2e-")
        cls.desktop = e2e.Desktop(cls.root)
        for name in WINE_VARIABLES:
            if name in os.environ:
                cls.desktop.env[name] = os.environ[name]

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, with_icon=True, program=None):
        program = Vorlask(self.desktop, with_icon, program)
        self.addCleanup(program.close)
        return program

    def dismiss(self, program, wid):
        self.desktop.press_return(wid)
        program.gone(wid)

    def test_window_quick_password_and_quit(self):
        program = self.start()
        self.assertEqual(self.desktop.title(program.window), TITLE)
        self.assertEqual(self.desktop.geometry(program.window)[2:], e2e.SIZE)
        # Wine sets the icon on the X window a moment after mapping it.
        e2e.wait_for("the icon", lambda: self.desktop.has_icon(program.window), TIMEOUT)

        # Labels from the top, buttons from the bottom, all centred, in order.
        controls = program.controls(TITLE)
        labels = [(text, box) for kind, text, box in controls if kind.lower() == "static"]
        buttons = [(text, box) for kind, text, box in controls if kind.lower() == "button"]
        self.assertEqual([text for text, _ in labels], e2e.LABELS)
        self.assertEqual([text for text, _ in sorted(buttons, key=lambda b: b[1][1])],
                         e2e.BUTTONS_TOP_DOWN)
        width, height = e2e.SIZE
        self.assertEqual(labels[0][1][1], 0)
        self.assertEqual(max(box[1] + box[3] for _, box in buttons), height)
        stacked = sorted(labels + buttons, key=lambda item: item[1][1])
        for (upper, upper_box), (lower, lower_box) in zip(stacked, stacked[1:]):
            self.assertLessEqual(upper_box[1] + upper_box[3], lower_box[1], f"{upper} over {lower}")
        for text, (x, _y, w, _h) in labels + buttons:
            self.assertLessEqual(abs(2 * x + w - width), 1, f"{text} is not centred")

        # Every text in its colour on black.
        time.sleep(1)  # the last of the drawing
        self.desktop.run(["/usr/bin/import", "-window", str(program.window), SCREENSHOT])
        picture_width, pixels = self.desktop.pixels(program.window)
        self.assertEqual(collections.Counter(pixels).most_common(1)[0][0], e2e.BLACK)
        for text, (x, y, w, h) in labels + buttons:
            inside = collections.Counter(pixels[row * picture_width + column]
                                         for row in range(y, y + h) for column in range(x, x + w))
            top = [colour for colour, _ in inside.most_common(3)]
            self.assertEqual(top[0], e2e.BLACK, text)
            self.assertIn(e2e.TEXT_COLOURS[text], top, text)

        # Quick Password: the warning, then the password on the clipboard and in
        # the result box.
        boxes = dict(buttons)
        program.click(boxes[e2e.QUICK])
        warning = program.find(e2e.WARNING_TITLE)
        self.assertEqual(program.box_text(e2e.WARNING_TITLE), e2e.WARNING_TEXT)
        self.dismiss(program, warning)
        result = program.find(e2e.RESULT_TITLE)
        clipboard = self.desktop.clipboard()
        # The password may itself start with a space: one space is ours.
        self.assertTrue(clipboard.startswith(" "), repr(clipboard))
        password = clipboard[1:]
        self.assertTrue(1 <= len(password) <= e2e.MAX_PASSWORD, repr(password))
        self.assertLessEqual(set(password), e2e.PASSWORD_CHARACTERS, repr(password))
        self.assertEqual(program.box_text(e2e.RESULT_TITLE),
                         " " + clipboard + " " + e2e.RESULT_TAIL)
        targets = self.desktop.clipboard("TARGETS").split()
        for name in SECRET_FORMATS:
            self.assertIn(name, targets)
        for name in SECRET_FORMATS[1:]:
            self.assertEqual(self.desktop.run_bytes(
                ["xclip", "-o", "-selection", "clipboard", "-t", name]), b"\0\0\0\0", name)
        self.dismiss(program, result)

        program.click(boxes[e2e.QUIT])
        self.assertEqual(program.wait_exit(), 0)
        self.assertNotIn("failed", program.stderr())

    def test_built_in_icon_keyboard_and_the_close_control(self):
        program = self.start(with_icon=False)
        e2e.wait_for("the icon", lambda: self.desktop.has_icon(program.window), TIMEOUT)
        self.assertIn("keys.ico could not be read", program.stderr())

        # The keyboard starts on Quick Password, not on QUIT: Space presses it.
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(program.window)])
        # Wine hands the focus on to the button a moment after X activates the
        # window, and nothing outside shows when.
        time.sleep(1)
        self.desktop.run(["xdotool", "key", "space"])
        self.dismiss(program, program.find(e2e.WARNING_TITLE))
        self.dismiss(program, program.find(e2e.RESULT_TITLE))
        self.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])
        self.assertEqual(program.wait_exit(), 0)

    def test_failed_run_is_told_and_leaves_the_clipboard(self):
        program = self.start(program=FIRST_RUN_FAILS)
        boxes = {text: box for kind, text, box in program.controls(TITLE)
                 if kind.lower() == "button"}
        before = self.desktop.run(["xclip", "-o", "-selection", "clipboard"], check=False)
        program.click(boxes[e2e.QUICK])
        self.dismiss(program, program.find(e2e.WARNING_TITLE))
        failed = program.find(e2e.FAILED_TITLE)
        self.assertEqual(program.box_text(e2e.FAILED_TITLE), e2e.FAILED_TEXT)
        self.assertEqual(self.desktop.run(["xclip", "-o", "-selection", "clipboard"], check=False),
                         before, "the clipboard changed")
        self.dismiss(program, failed)
        self.assertIn("Quick Password[Click To Clipboard]! failed in ", program.stderr())

        # The window goes on: the next press makes a password.
        self.dismiss(program, program.press(boxes[e2e.QUICK], e2e.WARNING_TITLE))
        result = program.find(e2e.RESULT_TITLE)
        clipboard = self.desktop.clipboard()
        self.assertNotEqual(clipboard, before[1])
        self.assertEqual(program.box_text(e2e.RESULT_TITLE), " " + clipboard + " " + e2e.RESULT_TAIL)
        self.dismiss(program, result)
        program.click(boxes[e2e.QUIT])
        self.assertEqual(program.wait_exit(), 0)

    def vault_folder(self):
        return os.path.join(self.desktop.env["WINEPREFIX"], "drive_c", "users", "*", "AppData",
                            "Roaming", "Vorlask")

    def fresh_vault_window(self):
        """The test build's vault window, on no vault yet."""
        for made in glob.glob(os.path.join(self.vault_folder(), "*")):
            os.remove(made)
        program = self.start(program=SHORT_TIMEOUTS)
        return program, VaultWindow(self, program)

    def test_vault_window(self):
        program, vault = self.fresh_vault_window()

        # Make the vault: two passwords that differ are refused first.
        vault.page("Create")
        self.assertIn("Make your vault", vault.statics())
        vault.fill("&Master password:", MASTER)
        vault.fill("&Repeat it:", MASTER + "!")
        vault.keys("Return")
        vault.message("differ")
        vault.fill("&Master password:", MASTER)
        vault.fill("&Repeat it:", MASTER)
        vault.keys("Return")
        vault.page("Add")
        self.assertEqual(vault.rows(), [])
        [path] = glob.glob(os.path.join(self.vault_folder(), "vault.json"))

        # Add an entry with a generated password: the list shows it, selected,
        # and the Linux vorlask-cli reads the same password from the file.
        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("&Title:", "Mail")
        vault.fill("&User name:", "alice")
        vault.click(vault.button("&Generate"))
        vault.keys("ctrl+s")
        vault.page("Add")
        self.assertEqual(vault.rows(), [(True, ["Mail", "alice", ""])])
        saved = linux_cli("show", "Mail", "--password", "--vault", path, secrets=[MASTER])
        password = saved[:-1]
        self.assertTrue(1 <= len(password) <= e2e.MAX_PASSWORD, repr(password))
        self.assertLessEqual(set(password), e2e.PASSWORD_CHARACTERS, repr(password))

        # Copy the password: on the clipboard, marked secret, and cleared after
        # the clipboard lifetime.
        vault.keys("ctrl+c")
        e2e.wait_for("the password on the clipboard", lambda: vault.clipboard() == password)
        self.assertIn("cleared in 3 seconds", vault.message("Copied the password"))
        targets = self.desktop.clipboard("TARGETS").split()
        for name in SECRET_FORMATS:
            self.assertIn(name, targets)
        e2e.wait_for("the clipboard to be cleared", lambda: vault.clipboard() not in (None, password),
                     CLIPBOARD_LIFETIME + TIMEOUT)

        # Lock, then unlock: a wrong password is told, the right one opens the list.
        vault.keys("ctrl+l")
        vault.page("Unlock")
        vault.fill("&Master password:", "wrong")
        vault.keys("Return")
        vault.message("Wrong master password")
        vault.fill("&Master password:", MASTER)
        vault.keys("Return")
        vault.page("Add")
        self.assertEqual(vault.rows(), [(True, ["Mail", "alice", ""])])

        # A one-time code typed in the editor: the list shows the code that
        # oathtool makes, and Ctrl+T copies it.
        vault.keys("ctrl+e")
        vault.page("Save")
        vault.fill("O&ne-time code:", OTP_SECRET)
        vault.keys("ctrl+s")
        vault.page("Add")
        line = vault.message("One-time code of \"Mail\": ")
        self.assertIn(line.split(": ")[1].split(" (")[0], oathtool_codes(OTP_SECRET), line)
        self.assertRegex(line, r"\((\d|[12]\d|30) s left\)$")
        vault.keys("ctrl+t")
        vault.message("Copied the one-time code of \"Mail\"")
        e2e.wait_for("the code on the clipboard",
                     lambda: vault.clipboard() in oathtool_codes(OTP_SECRET))

        # Another program's entry, with the same password and an http:// URL,
        # shows up, and the health report names both entries.
        linux_cli("add", "Shop", "--url", "http://shop.example", "--vault", path,
                  secrets=[MASTER, password])
        e2e.wait_for("the entry added elsewhere", lambda: len(vault.rows()) == 2)
        vault.keys("ctrl+h")
        vault.page("Open entry")
        findings = [cells for _selected, cells in vault.rows()]
        self.assertIn(["Reused password", "Mail", "also in \"Shop\""], findings)
        self.assertIn(["Reused password", "Shop", "also in \"Mail\""], findings)
        self.assertIn(["http:// address", "Shop", "its URL is not encrypted"], findings)
        self.assertIn("Found 1 password used more than once, 1 http:// address.",
                      vault.message("Found"))
        vault.keys("Return")
        vault.page("Save")
        vault.keys("Escape")
        vault.page("Add")

        # Delete asks first; No (the default) keeps the entry, Yes deletes it.
        # Input in the box keeps the vault open however long it takes.
        vault.keys("Tab", "Home")  # from the filter to the list's first row
        for answer, left, dwell in (("Return", 2, IDLE_LOCK * 1.5), ("y", 1, 0)):
            vault.keys("Delete")
            box = program.find("Delete entry")
            self.assertEqual(program.box_text("Delete entry"),
                             "Delete the entry \"Mail\"? It goes to the trash, where Restore "
                             "brings it back for 30 days.")
            end = time.monotonic() + dwell
            for step in range(int(dwell)):
                self.desktop.run(["xdotool", "mousemove", "--window", str(box), str(20 + step % 2),
                                  "20"])
                time.sleep(max(0.0, min(1.0, end - time.monotonic())))
            self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
            self.desktop.run(["xdotool", "key", answer])
            program.gone(box)
            vault.page("Add")
            e2e.wait_for(f"{left} entries", lambda: len(vault.rows()) == left)
        self.assertEqual(vault.rows(), [(True, ["Shop", "", "http://shop.example"])])
        vault.message("Moved \"Mail\" to the trash.")

        # The trash lists it, with when it was deleted; Enter restores it, and
        # the list shows it selected, its password as it was.
        vault.keys("ctrl+shift+t")
        vault.page("Empty trash")
        [(selected, (title, username, removed))] = vault.rows()
        self.assertEqual((selected, title, username), (True, "Mail", "alice"))
        self.assertRegex(removed, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        vault.message("The trash holds 1 entry")
        vault.keys("Return")
        vault.page("Add")
        vault.message("Restored \"Mail\" from the trash, with its earlier versions.")
        self.assertEqual(vault.rows(), [(True, ["Mail", "alice", ""]),
                                        (False, ["Shop", "", "http://shop.example"])])
        self.assertEqual(linux_cli("show", "Mail", "--password", "--vault", path,
                                   secrets=[MASTER]), saved)

        # Deleted again, then for good from the trash, after asking.
        vault.keys("Delete")
        box = program.find("Delete entry")
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(box)])
        self.desktop.run(["xdotool", "key", "y"])
        program.gone(box)
        vault.message("Moved \"Mail\" to the trash.")
        vault.keys("ctrl+shift+t")
        vault.page("Empty trash")
        e2e.wait_for("the entry in the trash", lambda: len(vault.rows()) == 1)
        vault.keys("Delete")
        program.answer("Delete for good", "y", "Delete \"Mail\" for good? It can't be brought back.")
        vault.message("Deleted \"Mail\" for good. The trash is empty.")
        self.assertEqual(vault.rows(), [])
        vault.keys("Escape")
        vault.page("Add")
        self.assertEqual(vault.rows(), [(True, ["Shop", "", "http://shop.example"])])
        listed = linux_cli("ls", "--vault", path, secrets=[MASTER])
        self.assertEqual([line.split("\t")[0] for line in listed.splitlines()], ["Shop"])

        # Left alone, the vault locks itself.
        vault.page("Unlock", IDLE_LOCK + TIMEOUT)

        program.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])
        self.assertEqual(program.wait_exit(), 0)
        self.assertNotIn("failed", program.stderr())

    def test_vault_window_waits_asks_and_keeps_typing(self):
        program, vault = self.fresh_vault_window()
        vault.page("Create")
        vault.fill("&Master password:", MASTER)
        vault.fill("&Repeat it:", MASTER)
        vault.keys("Return")
        vault.page("Add")
        [path] = glob.glob(os.path.join(self.vault_folder(), "vault.json"))

        # Escape and Lock with typing that is not saved ask first: No (the
        # default) goes back to the typing, Yes lets it go.
        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("&Title:", "Typed")
        for key, after in (("Escape", "Add"), ("ctrl+l", "Unlock")):
            for answer in ("Return", "y"):
                vault.keys(key)
                program.answer("Unsaved changes", answer, DISCARD)
                vault.page("Save" if answer == "Return" else after)
            if after == "Add":
                self.assertEqual(vault.rows(), [])
                vault.keys("ctrl+n")
                vault.page("Save")
                vault.fill("&Title:", "Typed")
        vault.fill("&Master password:", MASTER)
        vault.keys("Return")
        vault.page("Add")
        self.assertEqual(vault.rows(), [])

        # The idle lock can't ask: the typing is kept, and unlocking opens the
        # editor on it, which says so; saved, it is in the vault.
        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("&Title:", "Kept")
        vault.fill("&User name:", "bob")
        vault.page("Unlock", IDLE_LOCK + TIMEOUT)
        vault.fill("&Master password:", MASTER)
        vault.keys("Return")
        vault.page("Save")
        vault.message("what you typed was kept")
        vault.keys("ctrl+s")
        vault.page("Add")
        self.assertEqual(vault.rows(), [(True, ["Kept", "bob", ""])])

        # Another program holds the vault's lock: Save waits, the window goes
        # on answering and says what it waits for, and the save lands once the
        # lock is let go.
        holder = subprocess.Popen([WINE, VAULT_WRITER, "hold", windows_path(path)],
                                  env=self.desktop.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(e2e.kill_group, holder)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("&Title:", "Waited")
        vault.keys("ctrl+s")
        line = vault.message("Waiting for another program to let go of the vault")
        self.assertIn("vault.json.lock", line)
        # Its controls still answer what another program asks them.
        self.assertEqual(vault.rows(), [])  # the earlier versions of a new entry
        vault.page("Save")
        self.assertNotIn("Waited", linux_cli("ls", "--vault", path, secrets=[MASTER]))
        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=TIMEOUT), 0)
        vault.page("Add")
        e2e.wait_for("the entry saved", lambda: ["Waited", "", ""] in
                     [cells for _selected, cells in vault.rows()])
        self.assertNotIn("Waiting", " ".join(vault.statics()))
        self.assertIn("Waited", linux_cli("ls", "--vault", path, secrets=[MASTER]))

        # Change master password asks for the current one first: a wrong one
        # is said on the form, and changes nothing.
        new_master = MASTER + " staple"
        vault.keys("ctrl+m")
        vault.page("Change")
        for current, said in (("wrong", "That is not the current master password"),
                              (MASTER, None)):
            vault.fill("&Current master password:", current)
            vault.fill("&New master password:", new_master)
            vault.fill("&Repeat it:", new_master)
            vault.keys("Return")
            if said:
                vault.message(said)
                vault.page("Change")
                linux_cli("ls", "--vault", path, secrets=[MASTER])
        vault.page("Add")
        vault.message("The master password was changed.")
        linux_cli("ls", "--vault", path, secrets=[new_master])

        # A sync tool's conflict copy that arrives while the vault is open is
        # merged into it, and the list says so.
        copy = os.path.join(self.root, "copy.json")
        shutil.copy(path, copy)
        linux_cli("add", "FromCopy", "--vault", copy, secrets=[new_master, "pw"])
        os.rename(copy, os.path.join(os.path.dirname(path),
                                     "vault.sync-conflict-20261229-120000-ABCDEFG.json"))
        e2e.wait_for("the copy's entry", lambda: "FromCopy" in
                     [cells[0] for _selected, cells in vault.rows()])
        vault.message("conflict copy")
        self.assertIn("FromCopy", linux_cli("ls", "--vault", path, secrets=[new_master]))

        # Closing the window with typing that is not saved asks first.
        vault.keys("ctrl+n")
        vault.page("Save")
        vault.fill("&Title:", "Closed")
        self.desktop.run(["wmctrl", "-i", "-c", hex(vault.wid)])
        program.answer("Unsaved changes", "y", DISCARD)
        # Hidden, its controls show nowhere.
        e2e.wait_for("the vault window to close", lambda: vault.controls() == [], TIMEOUT)

        program.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])
        self.assertEqual(program.wait_exit(), 0)
        self.assertNotIn("failed", program.stderr())

    def test_vault_window_layout(self):
        [roaming] = [folder for folder in glob.glob(os.path.join(
            self.desktop.env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Roaming"))]
        path = os.path.join(roaming, "Vorlask", "vault.json")
        for made in glob.glob(path + "*"):
            os.remove(made)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        linux_cli("init", "--scrypt-n", "16384", "--vault", path, secrets=[MASTER])
        long_title = "Quarterly report of the finance department, the copy of "
        for title in (long_title + "2023", long_title + "2024", "Aa"):
            linux_cli("add", title, "--username", "ann@example.org", "--vault", path,
                      secrets=[MASTER, "pw"])
        linux_cli("edit", "Aa", "--username", "bob", "--password", "--notes", "n", "--vault",
                  path, secrets=[MASTER, "second-pw"])
        program = self.start(program=SHORT_TIMEOUTS)
        vault = VaultWindow(self, program)

        # The unlock form names the file it opens.
        vault.page("Unlock")
        line = vault.message("Vault file: ")
        self.assertTrue(line.endswith("\\Vorlask\\vault.json"), line)
        vault.fill("&Master password:", MASTER)
        vault.keys("Return")
        vault.page("Add")
        e2e.wait_for("the entries", lambda: len(vault.rows()) == 3)
        # The monospace font's advance, from a caption as wide as its text.
        caption = next(box for kind, text, box in vault.controls()
                       if kind.lower() == "static" and text == "&Filter:")
        advance = caption[2] / len("Filter:")

        # The list: its columns within it, each as wide as its header at least;
        # on black; the long titles shortened in the middle, so that they differ.
        [table] = program.lists(VAULT_TITLE)
        self.assertLessEqual(sum(table["columns"]), table["box"][2])
        for header, width in zip(("Title", "User name", "URL"), table["columns"]):
            self.assertGreaterEqual(width, (len(header) + 1) * advance, header)
        self.assertEqual(table["colours"], ("000000", "ffffff"))
        titles = sorted(row[0] for row in table["rows"])
        self.assertEqual(titles[0], "Aa")
        for title, year in zip(titles[1:], ("2023", "2024")):
            self.assertIn("...", title)
            self.assertTrue(title.startswith("Quar") and title.endswith(year), title)

        # The earlier versions: their columns within the table, the times whole.
        vault.keys("Tab", "Home", "ctrl+e")  # from the filter to the first row, "Aa"
        vault.page("Save")
        e2e.wait_for("the earlier version",
                     lambda: len(program.lists(VAULT_TITLE)[0]["rows"]) == 1)
        [versions] = program.lists(VAULT_TITLE)
        self.assertLessEqual(sum(versions["columns"]), versions["box"][2])
        self.assertGreaterEqual(versions["columns"][1], len("2026-01-01 00:00:00") * advance)
        self.assertEqual(versions["colours"], ("000000", "ffffff"))
        # A message appearing moves no button.
        buttons = {text: box for kind, text, box in vault.controls() if kind.lower() == "button"}
        vault.click(buttons["Restore"])
        vault.message("version")
        self.assertEqual({text: box for kind, text, box in vault.controls()
                          if kind.lower() == "button"}, buttons)
        vault.keys("Escape")
        vault.page("Add")
        program.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])
        self.assertEqual(program.wait_exit(), 0)


class VaultWindow:
    """The vault window of a running vorlask.exe, opened with its button."""

    def __init__(self, test, program):
        self.program = program
        self.desktop = program.desktop
        buttons = {text: box for kind, text, box in program.controls(TITLE)
                   if kind.lower() == "button"}
        self.wid = program.press(buttons[e2e.STORAGE], VAULT_TITLE)

    def controls(self):
        return self.program.controls(VAULT_TITLE)

    def statics(self):
        return [text for kind, text, _box in self.controls() if kind.lower() == "static"]

    def page(self, button, timeout=TIMEOUT):
        """Waits until the page with the button `button` shows."""
        e2e.wait_for(f"the page with {button!r}", lambda: self.button(button, wait=False),
                     timeout)

    def button(self, text, wait=True):
        def probe():
            return next((box for kind, shown, box in self.controls()
                         if kind.lower() == "button" and shown == text.replace("&", "")), None)
        return e2e.wait_for(f"the button {text!r}", probe) if wait else probe()

    def message(self, holding):
        """Waits for a text holding `holding`; returns it."""
        return e2e.wait_for(f"a text holding {holding!r}", lambda: next(
            (text for text in self.statics() if holding in text), None))

    def rows(self):
        return self.program.rows(VAULT_TITLE)

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.wid)])

    def keys(self, *keys):
        self.activate()
        self.desktop.run(["xdotool", "key", "--delay", "50", *keys])

    def click(self, box):
        x, y, width, height = box
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.wid),
                          str(x + width // 2), str(y + height // 2), "click", "1"])

    def fill(self, caption, text):
        """Types `text` into the field that the caption `caption` names, over what it held."""
        controls = self.controls()
        at = next(i for i, (kind, shown, _box) in enumerate(controls)
                  if kind.lower() == "static" and shown == caption)
        kind, _shown, box = controls[at + 1]
        assert kind.lower() == "edit", f"{caption!r} names a {kind}"
        self.click(box)
        self.keys("ctrl+a", "BackSpace")
        self.activate()
        self.desktop.run(["xdotool", "type", "--delay", "30", text])

    def clipboard(self):
        """The clipboard's text, "" when it holds none, or None when its owner
        did not answer in time: a request that crosses Wine's emptying of the
        clipboard may go unanswered."""
        try:
            done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desktop.env,
                                  capture_output=True, text=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout if done.returncode == 0 else ""


def windows_path(path):
    """`path` as a Windows program names it: under Wine, drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def linux_cli(*args, secrets):
    done = subprocess.run([LINUX_CLI, "vault", *args], input="".join(s + "\n" for s in secrets),
                          capture_output=True, text=True, timeout=TIMEOUT)
    if done.returncode != 0:
        raise AssertionError(f"vorlask-cli vault {args}: {done.returncode} {done.stderr}")
    return done.stdout


def main(argv):
    global VORLASK, FIRST_RUN_FAILS, PROBE, KEYS_ICO, SCREENSHOT, SHORT_TIMEOUTS, LINUX_CLI
    global VAULT_WRITER
    if len(argv) < 9:
        print(__doc__, file=sys.stderr)
        return 2
    (VORLASK, FIRST_RUN_FAILS, PROBE, KEYS_ICO, SCREENSHOT, SHORT_TIMEOUTS, LINUX_CLI,
     VAULT_WRITER) = (os.path.abspath(a) for a in argv[1:9])
    result = unittest.main(argv=argv[:1] + argv[9:], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
