#!/usr/bin/python3
"""vorlask-cli.exe's vault verbs end to end under Wine, one flow per run:

    [WINE=command] vault_cli_e2e.py verbs VORLASK-CLI.EXE DOCS LINUX-CLI
    [WINE=command] vault_cli_e2e.py clip VORLASK-CLI.EXE CLIPBOARD-HOLDER.EXE

verbs: every verb with its secrets on standard input, with the texts and exit
statuses of the Linux build; vaults both ways between vorlask-cli.exe and the
Linux vorlask-cli (LINUX-CLI), and read by the Python reader of
docs/vault-format.md (DOCS). clip: the clipboard on a private X server
(Xvfb), read back with xclip while the program still runs; the prefix's
Wine processes must have ended before, so that they join its display.
CLIPBOARD-HOLDER.EXE keeps the clipboard open until it is killed.

Files are named relative to a scratch folder that Wine reaches through its
drive Z:, or as Z:\\... paths.
"""

import base64
import contextlib
import csv
import glob
import hmac
import io
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from cryptography.fernet import InvalidToken

WINE = os.environ.get("WINE", "wine")
FLOW = sys.argv[1] if len(sys.argv) > 1 else ""
MASTER = "master pässword 1"
FAST = ["--scrypt-n", "16384"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}", file=sys.stderr)
    return condition


def windows_path(path):
    """`path` as a Windows program names it: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


class Result:
    def __init__(self, done):
        self.status = done.returncode
        self.out = done.stdout.decode()
        # Standard error is text on Windows: "\r\n" ends its lines.
        self.err = done.stderr.decode().replace("\r\n", "\n")


def run(program, args, secrets=(), env=None, cwd=None, stdin=None):
    """Runs PROGRAM vault ARGS, each secret a line of standard input."""
    command = ([WINE] if program.endswith(".exe") else []) + [program, "vault", *args]
    data = stdin if stdin is not None else "".join(s + "\n" for s in secrets).encode()
    return Result(subprocess.run(command, input=data, capture_output=True, env=env, cwd=cwd,
                                 timeout=120))


class Tool:
    """One vorlask-cli, Windows or Linux, run in the folder `cwd`."""

    def __init__(self, program, cwd):
        self.program, self.cwd = program, cwd

    def cli(self, *args, secrets=(), env=None, stdin=None):
        return run(self.program, args, secrets, env, self.cwd, stdin)

    def ok(self, *args, secrets=(), env=None, stdin=None):
        result = self.cli(*args, secrets=secrets, env=env, stdin=stdin)
        check(result.status == 0, f"{self.name()} {' '.join(args)}: exit {result.status}: "
                                  f"{result.err}")
        return result.out

    def refused(self, status, *args, secrets=(), env=None):
        """Runs a verb that must fail with `status`; returns its one line of error."""
        result = self.cli(*args, secrets=secrets, env=env)
        check(result.status == status,
              f"{self.name()} {' '.join(args)}: exit {result.status}, not {status}: {result.err}")
        if status == 1:
            check(len(result.err.splitlines()) == 1 and result.err.startswith("vorlask-cli: "),
                  f"{self.name()} {' '.join(args)}: not one line on standard error: {result.err!r}")
        return result.err

    def name(self):
        return os.path.basename(self.program)


def docs_reader(docs):
    """The reader of docs/vault-format.md, as a user would paste it."""
    with open(docs, encoding="utf-8") as source:
        blocks = re.findall(r"```python\n(.*?)```", source.read(), re.S)
    scope = {}
    exec(blocks[0], scope)  # pylint: disable=exec-used
    return scope["read_vault"]


def fields(entry):
    return tuple(entry[k] for k in ("title", "username", "password", "url", "notes"))


def with_tz(zone):
    return dict(os.environ, TZ=zone)


# Texts beyond ASCII in every field, a line break in the notes.
FIELDS = ("Ünïcode ✓ 世界", "usér ü", "pässwörd ✓ 🔑", "https://例え.jp/?ä=1", "nötes\nline 2 ✓")


def commands(exe, read_vault):
    """Every verb of vorlask-cli.exe, as the Linux e2e runs them."""
    vault = "vault.json"
    ok, refused = exe.ok, exe.refused
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    before = open(os.path.join(exe.cwd, vault), "rb").read()
    check("exists already" in refused(1, "init", "--vault", vault, *FAST, secrets=["other"]),
          "init over a vault: not told")
    check(open(os.path.join(exe.cwd, vault), "rb").read() == before, "init changed a vault")
    check("empty" in refused(1, "init", "--vault", "empty.json", *FAST, secrets=[""]),
          "init with an empty master password")

    ok("add", "Mail", "--vault", vault, "--username", "alice", "--url", "https://mail.example",
       "--notes", "the work one", secrets=[MASTER, "mail secret"])
    ok("add", "bank", "--vault", vault, "--generate", secrets=[MASTER])
    ok("add", "forum", "--vault", vault, "--notes", "ALICE's", secrets=[MASTER, ""])
    ok("add", "Zeta", "--vault", vault, secrets=[MASTER, "z"])
    ok("add", "Über", "--vault", vault, secrets=[MASTER, "ü"])
    check('another entry is titled "Mail"' in refused(1, "add", "Mail", "--vault", vault,
                                                      secrets=[MASTER, "again"]),
          "add of a taken title")
    check("wrong master password" in refused(1, "add", "Other", "--vault", vault,
                                             secrets=["wrong", "x"]), "a wrong master password")
    refused(2, "add", "--vault", vault, secrets=[MASTER, "x"])
    refused(2, "frobnicate", "--vault", vault, secrets=[MASTER])
    check("standard input ended before the master password" in
          refused(1, "ls", "--vault", vault, secrets=[]), "no master password: not told")

    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check(listing == "bank\t\t\nforum\t\t\nMail\talice\thttps://mail.example\nZeta\t\t\nÜber\t\t\n",
          f"ls: {listing!r}")
    check(ok("ls", "alice", "--vault", vault, secrets=[MASTER]).splitlines() ==
          ["forum\t\t", "Mail\talice\thttps://mail.example"], "ls alice")
    check(ok("ls", "über", "--vault", vault, secrets=[MASTER]) == "Über\t\t\n", "ls über")

    shown = ok("show", "Mail", "--vault", vault, secrets=[MASTER])
    check("mail secret" not in shown, "show printed the password")
    check("username: alice\n" in shown and "notes: the work one\n" in shown and
          re.search(r"^id: [0-9a-f]{32}$", shown, re.M) and
          re.search(r"^created: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$", shown, re.M) and
          "earlier versions: 0\n" in shown, f"show: {shown!r}")
    check(ok("show", "Mail", "--password", "--vault", vault, secrets=[MASTER]) == "mail secret\n",
          "show --password")
    generated = ok("show", "bank", "--password", "--vault", vault, secrets=[MASTER])
    check(0 < len(generated.rstrip("\n")) <= 20, f"generated password {generated!r}")
    check("no entry titled 'nothing'" in refused(1, "show", "nothing", "--vault", vault,
                                                 secrets=[MASTER]), "show of a missing entry")

    ok("edit", "Mail", "--title", "mail", "--url", "https://new.example", "--password",
       "--vault", vault, secrets=[MASTER, "new secret"])
    entry = [e for e in read_vault(os.path.join(exe.cwd, vault), MASTER) if e["title"] == "mail"]
    check(len(entry) == 1 and fields(entry[0])[:4] ==
          ("mail", "alice", "new secret", "https://new.example"), f"edit: {entry}")
    refused(2, "edit", "mail", "--password", "--generate", "--vault", vault, secrets=[MASTER])
    refused(2, "edit", "mail", "--vault", vault, secrets=[MASTER])
    same = exe.cli("edit", "mail", "--username", "alice", "--vault", vault, secrets=[MASTER])
    check(same.status == 0 and same.err ==
          "vorlask-cli: the entry already holds that: nothing was changed\n",
          f"an edit to the same texts: {same.status} {same.err!r}")

    # history and restore, times in the zone TZ gives (the C runtime's form).
    rows = [line.split("\t") for line in
            ok("history", "mail", "--password", "--vault", vault, secrets=[MASTER],
               env=with_tz("UTC0")).splitlines()]
    check(len(rows) == 1 and rows[0][0] == "1" and rows[0][2] == "title, password, url" and
          rows[0][3] == "mail secret", f"history: {rows}")
    modified = [e for e in read_vault(os.path.join(exe.cwd, vault), MASTER)
                if e["title"] == "mail"][0]["history"][0]["modified"]
    for zone, offset in (("UTC0", "+00:00"), ("IST-5:30", "+05:30"), ("NST3:30", "-03:30")):
        rows = [line.split("\t") for line in
                ok("history", "mail", "--vault", vault, secrets=[MASTER],
                   env=with_tz(zone)).splitlines()]
        expected = subprocess.run(
            ["date", "-d", f"@{modified}", "+%Y-%m-%dT%H:%M:%S%:z"],
            env=with_tz({"UTC0": "UTC", "IST-5:30": "IST-5:30", "NST3:30": "NST3:30"}[zone]),
            capture_output=True, check=True).stdout.decode().strip()
        check(rows[0][1] == expected and rows[0][1].endswith(offset),
              f"history with TZ={zone}: {rows[0][1]}, want {expected}")
    history = exe.cli("history", "bank", "--vault", vault, secrets=[MASTER])
    check(history.status == 0 and history.out == "" and
          history.err == "vorlask-cli: 'bank' has no earlier versions\n",
          f"history without versions: {history.err!r}")
    check("'mail' has no earlier version 2: its one earlier version is 1" in
          refused(1, "restore", "mail", "2", "--vault", vault, secrets=[MASTER]),
          "restore out of range")
    refused(2, "restore", "mail", "two", "--vault", vault, secrets=[MASTER])
    ok("restore", "mail", "1", "--vault", vault, secrets=[MASTER])
    check(ok("show", "Mail", "--password", "--vault", vault, secrets=[MASTER]) == "mail secret\n",
          "restore: the password")

    ok("rm", "forum", "--vault", vault, secrets=[MASTER])
    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check([line.split("\t")[0] for line in listing.splitlines()] == ["bank", "Mail", "Zeta", "Über"],
          f"rm: {listing!r}")
    refused(1, "rm", "forum", "--vault", vault, secrets=[MASTER])
    check(sorted(e["title"] for e in read_vault(os.path.join(exe.cwd, vault + ".bak"), MASTER)) ==
          sorted(["bank", "forum", "Mail", "Über", "Zeta"]), "the backup")

    # A new master password, with CRLF line ends taken off.
    ok("passwd", "--vault", vault, stdin=f"{MASTER}\r\nnew master\r\n".encode())
    refused(1, "ls", "--vault", vault, secrets=[MASTER])
    try:
        read_vault(os.path.join(exe.cwd, vault + ".bak"), MASTER)
        check(False, "the backup opens with the old master password")
    except InvalidToken:
        pass
    check(len(read_vault(os.path.join(exe.cwd, vault), "new master")) == 4, "after passwd")
    missing = refused(1, "ls", "--vault", "missing ü.json", secrets=[MASTER])
    check("there is no vault at 'missing ü.json': make one with vorlask-cli vault init" in missing,
          f"a missing vault: {missing!r}")


def paths(exe, read_vault):
    """The default vault in %APPDATA%\\Vorlask, and paths beyond ASCII, absolute ones through
    drive Z: too."""
    ok = exe.ok
    ok("init", *FAST, secrets=[MASTER])
    made = glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "AppData",
                                  "Roaming", "Vorlask", "vault.json"))
    check(len(made) == 1, f"the default vault: {made}")
    ok("add", "default", secrets=[MASTER, "d"])
    if made:
        check([e["title"] for e in read_vault(made[0], MASTER)] == ["default"],
              "the default vault's entry")
    check("exists already" in exe.refused(1, "init", *FAST, secrets=[MASTER]),
          "init over the default vault")

    folder = os.path.join(exe.cwd, "Zürich ✓ 世界")
    os.mkdir(folder)
    vault = os.path.join(folder, "vault ü.json")
    ok("init", "--vault", windows_path(vault), *FAST, secrets=[MASTER])
    check(os.path.isfile(vault), f"no vault at {vault}: {os.listdir(exe.cwd)}")
    ok("add", "x", "--vault", os.path.join("Zürich ✓ 世界", "vault ü.json"), secrets=[MASTER, "y"])
    check([e["title"] for e in read_vault(vault, MASTER)] == ["x"], "a vault beyond ASCII")
    check(os.path.isfile(vault + ".bak"), "no backup beside a vault beyond ASCII")
    message = exe.refused(1, "init", "--vault", windows_path(vault), *FAST, secrets=[MASTER])
    check(f"'{windows_path(vault)}' exists already" in message, f"a path in a message: {message!r}")


def csv_both_ways(exe, read_vault):
    """import and export: fields beyond ASCII, quoting, line breaks; export - byte for byte."""
    vault = "csv.json"
    exe.ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    quoted = ['"' + f.replace('"', '""') + '"' for f in FIELDS]
    with open(os.path.join(exe.cwd, "in ü.csv"), "w", encoding="utf-8", newline="") as out:
        out.write("Name,Extra,Login_Username,PASSWORD,Website,Notes\r\n")
        out.write(",".join([quoted[0], "ignored", *quoted[1:]]) + "\r\n")
        out.write("plain,,u,\"p,\"\"q\"\"\",,\r\n")
    result = exe.cli("import", "in ü.csv", "--vault", vault, secrets=[MASTER])
    check(result.status == 0 and len(result.err.splitlines()) == 1 and
          "imported 2 entries" in result.err and "'Extra'" in result.err,
          f"import: {result.status} {result.err!r}")
    entries = {e["title"]: e for e in read_vault(os.path.join(exe.cwd, vault), MASTER)}
    check(fields(entries.get(FIELDS[0], {"title": "", "username": "", "password": "", "url": "",
                                         "notes": ""})) ==
          FIELDS[:4] + (FIELDS[4] + "\nExtra: ignored",), f"import: {entries}")
    exe.ok("export", "out.csv", "--vault", vault, secrets=[MASTER])
    exported = open(os.path.join(exe.cwd, "out.csv"), "rb").read()
    rows = list(csv.reader(io.StringIO(exported.decode("utf-8"), newline="")))
    check(rows[0] == ["title", "username", "password", "url", "notes", "totp"] and
          list(FIELDS[:4]) + [FIELDS[4] + "\nExtra: ignored", ""] in rows[1:] and
          ["plain", "u", "p,\"q\"", "", "", ""] in rows[1:], f"export: {rows}")
    check(exe.refused(1, "export", "out.csv", "--vault", vault, secrets=[MASTER]), "export over")
    to_stdout = run(exe.program, ["export", "-", "--vault", vault], [MASTER], cwd=exe.cwd)
    check(to_stdout.status == 0 and to_stdout.out.encode() == exported,
          "export - differs from the file")
    bad = os.path.join(exe.cwd, "bad.csv")
    with open(bad, "w", encoding="utf-8") as out:
        out.write("title,password\nfine,1\n,2\n")
    check("row 3" in exe.refused(1, "import", "bad.csv", "--vault", vault, secrets=[MASTER]),
          "a bad row")


def linux_made_opens_here(exe, linux, read_vault):
    """A vault the Linux build made and changed opens in vorlask-cli.exe with every field, and
    the two show, list, export and date it alike."""
    vault = "from-linux.json"
    linux.ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    title, username, password, url, notes = FIELDS
    linux.ok("add", title, "--username", username, "--url", url, "--notes", notes,
             "--vault", vault, secrets=[MASTER, "first ✓"])
    linux.ok("edit", title, "--password", "--vault", vault, secrets=[MASTER, password])
    linux.ok("add", "tab\there", "--vault", vault, secrets=[MASTER, "t"])
    check(exe.ok("show", title, "--password", "--vault", vault, secrets=[MASTER]) ==
          password + "\n", "the Linux vault's password")
    for args in (["ls", "--ids"], ["show", title], ["history", title, "--password"],
                 ["export", "-"]):
        for zone in ("UTC", "IST-5:30"):
            ours = exe.ok(*args, "--vault", vault, secrets=[MASTER],
                          env=with_tz("UTC0" if zone == "UTC" else zone))
            theirs = linux.ok(*args, "--vault", vault, secrets=[MASTER], env=with_tz(zone))
            check(ours == theirs, f"{' '.join(args)} (TZ {zone}) differs:\n{ours!r}\n{theirs!r}")

    # Changed here, read there.
    exe.ok("edit", title, "--notes", "ändern ✓", "--vault", vault, secrets=[MASTER])
    exe.ok("add", "from windows ✓", "--username", "ü", "--vault", vault,
           secrets=[MASTER, "wïn ✓"])
    check(linux.ok("show", "from windows ✓", "--password", "--vault", vault, secrets=[MASTER]) ==
          "wïn ✓\n", "the Linux build reads a change of vorlask-cli.exe")
    check(exe.ok("export", "-", "--vault", vault, secrets=[MASTER]) ==
          linux.ok("export", "-", "--vault", vault, secrets=[MASTER]), "export after the change")
    entries = {e["title"]: e for e in read_vault(os.path.join(exe.cwd, vault), MASTER)}
    check(fields(entries[title]) == (title, username, password, url, "ändern ✓") and
          [v["password"] for v in entries[title]["history"]] == [password, "first ✓"],
          f"the docs' reader after the change: {entries[title]}")


def made_here_opens_there(exe, linux, read_vault):
    """A vault vorlask-cli.exe made and changed opens in the Linux build and in the docs'
    reader."""
    vault = "from-windows.json"
    exe.ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    title, username, password, url, notes = FIELDS
    exe.ok("add", title, "--username", username, "--url", url, "--notes", notes,
           "--vault", vault, secrets=[MASTER, "first ✓"])
    exe.ok("edit", title, "--password", "--vault", vault, secrets=[MASTER, password])
    exe.ok("add", "gone", "--vault", vault, secrets=[MASTER, "g"])
    exe.ok("rm", "gone", "--vault", vault, secrets=[MASTER])
    exe.ok("passwd", "--vault", vault, secrets=[MASTER, "new mäster"])
    document = json.load(open(os.path.join(exe.cwd, vault), encoding="utf-8"))
    check(list(document) == ["format", "version", "kdf", "key", "entries"] and
          document["version"] == 2 and
          (document["kdf"]["n"], document["kdf"]["r"], document["kdf"]["p"]) == (16384, 8, 1),
          f"the file: {list(document)} {document.get('kdf')}")
    entries = read_vault(os.path.join(exe.cwd, vault), "new mäster")
    check([fields(e) for e in entries] == [FIELDS], f"the docs' reader: {entries}")
    check(len(entries) == 1 and [v["password"] for v in entries[0]["history"]] == ["first ✓"],
          f"the history: {entries}")
    check(linux.ok("show", title, "--password", "--vault", vault, secrets=["new mäster"]) ==
          password + "\n", "the Linux build reads the password")
    shown = linux.ok("show", title, "--vault", vault, secrets=["new mäster"])
    check(f"username: {username}\n" in shown and "notes: nötes\\nline 2 ✓\n" in shown and
          f"url: {url}\n" in shown, f"the Linux build's show: {shown!r}")
    linux.ok("add", "from linux", "--vault", vault, secrets=["new mäster", "l"])
    check(exe.ok("show", "from linux", "--password", "--vault", vault,
                 secrets=["new mäster"]) == "l\n", "back here after the Linux build's change")


def on_console(exe, args, answers):
    """Runs vorlask-cli.exe vault ARGS on a terminal, which Wine makes its console, typing
    each answer once the program has been quiet for a moment; returns its exit status and
    what it showed, without the console's escape sequences and spaces (Wine draws a space by
    moving the cursor)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(exe.cwd)
        os.execvp(WINE, [WINE, exe.program, "vault", *args])
    shown = b""

    def read_until_quiet():
        nonlocal shown
        end = time.monotonic() + 60
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 2)
            if not ready:
                return
            try:
                shown += os.read(fd, 4096)
            except OSError:
                return

    for answer in answers:
        read_until_quiet()
        os.write(fd, (answer + "\r").encode())
    read_until_quiet()
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode(errors="replace")
    return os.waitstatus_to_exitcode(status), text.replace(" ", "")


def console_prompts(exe, read_vault):
    """On a console: prompts on it, echo off, text beyond ASCII read as typed."""
    status, shown = on_console(exe, ["init", "--vault", "console.json", *FAST], [MASTER, MASTER])
    check(status == 0 and "Newmasterpassword:" in shown and "Oncemore:" in shown and
          "pässword" not in shown, f"init on a console: {status} {shown!r}")
    check(read_vault(os.path.join(exe.cwd, "console.json"), MASTER) == [],
          "the master password typed on the console")
    status, shown = on_console(exe, ["init", "--vault", "differ.json", *FAST], [MASTER, "other"])
    check(status == 1 and "thetwoanswersforthenewmasterpassworddiffer" in shown and
          not os.path.exists(os.path.join(exe.cwd, "differ.json")),
          f"two answers that differ: {status} {shown!r}")


def totp(secret, moment, digest, digits, period):
    """RFC 6238's code, by Python's own hmac."""
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    mac = hmac.new(key, struct.pack(">Q", moment // period), digest).digest()
    offset = mac[-1] & 0x0F
    value = int.from_bytes(mac[offset:offset + 4], "big") & 0x7FFFFFFF
    return str(value % 10**digits).zfill(digits)


def without_weak(report):
    """The lines of vault check's report but its section of weak passwords."""
    lines, weak = [], False
    for line in report.splitlines():
        if not line.startswith("  "):
            weak = line.startswith("Weak")
        if not weak:
            lines.append(line)
    return lines


def codes_and_check(exe, linux, read_vault):
    """One-time codes on CNG's HMAC, the same as the Linux build's and RFC 6238's, and the
    health report without its strength estimate."""
    vault = "codes.json"
    exe.ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    secret = base64.b32encode(os.urandom(20)).decode()
    uri = f"otpauth://totp/ACME:ann?secret={secret}&algorithm=SHA512&digits=8&period=60"
    exe.ok("add", "Mail", "--otp", "--url", "http://mail.example", "--vault", vault,
           secrets=[MASTER, "shared pw", uri])
    exe.ok("add", "Shop", "--vault", vault, secrets=[MASTER, "shared pw"])
    check(read_vault(os.path.join(exe.cwd, vault), MASTER)[0].get("otp") == uri,
          "the file's code")
    for _ in range(3):
        before = int(time.time())
        codes = [tool.ok("totp", "Mail", "--vault", vault, secrets=[MASTER])
                 for tool in (exe, linux)]
        after = int(time.time())
        if before // 60 == after // 60:
            expected = totp(secret, before, "sha512", 8, 60) + "\n"
            check(codes == [expected, expected], f"totp: {codes}, RFC 6238 {expected!r}")
            break
    else:
        check(False, "the period ended during every one of three runs")
    said = exe.refused(1, "edit", "Mail", "--otp", "--vault", vault,
                       secrets=[MASTER, "otpauth://hotp/x?secret=" + secret])
    check("hotp" in said and secret not in said, f"a counter-based code: {said}")
    check("one-time code: yes" in exe.ok("show", "Mail", "--vault", vault, secrets=[MASTER]),
          "show: no code")

    reports = [tool.cli("check", "--vault", vault, secrets=[MASTER]) for tool in (exe, linux)]
    here, there = (without_weak(report.out) for report in reports)
    check(reports[0].status == 1 and len(reports[0].err.splitlines()) == 1 and
          "found 1 password used more than once" in reports[0].err,
          f"check: {reports[0].status} {reports[0].err!r}")
    check(re.search(r"^Weak passwords [^\n]*: not checked: this build has no strength estimate$",
                    reports[0].out, re.M), f"check: {reports[0].out}")
    check(here == there and "  'Mail', 'Shop'" in here and "  'Mail'" in here,
          f"check here and there: {here} {there}")


def verbs(exe_path, docs, linux_path):
    read_vault = docs_reader(docs)
    for flow in (commands, console_prompts, paths, csv_both_ways, linux_made_opens_here,
                 made_here_opens_there, codes_and_check):
        work = tempfile.mkdtemp(prefix="vorlask-vault-cli-")
        try:
            print(f"{flow.__name__}:", flush=True)
            exe, linux = Tool(exe_path, work), Tool(linux_path, work)
            if flow in (linux_made_opens_here, made_here_opens_there, codes_and_check):
                flow(exe, linux, read_vault)
            else:
                flow(exe, read_vault)
        finally:
            shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def started(command, **options):
    """A process that is ended, by its pid, when the block is left."""
    process = subprocess.Popen(command, **options)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
        process.wait(timeout=60)


@contextlib.contextmanager
def x_display():
    """A private X server (Xvfb); yields its DISPLAY."""
    read_end, write_end = os.pipe()
    with started(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"],
                 pass_fds=(write_end,), stderr=subprocess.DEVNULL) as server:
        os.close(write_end)
        with os.fdopen(read_end) as number:
            display = ":" + number.readline().strip()
        check(server.poll() is None and display != ":", "Xvfb did not start")
        yield display


def wait_for(what, probe, seconds=60):
    """The first true result of `probe`, tried for up to `seconds`; None when none came."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    check(False, f"{what}: not within {seconds} s")
    return None


def clip(exe_path, holder_path):
    work = tempfile.mkdtemp(prefix="vorlask-vault-clip-")
    try:
        exe = Tool(exe_path, work)
        vault = "vault.json"
        exe.ok("init", "--vault", vault, *FAST, secrets=[MASTER])
        exe.ok("add", "mail", "--username", "alice", "--vault", vault,
               secrets=[MASTER, "clip secret ✓"])
        with x_display() as display:
            env = dict(os.environ, DISPLAY=display)

            def clipboard(target=None):
                done = subprocess.run(["xclip", "-o", "-selection", "clipboard"] +
                                      (["-t", target] if target else []),
                                      env=env, capture_output=True, timeout=30)
                return done.stdout if done.returncode == 0 else None

            def text():
                got = clipboard()
                return got.decode() if got is not None else None

            def clip_started(*extra):
                return started([WINE, exe_path, "vault", "clip", "mail", *extra, "--vault", vault],
                               cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)

            def fed(process):
                process.stdin.write((MASTER + "\n").encode())
                process.stdin.close()
                return process

            # Held by another program: one clear line, status 1.
            with started([WINE, holder_path], cwd=work, env=env, stdout=subprocess.PIPE) as holder:
                check(holder.stdout.readline().strip() == b"held", "the holder did not hold")
                held = exe.cli("clip", "mail", "--vault", vault, secrets=[MASTER], env=env)
                check(held.status == 1 and held.err.startswith(
                    "vorlask-cli: vault clip: the clipboard could not be reached: ") and
                      len(held.err.splitlines()) == 1,
                      f"clip while another program holds the clipboard: {held.status} {held.err!r}")

            # The user name, then the password over it: the first clip finds
            # another text when its time is up and leaves it.
            with clip_started("--username") as first:
                fed(first)
                wait_for("the user name on the clipboard", lambda: text() == "alice")
                with clip_started() as second:
                    fed(second)
                    wait_for("the password on the clipboard", lambda: text() == "clip secret ✓")
                    seen_at = time.monotonic()
                    targets = (clipboard("TARGETS") or b"").decode().split()
                    for name in ("ExcludeClipboardContentFromMonitorProcessing",
                                 "CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"):
                        check(name in targets, f"{name} not among the targets {targets}")
                    for name in ("CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"):
                        check(clipboard(name) == b"\0\0\0\0", f"{name}: {clipboard(name)!r}")
                    check(first.wait(timeout=60) == 0, f"clip --username: {first.stderr.read()}")
                    check(text() == "clip secret ✓", "the first clip cleared the second's text")
                    time.sleep(max(0.0, 25 - (time.monotonic() - seen_at)))
                    check(second.poll() is None and text() == "clip secret ✓",
                          "cleared before 30 seconds")
                    check(second.wait(timeout=60) == 0, f"clip: {second.stderr.read()}")
                    check(second.stdout.read() == b"", "clip wrote to standard output")
                    check(not text(), f"not cleared after 30 seconds: {text()!r}")

            # Replaced by an X program meanwhile: its text stays.
            with clip_started() as third:
                fed(third)
                wait_for("the password on the clipboard again", lambda: text() == "clip secret ✓")
                subprocess.run(["xclip", "-selection", "clipboard"], input=b"something else",
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               check=True, timeout=30)
                check(third.wait(timeout=60) == 0, f"clip: {third.stderr.read()}")
                check(text() == "something else", f"cleared another program's text: {text()!r}")
            # Wine's own processes on the display end before it does.
            subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=120)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if FLOW == "verbs" and len(sys.argv) == 5:
        verbs(*(os.path.abspath(a) for a in sys.argv[2:5]))
    elif FLOW == "clip" and len(sys.argv) == 4:
        clip(*(os.path.abspath(a) for a in sys.argv[2:4]))
    else:
        sys.exit(__doc__)
    if failures:
        print(f"vault_cli_e2e {FLOW}: {len(failures)} checks failed", file=sys.stderr)
        return 1
    print(f"vault_cli_e2e {FLOW}: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
