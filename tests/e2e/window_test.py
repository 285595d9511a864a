#!/usr/bin/python3
"""End-to-end tests of the vorlask window, driven as a user would drive it.

Usage: window_test.py [--first-run-fails PROGRAM] VORLASK KEYS_ICO [unittest options]
       window_test.py --screenshot OUT.png VORLASK KEYS_ICO

PROGRAM is a test build of vorlask whose first Quick Password run fails; its
tests are skipped without it.

Runs the real program on a private X server (Xvfb) with a window manager
(openbox) and a private D-Bus bus carrying the accessibility (AT-SPI) bus.
Texts and on-screen positions come from the accessibility tree, as a screen
reader would read them; clicks and keys go in through xdotool; the clipboard
is read back with xclip. Each test starts its own vorlask in a fresh working
directory, with a stand-in xdg-open first on PATH that records what it is
asked to open.
"""

import collections
import functools
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VORLASK = ""
KEYS_ICO = ""
FIRST_RUN_FAILS = ""

TIMEOUT = 15.0  # seconds for anything to show up or go away
POLL = 0.05

TITLE_START = "Vorlask v0.7 "
SIZE = (530, 312)
BANNER = "random number generator"
WEB_PAGE = "https://vorlask.example/"

LABELS = ["Vorlask v0.7", "Vorlask Password Maker", "by the Vorlask developers"]
BLACK = "000000"
QUICK = "Quick Password[Click To Clipboard]!"
STORAGE = "Password Storage & Management"
WEBSITE = "Visit Website"
QUIT = "QUIT"
BUTTONS_TOP_DOWN = [QUICK, STORAGE, WEBSITE, QUIT]
TEXT_COLOURS = {  # every widget's text on a black background
    "Vorlask v0.7": "ffffff",
    "Vorlask Password Maker": "ffff00",
    "by the Vorlask developers": "2eccfa",
    QUIT: "9440ed",
    WEBSITE: "00ffff",
    STORAGE: "01df01",
    QUICK: "ffffff",
}

WARNING_TITLE = "Warning:"
WARNING_TEXT = (
    "This may take a minute depending on the speed on your processor. Please do not click "
    "anything on the application while the process takes place, it may slow down or crash the "
    "application. Please be patient. Thank you.")
RESULT_TITLE = "Password: "
RESULT_TAIL = "  copied to clipboard!"
FAILED_TITLE = "Failed:"
FAILED_TEXT = ("The password run failed, so no new password was made. The clipboard is unchanged. "
               "Press the button again to make a new password.")
NO_DISPLAY = "vorlask: no display was found; DISPLAY is not set"
STORAGE_TITLE = "Password Storage & Management"
PASSWORD_HINT = "x-kde-passwordManagerHint"

# The character table, positions 0 to 98, ten to a row; position 63 is a space.
CHARACTER_TABLE = ("zk7eufopql"
                   "dwy9bte6j6"
                   "n3gczytasc"
                   "ivxmwnry;h"
                   "JA4$,/NWFM"
                   "G5{*>K)<:#"
                   "[P} 2R7IDT"
                   "C0HV+XO%Z!"
                   "@Y^B&(_-=S"
                   "7Q]1L.?7E")
# Two index digits, the first never 0, reach positions 10 to 98 only.
PASSWORD_CHARACTERS = set(CHARACTER_TABLE[10:])
MAX_PASSWORD = 20


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe() until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def kill_group(process):
    """Ends a process that leads a process group of its own, with all it started."""
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Desktop:
    """Xvfb, openbox and a private D-Bus bus with the AT-SPI bus; ends them all on close()."""

    def __init__(self, root, screen="1024x768"):
        self.root = root
        self.screen = screen
        self.processes = []
        runtime = os.path.join(root, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": root,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
        }
        # A sanitized build's settings reach the programs under test.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, log, **kwargs):
        with open(os.path.join(self.root, log), "wb") as out:
            process = subprocess.Popen(argv, stdout=kwargs.pop("stdout", out), stderr=out,
                                       stdin=subprocess.DEVNULL, env=self.env,
                                       start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start(self):
        # Xvfb picks a free display number and writes it to the pipe when ready.
        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen + "x24",
                     "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start; see xvfb.log")
        self.env["DISPLAY"] = ":" + number

        # The accessibility bus launcher is started on demand by this bus,
        # inside its process group, so it ends with it.
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          "dbus.log", stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("dbus-daemon did not start; see dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self.window_manager = self._spawn(["openbox", "--sm-disable"], "openbox.log")
        # The client list is there once the window manager has taken over the screen.
        wait_for("the window manager", lambda: self.run(["wmctrl", "-l"], check=False)[0] == 0)

    def close(self):
        for process in reversed(self.processes):
            kill_group(process)

    def run(self, argv, check=True):
        """Runs an X client; returns (status, stdout)."""
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=TIMEOUT)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} failed ({done.returncode}): {done.stderr.decode()}")
        return done.returncode, done.stdout.decode()

    def windows(self, pid):
        """The managed top-level windows of `pid`: {window id: title}, or None when
        a window went away while they were being listed."""
        if self.window_manager.poll() is not None:
            raise AssertionError("the window manager has died")
        status, out = self.run(["wmctrl", "-lp"], check=False)
        if status != 0:
            return None
        found = {}
        for line in out.splitlines():
            wid, _desktop, owner, rest = line.split(None, 3)
            if int(owner) == pid:
                found[int(wid, 16)] = self.title(int(wid, 16))
        return found

    def title(self, wid):
        status, out = self.run(["xdotool", "getwindowname", str(wid)], check=False)
        return out[:-1] if status == 0 and out.endswith("\n") else None

    def geometry(self, wid):
        """(x, y, width, height) of a window's inside, on the screen."""
        out = self.run(["xwininfo", "-id", str(wid)])[1]
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                              "Width", "Height"))

    def has_icon(self, wid):
        return "_NET_WM_ICON(CARDINAL)" in self.run(["xprop", "-id", str(wid), "_NET_WM_ICON"])[1]

    def click(self, box):
        x, y, width, height = box
        # No --sync: it waits for a move, and hangs when the pointer is there already.
        # The server takes the move and the click in order all the same.
        self.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"])

    def press_return(self, wid):
        """Brings a window to the front and presses Return in it, as a user would."""
        self.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.run(["xdotool", "key", "Return"])

    def pixels(self, wid):
        """A picture of a window: (width, its pixels as "rrggbb" texts, row by row)."""
        data = self.run_bytes(["/usr/bin/import", "-window", str(wid), "-depth", "8", "ppm:-"])
        magic, width, height, depth, raster = data.split(maxsplit=4)
        if magic != b"P6" or depth != b"255":
            raise AssertionError("import did not give an 8-bit PPM")
        width, height = int(width), int(height)
        return width, [raster[i:i + 3].hex() for i in range(0, width * height * 3, 3)]

    def run_bytes(self, argv):
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise AssertionError(f"{argv} failed ({done.returncode}): {done.stderr.decode()}")
        return done.stdout

    def set_clipboard(self, text):
        """Puts `text` on the clipboard, held by an xclip that stays in the background."""
        done = subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                              env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT)
        if done.returncode != 0:
            raise AssertionError("xclip could not take the clipboard")
        wait_for("the clipboard to hold the text", lambda: self.clipboard() == text)

    def clipboard(self, target=None):
        argv = ["xclip", "-o", "-selection", "clipboard"]
        if target:
            argv += ["-t", target]
        return self.run(argv)[1]

    def accessible_tree(self, pid):
        """The accessible objects of `pid`'s top-level windows, read over AT-SPI.

        Read in a fresh process each time, so that no cached state of an
        earlier reading shows through.
        """
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--accessible-tree",
                               str(pid)], env=self.env, capture_output=True, timeout=TIMEOUT)
        if done.returncode != 0:
            return []
        return json.loads(done.stdout)


def read_accessible_tree(pid):
    """Prints the accessible windows of process `pid` as JSON (run in a child)."""
    import pyatspi

    def node(accessible):
        try:
            extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            box = [extents.x, extents.y, extents.width, extents.height]
        except NotImplementedError:
            box = None
        try:
            text = accessible.queryText()
            text = text.getText(0, text.characterCount)
        except NotImplementedError:
            text = None
        return {
            "role": accessible.getRoleName(),
            "name": accessible.name,
            "box": box,
            "focused": accessible.getState().contains(pyatspi.STATE_FOCUSED),
            "text": text,
            "showing": accessible.getState().contains(pyatspi.STATE_SHOWING),
            "enabled": accessible.getState().contains(pyatspi.STATE_ENABLED),
            "children": [node(child) for child in accessible if child is not None],
        }

    windows = []
    for application in pyatspi.Registry.getDesktop(0):
        try:
            ours = application is not None and application.get_process_id() == pid
        except Exception:  # a program that has just ended; it is not the one
            continue
        if ours:
            windows += node(application)["children"]
    print(json.dumps(windows))


class Vorlask:
    """A running vorlask in its own working directory; ends it on close()."""

    def __init__(self, desktop, with_icon=True, program=None):
        """Starts `program`, by default the vorlask under test."""
        self.desktop = desktop
        self.dir = tempfile.mkdtemp(prefix="vorlask-", dir=desktop.root)
        self.opened_log = os.path.join(self.dir, "opened.log")
        stand_ins = os.path.join(self.dir, "bin")
        os.mkdir(stand_ins)
        xdg_open = os.path.join(stand_ins, "xdg-open")
        with open(xdg_open, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{self.opened_log}"\n')
        os.chmod(xdg_open, 0o755)
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        if with_icon:
            shutil.copy(KEYS_ICO, work)

        env = dict(desktop.env)
        env.update({
            "PATH": stand_ins + os.pathsep + env["PATH"],
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        self.stdout_path = os.path.join(self.dir, "stdout")
        self.stderr_path = os.path.join(self.dir, "stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([program or VORLASK], cwd=work, env=env, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid
        self.stdout_when_shown = None
        self.window = wait_for("the main window", self._main_window)

    def _main_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"vorlask ended with {self.process.returncode} before its "
                                 f"window showed; stderr: {self.stderr()}")
        for wid, title in (self.desktop.windows(self.pid) or {}).items():
            if title and title.startswith(TITLE_START):
                self.stdout_when_shown = self.stdout()
                return wid
        return None

    def close(self):
        kill_group(self.process)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().splitlines()

    def wait_exit(self):
        try:
            return self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError("vorlask did not end") from None

    def accessible_window(self, role, name, ready=lambda window: True):
        """Waits for an accessible top-level window (of any role when `role` is
        None) and returns it."""

        def probe():
            for window in self.desktop.accessible_tree(self.pid):
                if (role in (None, window["role"]) and window["name"] == name and
                        ready(window)):
                    return window
            return None

        return wait_for(f"the accessible {role} {name!r}", probe)

    def main_accessible(self):
        """The main window's accessible tree, once all its widgets are there."""
        title = self.desktop.title(self.window)

        def complete(window):
            return sum(1 for child in window["children"] if child["box"]) >= len(LABELS) + len(
                BUTTONS_TOP_DOWN)

        return self.accessible_window("frame", title, complete)

    def drawn_faults(self):
        """Waits for the window to be drawn in its colours; returns what is still
        off when it never is (empty when all is well)."""
        window = self.main_accessible()
        deadline = time.monotonic() + TIMEOUT
        while True:
            faults = colour_faults(window, self.desktop.pixels(self.window))
            if not faults or time.monotonic() > deadline:
                return faults
            time.sleep(POLL)

    def activate(self):
        """Brings the main window to the front with the keyboard's focus, as the
        window manager does for a window that has just opened."""
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])

    def focused(self):
        """The name of the main window's widget that has the keyboard's focus, or None."""
        for child in self.main_accessible()["children"]:
            if child["focused"]:
                return child["name"]
        return None

    def framed(self, name):
        """Whether the button `name` shows a focus frame: colours drawn inside it
        that are not its text's colour blended with the black background."""
        window = self.main_accessible()
        wx, wy = window["box"][:2]
        x, y, w, h = self.button(name)
        width, pixels = self.desktop.pixels(self.window)
        foreign = sum(1 for row in range(y - wy, y - wy + h)
                      for column in range(x - wx, x - wx + w)
                      if not blend_on_black(pixels[row * width + column], TEXT_COLOURS[name]))
        # A frame around the button is hundreds of pixels.
        return foreign > 2 * (w + h) // 2

    def button(self, text):
        for child in self.main_accessible()["children"]:
            if child["role"] == "push button" and child["name"] == text:
                return child["box"]
        raise AssertionError(f"no button {text!r}")

    def box(self, title):
        """Waits for a message box titled `title`; returns (window id, its text)."""
        wid = wait_for(f"the box {title!r}", lambda: next(
            (w for w, t in (self.desktop.windows(self.pid) or {}).items() if t == title), None))
        alert = self.accessible_window("alert", title)
        texts = [child["name"] for child in alert["children"] if child["role"] == "label"]
        if len(texts) != 1:
            raise AssertionError(f"box {title!r} holds labels {texts}")
        return wid, texts[0]

    def text_indent(self, wid, title):
        """How far right of its label's left edge the ink of a box's first line
        of text begins, in pixels."""
        alert = self.accessible_window("alert", title)
        x, y, w, h = next(child["box"] for child in alert["children"] if child["role"] == "label")
        wx, wy = self.desktop.geometry(wid)[:2]
        width, pixels = self.desktop.pixels(wid)
        rows = [pixels[(y - wy + row) * width + x - wx:][:w] for row in range(h)]
        background = collections.Counter(rows[0]).most_common(1)[0][0]
        first_line = []
        for row in rows:
            inked = [column for column, pixel in enumerate(row) if pixel != background]
            if inked:
                first_line += inked
            elif first_line:
                break
        if not first_line:
            raise AssertionError(f"the box {title!r} shows no text")
        return min(first_line)

    def dismiss(self, wid):
        self.desktop.press_return(wid)

        def closed():
            windows = self.desktop.windows(self.pid)
            return windows is not None and wid not in windows

        wait_for("the box to close", closed)


@functools.lru_cache(maxsize=None)
def blend_on_black(pixel, colour):
    """Whether `pixel` ("rrggbb") is `colour` blended with black, as the
    anti-aliased edges of text are."""
    pixel, colour = ([int(text[i:i + 2], 16) for i in (0, 2, 4)] for text in (pixel, colour))
    share = sum(p * c for p, c in zip(pixel, colour)) / sum(c * c for c in colour)
    return all(abs(p - share * c) <= 24 for p, c in zip(pixel, colour))


def colour_faults(window, picture):
    """What is off in a picture of the main window: the background is not black,
    or a widget does not show its text colour on black. The focus frame, in a
    colour of its own, is left out."""
    width, pixels = picture
    faults = []
    if collections.Counter(pixels).most_common(1)[0][0] != BLACK:
        faults.append("the window is not black")
    wx, wy = window["box"][:2]
    for child in window["children"]:
        x, y, w, h = child["box"]
        colour = TEXT_COLOURS[child["name"]]
        inside = collections.Counter(pixel for row in range(y - wy, y - wy + h)
                                     for column in range(x - wx, x - wx + w)
                                     for pixel in [pixels[row * width + column]]
                                     if blend_on_black(pixel, colour))
        # Anti-aliasing blends the edges; the strokes keep the colour itself.
        top = [drawn for drawn, _ in inside.most_common(3)]
        wanted = [BLACK, colour]
        if top[0] != wanted[0] or wanted[1] not in top:
            faults.append(f"{child['name']!r} shows {top}, wants {wanted}")
    return faults


def children(window, role):
    return [child for child in window["children"] if child["role"] == role]


class WindowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorlask-e2e-")
        cls.desktop = Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, with_icon=True, program=None):
        program = Vorlask(self.desktop, with_icon, program)
        self.addCleanup(program.close)
        return program

    def assert_layout(self, window):
        """Labels stacked from the top in order, buttons from the bottom, all centred."""
        wx, wy, ww, wh = window["box"]
        labels = children(window, "label")
        buttons = {b["name"]: b["box"] for b in children(window, "push button")}
        self.assertEqual([label["name"] for label in labels], LABELS)
        column = [label["box"] for label in labels] + [buttons[name] for name in BUTTONS_TOP_DOWN]
        for name, (x, _y, width, _height) in zip(LABELS + BUTTONS_TOP_DOWN, column):
            with self.subTest(centred=name):
                self.assertLessEqual(abs((x + width / 2) - (wx + ww / 2)), 1)

        label_boxes = column[:len(LABELS)]
        self.assertEqual(label_boxes[0][1], wy, "the first label starts at the top")
        for upper, lower in zip(label_boxes, label_boxes[1:]):
            self.assertEqual(lower[1], upper[1] + upper[3], "labels stand directly in order")

        button_boxes = column[len(LABELS):]
        for upper, lower in zip(button_boxes, button_boxes[1:]):
            self.assertEqual(lower[1], upper[1] + upper[3], "buttons stand directly in order")
        last = button_boxes[-1]
        self.assertEqual(last[1] + last[3], wy + wh, "QUIT ends at the bottom")
        self.assertGreaterEqual(button_boxes[0][1], label_boxes[-1][1] + label_boxes[-1][3],
                                "free space lies between the labels and the buttons")

    def test_window_as_it_opens(self):
        program = self.start()
        self.assertEqual(program.stdout_when_shown.count(BANNER), 1,
                         "the banner is out once before the window shows")
        self.assertNotIn("keys.ico", program.stderr())

        title = self.desktop.title(program.window)
        self.assertTrue(title.startswith(TITLE_START), title)
        self.assertEqual(self.desktop.geometry(program.window)[2:], SIZE)
        self.assertTrue(self.desktop.has_icon(program.window))

        window = program.main_accessible()
        self.assertEqual(tuple(window["box"][2:]), SIZE)
        self.assertEqual(sorted(b["name"] for b in children(window, "push button")),
                         sorted(BUTTONS_TOP_DOWN))
        self.assert_layout(window)

        # A bigger window keeps the labels at the top and the buttons at the bottom.
        self.desktop.run(["xdotool", "windowsize", "--sync", str(program.window), "700", "500"])
        resized = program.accessible_window("frame", title,
                                            lambda w: tuple(w["box"][2:]) == (700, 500))
        self.assert_layout(resized)

    def test_colours(self):
        program = self.start()
        self.assertEqual(program.drawn_faults(), [])

    def test_quick_password(self):
        program = self.start()
        clipboards = []
        for _ in range(2):  # the second press works as the first
            program.desktop.click(program.button(QUICK))
            warning, text = program.box(WARNING_TITLE)
            self.assertEqual(text, WARNING_TEXT)
            program.dismiss(warning)

            result, text = program.box(RESULT_TITLE)
            # Monospace: the two spaces in front take the room of two characters.
            self.assertGreaterEqual(program.text_indent(result, RESULT_TITLE),
                                    2 * self.character_width(program) - 1)
            clipboard = self.desktop.clipboard()
            self.assertTrue(clipboard.startswith(" "), repr(clipboard))
            password = clipboard[1:]
            self.assertLessEqual(len(password), MAX_PASSWORD)
            self.assertLessEqual(set(password), PASSWORD_CHARACTERS, repr(password))
            self.assertEqual(text, " " + clipboard + " " + RESULT_TAIL)
            self.assertIn(PASSWORD_HINT, self.desktop.clipboard("TARGETS").split())
            self.assertEqual(self.desktop.clipboard(PASSWORD_HINT), "secret")
            program.dismiss(result)
            clipboards.append(clipboard)
        self.assertNotEqual(clipboards[0], clipboards[1], "each press makes a new password")
        self.assertIsNone(program.process.poll(), "the window stays open")

    def character_width(self, program):
        """The width of one character of the window's monospace font, from the
        label it fits exactly."""
        label = next(child for child in program.main_accessible()["children"]
                     if child["name"] == LABELS[-1])
        return label["box"][2] / len(LABELS[-1])

    def test_keyboard_starts_on_quick_password_and_tabs_down(self):
        program = self.start()
        program.activate()
        self.assertEqual(wait_for("a focused widget", program.focused), QUICK)
        self.assertTrue(wait_for("the focus frame", lambda: program.framed(QUICK)))
        for name in BUTTONS_TOP_DOWN[1:]:
            self.desktop.run(["xdotool", "key", "Tab"])
            self.assertEqual(wait_for(f"the focus on {name!r}",
                                      lambda name=name: program.focused() == name and name), name)
            self.assertTrue(wait_for(f"the focus frame on {name!r}",
                                     lambda name=name: program.framed(name)))
        self.assertFalse(program.framed(QUICK), "the frame went with the focus")

    def test_space_right_after_start_makes_a_password(self):
        program = self.start()
        program.activate()
        self.desktop.run(["xdotool", "key", "space"])
        warning, text = program.box(WARNING_TITLE)
        self.assertEqual(text, WARNING_TEXT)
        self.assertIsNone(program.process.poll(), "the window stays open")
        program.dismiss(warning)
        program.dismiss(program.box(RESULT_TITLE)[0])

    def test_failed_run_tells_the_user_and_the_next_press_works(self):
        if not FIRST_RUN_FAILS:
            self.skipTest("no build whose first run fails was given")
        program = self.start(program=FIRST_RUN_FAILS)
        self.desktop.set_clipboard("an earlier text")
        program.desktop.click(program.button(QUICK))
        program.dismiss(program.box(WARNING_TITLE)[0])

        failed, text = program.box(FAILED_TITLE)
        self.assertEqual(text, FAILED_TEXT)
        self.assertEqual(self.desktop.clipboard(), "an earlier text")
        self.assertNotIn(RESULT_TITLE, self.desktop.windows(program.pid).values())
        report = program.stderr().splitlines()
        self.assertEqual(len(report), 1, report)
        self.assertTrue(report[0].startswith(QUICK + " failed in Randomizer::_Randomize: "),
                        report[0])
        program.dismiss(failed)

        program.desktop.click(program.button(QUICK))
        program.dismiss(program.box(WARNING_TITLE)[0])
        result, text = program.box(RESULT_TITLE)
        clipboard = self.desktop.clipboard()
        self.assertNotEqual(clipboard, "an earlier text")
        self.assertEqual(text, " " + clipboard + " " + RESULT_TAIL)
        program.dismiss(result)
        self.assertIsNone(program.process.poll(), "the window stays open")

    def test_without_a_display_says_so_in_one_line(self):
        env = {name: value for name, value in self.desktop.env.items() if name != "DISPLAY"}
        done = subprocess.run([VORLASK], env=env, cwd=self.root, capture_output=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.stderr.decode().splitlines(), [NO_DISPLAY])
        self.assertEqual(done.returncode, 1)

    def test_visit_website_opens_the_page(self):
        program = self.start()
        program.desktop.click(program.button(WEBSITE))
        self.assertEqual(wait_for("xdg-open to be called", program.opened), [WEB_PAGE])
        self.assertIsNone(program.process.poll())

    def test_ways_to_end(self):
        def quit_button(program):
            program.desktop.click(program.button(QUIT))

        def close_control(program):
            # _NET_CLOSE_WINDOW: the window manager asks the window to close.
            program.desktop.run(["wmctrl", "-i", "-c", hex(program.window)])

        for end in (quit_button, close_control):
            with self.subTest(end=end.__name__):
                program = self.start()
                end(program)
                self.assertEqual(program.wait_exit(), 0)

    def test_missing_icon_still_opens(self):
        program = self.start(with_icon=False)
        self.assertTrue(self.desktop.title(program.window).startswith(TITLE_START))
        lines = [line for line in program.stderr().splitlines() if "keys.ico" in line]
        self.assertEqual(len(lines), 1, program.stderr())
        self.assertIn("could not be read", lines[0])
        self.assertTrue(self.desktop.has_icon(program.window), "the built-in icon stands in")
        self.assertEqual(tuple(program.main_accessible()["box"][2:]), SIZE)


def screenshot(out):
    """Writes a PNG of the window as it opens."""
    root = tempfile.mkdtemp(prefix="vorlask-shot-")
    desktop = Desktop(root)
    try:
        program = Vorlask(desktop)
        try:
            faults = program.drawn_faults()
            if faults:
                raise AssertionError(f"the window looks wrong: {faults}")
            desktop.run(["/usr/bin/import", "-window", str(program.window), os.path.abspath(out)])
        finally:
            program.close()
    finally:
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    global VORLASK, KEYS_ICO, FIRST_RUN_FAILS
    if len(argv) == 3 and argv[1] == "--accessible-tree":
        read_accessible_tree(int(argv[2]))
        return 0
    shot = None
    if len(argv) > 2 and argv[1] == "--first-run-fails":
        FIRST_RUN_FAILS = os.path.abspath(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) > 2 and argv[1] == "--screenshot":
        shot = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    VORLASK, KEYS_ICO = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if shot:
        screenshot(shot)
        return 0
    result = unittest.main(argv=argv[:1] + argv[3:], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
