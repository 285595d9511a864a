#!/usr/bin/env python3
"""A vault in a folder that two Syncthing devices on this machine share:

    vault_syncthing.py CLI

Both devices change the vault while apart; Syncthing keeps one change and
leaves the other as a conflict copy, which vorlask-cli merges back. Exits 77
(skipped) when syncthing is not installed.
"""

import copy
import ctypes
import fnmatch
import json
import os
import re
import secrets as random_texts
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

CLI = sys.argv[1]
SKIPPED = 77
MASTER = "master pässword 1"
# scrypt's cheapest n within bounds, so that each unlock takes milliseconds
FAST = ["--scrypt-n", "16384"]
FOLDER = "vault-folder"
# What a user keeps out of the sync: the lock and the backup are this
# device's own, and their conflict copies would be too.
IGNORED = ["vault.json.lock", "vault.json.bak", "vault.json.sync-conflict-*"]
CONFLICT = re.compile(r"^vault\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}\.json$")
MERGED = re.compile(r"^vorlask-cli: merged the sync conflict copy '(.+)': (\d+) added, "
                    r"(\d+) updated, (\d+) removed, (\d+) kept in history$")
SIDES = []


def fail(message):
    print(f"vault_syncthing: {message}", file=sys.stderr)
    for side in SIDES:
        if os.path.exists(side.log):
            with open(side.log, encoding="utf-8", errors="replace") as log:
                tail = log.readlines()[-30:]
            print(f"--- the last lines of {side.name}'s Syncthing log:", file=sys.stderr)
            sys.stderr.writelines(tail)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def cli(*args, secrets=()):
    """Runs vorlask-cli vault ARGS with each secret a line of standard input."""
    stdin = "".join(s + "\n" for s in secrets).encode()
    try:
        return subprocess.run([CLI, "vault", *args], input=stdin, capture_output=True,
                              timeout=30)
    except subprocess.TimeoutExpired:
        fail(f"{' '.join(args)} did not finish within 30 seconds")


def ok(*args, secrets=()):
    result = cli(*args, secrets=secrets)
    check(result.returncode == 0,
          f"{' '.join(args)} exited {result.returncode}: {result.stderr.decode()}")
    return result


def wait_for(what, predicate, timeout):
    """The first true value of predicate(), polled until `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"no {what} after {timeout} seconds")
        time.sleep(0.25)


def free_ports(count):
    """Ports free on 127.0.0.1 now, all different (held open together while chosen)."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def die_with_the_test():
    """Asks the kernel to end the child when the test ends, even by SIGKILL."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


class Side:
    """One Syncthing device: its home, its copy of the shared folder, its process."""

    def __init__(self, work, name, gui_port, listen_port):
        self.name = name
        self.home = os.path.join(work, name, "syncthing")
        self.folder = os.path.join(work, name, "sync")
        self.vault = os.path.join(self.folder, "vault.json")
        self.log = os.path.join(work, name, "syncthing.log")
        self.gui_port, self.listen_port = gui_port, listen_port
        self.api_key = random_texts.token_urlsafe(24)
        self.process = None
        generated = subprocess.run(["syncthing", "generate", f"--home={self.home}",
                                    "--no-default-folder", "--skip-port-probing"],
                                   capture_output=True, timeout=60)
        check(generated.returncode == 0, f"syncthing generate for {name}: {generated.stderr}")
        self.config = os.path.join(self.home, "config.xml")
        self.device_id = ET.parse(self.config).getroot().find("device").get("id")
        # The marker tells Syncthing the folder is there; .stignore is never synced, so each
        # side needs its own.
        os.makedirs(os.path.join(self.folder, ".stfolder"))
        with open(os.path.join(self.folder, ".stignore"), "w", encoding="utf-8") as out:
            out.write("".join(pattern + "\n" for pattern in IGNORED))

    def configure(self, peer):
        """Shares the folder with `peer` only, at its fixed address; nothing leaves the machine."""
        tree = ET.parse(self.config)
        root = tree.getroot()
        root.find("device").set("name", self.name)
        options = root.find("options")
        for name, value in {
                "listenAddress": f"tcp://127.0.0.1:{self.listen_port}",
                "globalAnnounceEnabled": "false", "localAnnounceEnabled": "false",
                "relaysEnabled": "false", "natEnabled": "false",
                "urAccepted": "-1", "autoUpgradeIntervalH": "0",
                "crashReportingEnabled": "false", "startBrowser": "false",
                "announceLANAddresses": "false",
                # The restarted side is found again within seconds, not a minute.
                "reconnectionIntervalS": "1"}.items():
            element = options.find(name)
            check(element is not None, f"no option {name} in the generated config")
            element.text = value
        gui = root.find("gui")
        gui.find("address").text = f"127.0.0.1:{self.gui_port}"
        gui.find("apikey").text = self.api_key

        defaults = root.find("defaults")
        device = copy.deepcopy(defaults.find("device"))
        device.set("id", peer.device_id)
        device.set("name", peer.name)
        device.find("address").text = f"tcp://127.0.0.1:{peer.listen_port}"
        root.append(device)

        folder = copy.deepcopy(defaults.find("folder"))
        folder.set("id", FOLDER)
        folder.set("label", "vault")
        folder.set("path", self.folder)
        # Changes are seen within a second or two; the test also asks for scans.
        folder.set("rescanIntervalS", "5")
        folder.set("fsWatcherEnabled", "true")
        folder.set("fsWatcherDelayS", "1")
        shared_with = ET.SubElement(folder, "device", {"id": peer.device_id, "introducedBy": ""})
        ET.SubElement(shared_with, "encryptionPassword")
        root.insert(0, folder)
        tree.write(self.config)

    def start(self):
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                ["syncthing", "serve", f"--home={self.home}", "--no-browser", "--no-restart",
                 "--no-upgrade", "--logflags=3"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=die_with_the_test,
                # Inner process: no monitor above it, so the pid held here is Syncthing itself.
                env=dict(os.environ, STMONITORED="1", STNORESTART="1", STNOUPGRADE="1"))
        wait_for(f"answer from {self.name}'s REST API on port {self.gui_port}",
                 lambda: self.rest("GET", "/rest/system/ping", quiet=True), 15)

    def stop(self):
        """Ends the process by its pid: asked first, then killed."""
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=15)
        self.process = None

    def rest(self, method, path, quiet=False, **params):
        """The decoded answer of a REST call; None on a refused connection when `quiet`."""
        url = f"http://127.0.0.1:{self.gui_port}{path}"
        if params:
            url += "?" + urllib.parse.urlencode(params)
        request = urllib.request.Request(url, method=method, headers={"X-API-Key": self.api_key})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                body = response.read()
        except OSError as error:  # refused, timed out, or an HTTP error status
            if quiet:
                return None
            fail(f"{method} {path} on {self.name}: {error}")
        return json.loads(body) if body else {}

    def scan(self):
        """Returns once Syncthing has looked at the folder again."""
        self.rest("POST", "/rest/db/scan", folder=FOLDER)

    def synced_names(self):
        return sorted(name for name in os.listdir(self.folder)
                      if name not in (".stfolder", ".stignore")
                      and not any(fnmatch.fnmatch(name, p) for p in IGNORED))

    def conflict_copies(self):
        return [name for name in os.listdir(self.folder) if "sync-conflict" in name]

    def ls(self):
        result = ok("ls", "--vault", self.vault, secrets=[MASTER])
        return result.stdout.decode(), result.stderr.decode()


def in_sync(a, b):
    """The synced names when both sides are connected, idle, need nothing from each other
    and hold the same bytes; otherwise None."""
    for side, peer in ((a, b), (b, a)):
        connections = side.rest("GET", "/rest/system/connections")["connections"]
        if not connections.get(peer.device_id, {}).get("connected"):
            return None
        status = side.rest("GET", "/rest/db/status", folder=FOLDER)
        if status["state"] != "idle" or status["needTotalItems"] or status["pullErrors"]:
            return None
        completion = side.rest("GET", "/rest/db/completion", folder=FOLDER,
                               device=peer.device_id)
        if completion["completion"] != 100 or completion["needItems"] or \
                completion["needDeletes"]:
            return None
    names = a.synced_names()
    if names != b.synced_names():
        return None
    for name in names:
        try:
            if read_bytes(os.path.join(a.folder, name)) != read_bytes(os.path.join(b.folder, name)):
                return None
        except FileNotFoundError:  # replaced just now
            return None
    return names


def flow(work):
    gui_a, listen_a, gui_b, listen_b = free_ports(4)
    a = Side(work, "side-a", gui_a, listen_a)
    b = Side(work, "side-b", gui_b, listen_b)
    SIDES.extend([a, b])
    a.configure(b)
    b.configure(a)
    a.start()
    b.start()

    # The vault is made on A and reaches B.
    ok("init", "--vault", a.vault, *FAST, secrets=[MASTER])
    ok("add", "Mail", "--username", "alice", "--url", "https://mail.example",
       "--vault", a.vault, secrets=[MASTER, "mail secret"])
    ok("add", "Bank", "--username", "bob", "--vault", a.vault, secrets=[MASTER, "bank secret"])
    ok("add", "Forum", "--username", "carol", "--vault", a.vault,
       secrets=[MASTER, "forum secret"])
    a.scan()
    wait_for("sync of the new vault to B", lambda: in_sync(a, b) == ["vault.json"], 20)
    first = "Bank\tbob\t\nForum\tcarol\t\nMail\talice\thttps://mail.example\n"
    shown = b.ls()
    check(shown == (first, ""), f"ls on B after the first sync: {shown}")

    # Apart, each side changes the vault; B's change comes later, so that the two
    # versions have different modification times.
    b.stop()
    ok("add", "Shop", "--username", "dave", "--vault", a.vault, secrets=[MASTER, "shop secret"])
    ok("edit", "Mail", "--url", "https://new-mail.example", "--vault", a.vault,
       secrets=[MASTER])
    a.scan()
    time.sleep(1.5)
    ok("add", "Games", "--username", "erin", "--vault", b.vault, secrets=[MASTER, "games"])
    ok("rm", "Forum", "--vault", b.vault, secrets=[MASTER])
    check(os.stat(b.vault).st_mtime > os.stat(a.vault).st_mtime + 1,
          "the two changes have modification times less than a second apart")
    changed_on_a, changed_on_b = read_bytes(a.vault), read_bytes(b.vault)

    # Together again: Syncthing keeps one version and leaves the other as a copy.
    b.start()
    holders = []

    def conflict_settled():
        if not holders:
            holders.extend(side for side in (a, b) if side.conflict_copies())
        names = in_sync(a, b)
        return names if names and any(CONFLICT.match(n) for n in names) else None

    names = wait_for("conflict copy of vault.json synced between both sides",
                     conflict_settled, 40)
    copies = [n for n in names if CONFLICT.match(n)]
    check(len(copies) == 1 and names == sorted(copies + ["vault.json"]),
          f"after the conflict the folder holds {names}")
    check(not [n for side in (a, b) for n in side.conflict_copies() if n not in copies],
          f"conflict copies of ignored files: {a.conflict_copies()} {b.conflict_copies()}")
    # The newer change wins: the vault is B's, the copy A's.
    check(read_bytes(a.vault) == changed_on_b, "the synced vault is not B's change")
    check(read_bytes(os.path.join(a.folder, copies[0])) == changed_on_a,
          "the conflict copy is not A's change")

    # The side that held the copy first merges it and removes it.
    holder = holders[0]
    listing, said = holder.ls()
    lines = said.splitlines()
    check(len(lines) == 1 and MERGED.match(lines[0]),
          f"ls on {holder.name} with the conflict copy said {said!r}")
    named, added, updated, removed, kept = MERGED.match(lines[0]).groups()
    check(os.path.basename(named) == copies[0], f"the merge named {named!r}, not {copies[0]}")
    # From A's copy come one add and one edit (whose earlier version joins the history); B's
    # removal is in the vault already.
    check((added, updated, removed, kept) == ("1", "1", "0", "1"),
          f"the merge's counts: {lines[0]}")
    check(holder.conflict_copies() == [], f"the copy is still beside the vault on {holder.name}")
    merged = ("Bank\tbob\t\nGames\terin\t\nMail\talice\thttps://new-mail.example\n"
              "Shop\tdave\t\n")
    check(listing == merged, f"ls on {holder.name} after the merge: {listing!r}")

    # The merged vault and the copy's removal reach the other side; nothing is left to merge.
    holder.scan()
    wait_for("sync of the merged vault and of the copy's removal",
             lambda: in_sync(a, b) == ["vault.json"], 20)
    for side in (a, b):
        shown = side.ls()
        check(shown == (merged, ""), f"ls on {side.name} after the sync: {shown}")
        check(side.conflict_copies() == [], f"conflict copies left on {side.name}: "
              f"{side.conflict_copies()}")


def main():
    if shutil.which("syncthing") is None:
        print("vault_syncthing: skipped, syncthing is not installed (apt-get install syncthing)")
        sys.exit(SKIPPED)
    # A timeout's SIGTERM ends the test through the finally block below, which ends Syncthing.
    signal.signal(signal.SIGTERM, lambda *_: fail("terminated"))
    work = tempfile.mkdtemp(prefix="vorlask-syncthing-")
    try:
        flow(work)
    finally:
        for side in SIDES:
            side.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("vault_syncthing: passed")


if __name__ == "__main__":
    main()
