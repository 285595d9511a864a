#!/usr/bin/env python3
"""vorlask-cli's vault verbs end to end, one flow per run:

    vault_cli.py FLOW CLI DOCS [SAVE_MANY [SHIM]]

FLOW is terminal, commands, csv, interop, hostile, secrets, concurrent, crash, clip, files,
format, history, merge, git, codes (one-time codes), check (the health report) or trash; DOCS
is docs/vault-format.md, whose Python reader the flows read vaults with;
SAVE_MANY is the vault_save_many program (crash flow only); SHIM is the fault shim, a
library preloaded into vorlask-cli to make one file system call fail (files flow only).
"""

import base64
import contextlib
import csv
import datetime
import fcntl
import hashlib
import hmac
import json
import os
import random
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

from cryptography.fernet import Fernet, InvalidToken

FLOW, CLI, DOCS = sys.argv[1], sys.argv[2], sys.argv[3]
SAVE_MANY = sys.argv[4] if len(sys.argv) > 4 else None
SHIM = sys.argv[5] if len(sys.argv) > 5 else None
MASTER = "master pässword 1"
# scrypt's cheapest n within bounds, so that each unlock takes milliseconds
FAST = ["--scrypt-n", "16384"]
ID = re.compile(r"[0-9a-f]{32}")


def fail(message):
    print(f"vault_cli {FLOW}: {message}", file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def cli(*args, secrets=(), env=None, trace=False, preexec_fn=None, cwd=None):
    """Runs vorlask-cli vault ARGS with each secret a line of standard input."""
    command = [CLI] + (["--trace"] if trace else []) + ["vault", *args]
    stdin = "".join(s + "\n" for s in secrets).encode()
    return subprocess.run(command, input=stdin, capture_output=True, env=env, timeout=120,
                          preexec_fn=preexec_fn, cwd=cwd)


def ok(*args, secrets=(), **options):
    result = cli(*args, secrets=secrets, **options)
    check(result.returncode == 0,
          f"{' '.join(args)} exited {result.returncode}: {result.stderr.decode()}")
    return result.stdout.decode()


def refused(status, *args, secrets=(), **options):
    result = cli(*args, secrets=secrets, **options)
    check(result.returncode == status,
          f"{' '.join(args)} exited {result.returncode}, not {status}: {result.stderr.decode()}")
    if status == 1:
        lines = result.stderr.decode().splitlines()
        check(len(lines) == 1, f"{' '.join(args)}: not one line on standard error: {lines}")
    return result.stderr.decode()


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


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def leftovers(folder, name="vault.json"):
    """The temporary files of saves to `name` left in `folder`."""
    return [n for n in os.listdir(folder) if n.startswith(f".{name}.new-")]


def docs_reader():
    """The reader of docs/vault-format.md, as a user would paste it."""
    text = open(DOCS, encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    check(len(blocks) == 1, "the docs hold no single Python reader")
    check(len(blocks[0].strip().splitlines()) <= 16, "the docs' reader is not short")
    scope = {}
    exec(blocks[0], scope)  # pylint: disable=exec-used
    return scope["read_vault"]


def new_entry(title, password="", **texts):
    """An entry as format 2 keeps it, with a new id and no history."""
    entry = {"id": os.urandom(16).hex(), "title": title, "username": "", "password": password,
             "url": "", "notes": "", "created": 1700000000, "modified": 1700000000,
             "history": []}
    entry.update(texts)
    return entry


def write_vault(path, password, entries, n=16384, r=8, p=1, version=1, extra=None,
                kdf_extra=None):
    """A vault written the documented way, with nothing from Vorlask. `entries`
    is the entries document; for version 2 a list stands for the document
    {"entries": entries, "deleted": []}. `extra` and `kdf_extra` are further
    members of the file and of its "kdf"."""
    if version >= 2 and isinstance(entries, list):
        entries = {"entries": entries, "deleted": []}
    salt = os.urandom(16)
    key = hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p, maxmem=2**31 - 1, dklen=32)
    vault_key = Fernet.generate_key()
    document = {
        "format": "vorlask-vault", "version": version,
        "kdf": {"name": "scrypt", "salt": base64.urlsafe_b64encode(salt).decode(),
                "n": n, "r": r, "p": p, **(kdf_extra or {})},
        "key": Fernet(base64.urlsafe_b64encode(key)).encrypt(vault_key).decode(),
        "entries": Fernet(vault_key).encrypt(json.dumps(entries).encode()).decode(),
        "written by": "a script",
        **(extra or {}),
    }
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out)
    return vault_key


def vault_key_of(path, password):
    """The vault key of the vault file at `path`, unwrapped with `password`."""
    document = json.load(open(path, encoding="utf-8"))
    kdf = document["kdf"]
    key = hashlib.scrypt(password.encode(), salt=base64.urlsafe_b64decode(kdf["salt"]),
                         n=kdf["n"], r=kdf["r"], p=kdf["p"], maxmem=2**31 - 1, dklen=32)
    return Fernet(base64.urlsafe_b64encode(key)).decrypt(document["key"])


def entries_document(path, password):
    """The whole entries document of the vault at `path`, as parsed JSON."""
    token = json.load(open(path, encoding="utf-8"))["entries"]
    return json.loads(Fernet(vault_key_of(path, password)).decrypt(token))


def ls_titles(vault, secret=MASTER):
    return [line.split("\t")[0] for line in ok("ls", "--vault", vault, secrets=[secret]).splitlines()]


def commands(work):
    vault = os.path.join(work, "data", "vorlask", "vault.json")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    # The default file, in a new folder of mode 0700.
    result = cli("init", *FAST, secrets=[MASTER], env=env)
    check(result.returncode == 0, f"init: {result.stderr.decode()}")
    check(stat.S_IMODE(os.stat(os.path.dirname(vault)).st_mode) == 0o700, "folder not 0700")
    check(stat.S_IMODE(os.stat(vault).st_mode) == 0o600, "vault not 0600")
    before = open(vault, "rb").read()
    refused(1, "init", "--vault", vault, *FAST, secrets=["other"])
    check(open(vault, "rb").read() == before, "init changed an existing vault")
    refused(1, "init", "--vault", os.path.join(work, "empty.json"), *FAST, secrets=[""])

    ok("add", "Mail", "--vault", vault, "--username", "alice", "--url", "https://mail.example",
       "--notes", "the work one", secrets=[MASTER, "mail secret"])
    ok("add", "bank", "--vault", vault, "--generate", secrets=[MASTER])
    ok("add", "forum", "--vault", vault, "--notes", "ALICE's", secrets=[MASTER, ""])
    ok("add", "Zeta", "--vault", vault, secrets=[MASTER, "z"])
    ok("add", "Über", "--vault", vault, secrets=[MASTER, "ü"])
    refused(1, "add", "Mail", "--vault", vault, secrets=[MASTER, "again"])
    refused(1, "add", "Other", "--vault", vault, secrets=["wrong", "x"])
    refused(2, "add", "--vault", vault, secrets=[MASTER, "x"])
    refused(2, "frobnicate", "--vault", vault, secrets=[MASTER])

    # Sorted and filtered without regard to case, beyond ASCII too; letters
    # order by their code points, the same on every machine.
    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check(listing == "bank\t\t\nforum\t\t\nMail\talice\thttps://mail.example\nZeta\t\t\nÜber\t\t\n",
          f"ls: {listing!r}")
    check(ok("ls", "alice", "--vault", vault, secrets=[MASTER]).splitlines() ==
          ["forum\t\t", "Mail\talice\thttps://mail.example"], "ls alice")
    check(ok("ls", "MAIL.EX", "--vault", vault, secrets=[MASTER]).startswith("Mail\t"), "ls url")
    check(ok("ls", "über", "--vault", vault, secrets=[MASTER]) == "Über\t\t\n", "ls über")
    check(ok("ls", "secret", "--vault", vault, secrets=[MASTER]) == "", "ls matched a password")

    shown = ok("show", "Mail", "--vault", vault, secrets=[MASTER])
    check("mail secret" not in shown, "show printed the password")
    check("username: alice" in shown and "notes: the work one" in shown, f"show: {shown}")
    check(re.search(r"^id: [0-9a-f]{32}$", shown, re.M) and
          re.search(r"^earlier versions: 0$", shown, re.M), f"show: no id or versions: {shown}")
    check(ok("show", "Mail", "--password", "--vault", vault, secrets=[MASTER]) == "mail secret\n",
          "show --password")
    generated = ok("show", "bank", "--password", "--vault", vault, secrets=[MASTER])
    check(0 < len(generated.rstrip("\n")) <= 20, f"generated password {len(generated)} long")
    refused(1, "show", "nothing", "--vault", vault, secrets=[MASTER])

    created = docs_reader()(vault, MASTER)
    ok("edit", "Mail", "--title", "mail", "--url", "https://new.example", "--password",
       "--vault", vault, secrets=[MASTER, "new secret"])
    entry = [e for e in docs_reader()(vault, MASTER) if e["title"] == "mail"][0]
    old = [e for e in created if e["title"] == "Mail"][0]
    check(entry["password"] == "new secret" and entry["url"] == "https://new.example" and
          entry["username"] == "alice", f"edit: {entry}")
    check(entry["created"] == old["created"] and entry["modified"] >= old["modified"],
          "edit: times")
    check(entry["id"] == old["id"], "edit: the id changed")
    refused(1, "edit", "mail", "--title", "bank", "--vault", vault, secrets=[MASTER])
    refused(2, "edit", "mail", "--password", "--generate", "--vault", vault, secrets=[MASTER])
    refused(2, "edit", "mail", "--vault", vault, secrets=[MASTER])  # nothing to change
    ok("edit", "mail", "--generate", "--vault", vault, secrets=[MASTER])
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[MASTER]) != "new secret\n",
          "edit --generate")

    # An edit that changes nothing writes nothing, and says so.
    files_before = [read_bytes(vault), read_bytes(vault + ".bak")]
    result = cli("edit", "mail", "--username", "alice", "--vault", vault, secrets=[MASTER])
    said = result.stderr.decode()
    check(result.returncode == 0 and len(said.splitlines()) == 1 and "nothing" in said,
          f"an edit to the same texts: {result.returncode} {said!r}")
    check([read_bytes(vault), read_bytes(vault + ".bak")] == files_before,
          "an edit that changed nothing wrote the vault")

    ok("rm", "forum", "--vault", vault, secrets=[MASTER])
    check(ls_titles(vault) == ["bank", "mail", "Zeta", "Über"], "rm")
    refused(1, "rm", "forum", "--vault", vault, secrets=[MASTER])

    # The previous vault stays as the backup, and is a whole vault.
    check(sorted(e["title"] for e in docs_reader()(vault + ".bak", MASTER)) ==
          sorted(["bank", "forum", "mail", "Über", "Zeta"]), "backup")

    # A new master password; CRLF line ends are taken off too. Neither the
    # vault nor its backup opens with the old one any more.
    result = subprocess.run([CLI, "vault", "passwd", "--vault", vault],
                            input=f"{MASTER}\r\nnew master\r\n".encode(), capture_output=True,
                            timeout=120)
    check(result.returncode == 0, f"passwd: {result.stderr.decode()}")
    refused(1, "ls", "--vault", vault, secrets=[MASTER])
    try:
        docs_reader()(vault + ".bak", MASTER)
        fail("the backup opens with the old master password")
    except InvalidToken:
        pass
    check(ls_titles(vault, "new master") == ["bank", "mail", "Zeta", "Über"], "after passwd")
    check(ls_titles(vault + ".bak", "new master") == ["bank", "mail", "Zeta", "Über"],
          "the backup after passwd")
    missing = refused(1, "ls", "--vault", os.path.join(work, "missing.json"), secrets=[MASTER])
    check("vorlask-cli vault init" in missing, f"a missing vault: {missing}")
    refused(1, "ls", "--vault", vault, secrets=[])  # no password on standard input


def summary_of(result):
    """The one line an import says on standard error."""
    lines = result.stderr.decode().splitlines()
    check(len(lines) == 1, f"an import said not one line: {lines}")
    return lines[0]


def csv_flow(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    fields = ["Tïtle, \"one\"\nline 2", "usér,\"x\"", "pä,ss\r\n\"wörd\"", "https://例え.jp/?a=1,2",
              "notes ✓\nwith, \"quotes\""]
    # The column of no field lands in the notes.
    imported = fields[:4] + [fields[4] + "\nExtra: ignored"]
    source = os.path.join(work, "in.csv")
    with open(source, "w", encoding="utf-8", newline="") as out:
        quoted = ['"' + f.replace('"', '""') + '"' for f in fields]
        out.write("Name,Extra,Login_Username,PASSWORD,Website,Notes\r\n")
        out.write(",".join([quoted[0], "ignored", *quoted[1:]]) + "\r\n")
        out.write("plain,,u,p,,\r\n")
    result = cli("import", source, "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0, f"import: {result.stderr.decode()}")
    said = summary_of(result)
    check("imported 2 entries" in said and "'Extra'" in said and "taken" not in said,
          f"import summary: {said}")

    exported = os.path.join(work, "out.csv")
    ok("export", exported, "--vault", vault, secrets=[MASTER])
    check(stat.S_IMODE(os.stat(exported).st_mode) == 0o600, "export not 0600")
    with open(exported, encoding="utf-8", newline="") as exported_file:
        rows = list(csv.reader(exported_file))
    check(rows[0] == ["title", "username", "password", "url", "notes", "totp"],
          f"header {rows[0]}")
    check(imported + [""] in rows[1:] and ["plain", "u", "p", "", "", ""] in rows[1:],
          f"export lost text: {rows}")
    refused(1, "export", exported, "--vault", vault, secrets=[MASTER])  # never replaced
    check(ok("export", "-", "--vault", vault, secrets=[MASTER]) == open(exported, encoding="utf-8", newline="").read(),
          "export - differs from the file")

    # Importing the export again: every title is taken, so each gets a
    # number, and one line says so.
    result = cli("import", exported, "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0, f"import again: {result.stderr.decode()}")
    said = summary_of(result)
    check("imported 2 entries" in said and "2 titles were taken" in said and "'plain'" in said,
          f"import again: {said}")
    titles = sorted(e["title"] for e in docs_reader()(vault, MASTER))
    check(titles == sorted([fields[0], fields[0] + " (2)", "plain", "plain (2)"]), f"{titles}")
    again = [e for e in docs_reader()(vault, MASTER) if e["title"] == fields[0] + " (2)"][0]
    check([again[k] for k in ("username", "password", "url", "notes")] == imported[1:],
          "the round trip changed a field")

    # Many taken titles: still one line, naming a few.
    duplicates = os.path.join(work, "duplicates.csv")
    with open(duplicates, "w", encoding="utf-8") as out:
        out.write("title,password\n" + "".join(f"plain,{i}\n" for i in range(6)))
    result = cli("import", duplicates, "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0, f"import duplicates: {result.stderr.decode()}")
    said = summary_of(result)
    check("imported 6 entries" in said and "6 titles were taken" in said and
          "and 3 more" in said, f"import duplicates: {said}")
    check(sorted(t for t in ls_titles(vault) if t.startswith("plain")) ==
          sorted(["plain"] + [f"plain ({i})" for i in range(2, 9)]), "duplicates numbered")

    # All or nothing: a bad row names its row and imports nothing.
    before = open(vault, "rb").read()
    bad = os.path.join(work, "bad.csv")
    with open(bad, "w", encoding="utf-8") as out:
        out.write("title,password\nfine,1\n,2\n")
    check("row 3" in refused(1, "import", bad, "--vault", vault, secrets=[MASTER]), "row named")
    check(open(vault, "rb").read() == before, "a bad import changed the vault")

    # Other programs' exports, by their documented headers: each row's
    # fields, and the columns that went into the notes.
    for name, text, expected, columns in [
            ("spaces after commas", "title, username, password\nspaced,bob,s3cret\n",
             ("spaced", "bob", "s3cret", "", ""), []),
            ("unknown columns", "title,password,Colour,Shoe size\nodd,pw,green,\n",
             ("odd", "", "pw", "", "Colour: green"), ["Colour", "Shoe size"]),
            ("Bitwarden",
             "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
             "login_password,login_totp\n"
             "Work,,login,Bank,my notes,,0,https://bank.example/login,alice,pw1,\n",
             ("Bank", "alice", "pw1", "https://bank.example/login", "my notes\nfolder: Work"),
             ["folder", "favorite", "type", "fields", "reprompt"]),
            ("Chrome", "name,url,username,password,note\n"
             "mail.example,https://mail.example/,bob,pw2,chrome note\n",
             ("mail.example", "bob", "pw2", "https://mail.example/", "chrome note"), []),
            ("Firefox",
             "url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,"
             "timePasswordChanged\n"
             "https://carol@accounts.example.org:8443/login?x=1,carol,pw3,,"
             "https://accounts.example.org,{5ec6},1700000000000,1700000001000,1700000002000\n",
             ("accounts.example.org", "carol", "pw3",
              "https://carol@accounts.example.org:8443/login?x=1",
              "formActionOrigin: https://accounts.example.org\nguid: {5ec6}\n"
              "timeLastUsed: 1700000001000"),
             ["httpRealm", "formActionOrigin", "guid", "timeLastUsed"]),
            ("KeePassXC",
             '"Group","Title","Username","Password","URL","Notes","TOTP","Icon",'
             '"Last Modified","Created"\n'
             '"Root/Work","Server","dave","pw4","ssh://server.example","kp note","","0",'
             '"2024-01-02T03:04:05Z","2023-01-02T03:04:05Z"\n',
             ("Server", "dave", "pw4", "ssh://server.example", "kp note\nGroup: Root/Work\nIcon: 0"),
             ["Group", "Icon"])]:
        target = os.path.join(work, f"{name}.json")
        ok("init", "--vault", target, *FAST, secrets=[MASTER])
        source = os.path.join(work, f"{name}.csv")
        with open(source, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        before = int(time.time())
        result = cli("import", source, "--vault", target, secrets=[MASTER])
        after = int(time.time())
        check(result.returncode == 0, f"{name}: {result.stderr.decode()}")
        said = summary_of(result)
        check("imported 1 entry" in said, f"{name}: {said}")
        check(all(f"'{column}'" in said for column in columns) and
              (bool(columns) == ("went into the notes" in said)), f"{name}: columns: {said}")
        entries = docs_reader()(target, MASTER)
        check([tuple(e[k] for k in ("title", "username", "password", "url", "notes"))
               for e in entries] == [expected], f"{name}: {entries}")
        # Firefox's and KeePassXC's times stay the entry's; the others' are the import's.
        times = [(e["created"], e["modified"]) for e in entries]
        check(times == [EXPORTED_TIMES[name]] if name in EXPORTED_TIMES else
              before <= times[0][0] == times[0][1] <= after, f"{name}: times {times}")
    imported_times(work)
    keepassxc_export(work)


# The times in csv_flow's exports: (created, modified), in Unix seconds.
EXPORTED_TIMES = {"Firefox": (1700000000, 1700000002),
                  # 2023-01-02T03:04:05Z and 2024-01-02T03:04:05Z
                  "KeePassXC": (1672628645, 1704164645)}


def old_passwords(report):
    """The titles that vault check's report lists as unchanged for more than a year."""
    old = re.search(r"^Passwords unchanged for more than a year:\n((?:  .*\n)*)", report, re.M)
    check(old, f"no section of old passwords: {report}")
    return [line.split(":")[0].strip() for line in old.group(1).splitlines()]


def imported_times(work):
    """Imported times as the health report sees them right after the import: a password
    changed long ago is old; a time in the future, or one that can't be read, is now."""
    vault = os.path.join(work, "times.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    now = int(time.time())
    day = 86400

    def iso(seconds):
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime(
            "%Y-%m-%dT%H:%M:%SZ")

    firefox = os.path.join(work, "firefox-times.csv")
    with open(firefox, "w", encoding="utf-8", newline="") as out:
        out.write("url,username,password,timeCreated,timePasswordChanged\n"
                  f"https://old.example/,ann,vT8#qL2!mZ9@wX4$rB6,{(now - 900 * day) * 1000},"
                  f"{(now - 400 * day) * 1000}\n"
                  f"https://future.example/,ann,Kp3&nQ7*dF1^hJ5%sW0,{(now - 900 * day) * 1000},"
                  f"{(now + 30 * day) * 1000}\n")
    keepassxc = os.path.join(work, "keepassxc-times.csv")
    with open(keepassxc, "w", encoding="utf-8", newline="") as out:
        out.write('"Title","Password","Last Modified","Created"\n'
                  f'"kp old","yE4@cR8!tU2#gI6$oP9","{iso(now - 500 * day)}","{iso(now - 600 * day)}"\n'
                  f'"kp fresh","aS5^lD9&fG3*jK7!zX1","{iso(now - 10 * day)}","{iso(now - 600 * day)}"\n'
                  '"kp unreadable","Q7*dF1^hJ5%sW0Kp3&n","last year","2020"\n')
    for source in (firefox, keepassxc):
        ok("import", source, "--vault", vault, secrets=[MASTER])
    entries = {e["title"]: e for e in docs_reader()(vault, MASTER)}
    check(entries["old.example"]["modified"] == now - 400 * day and
          entries["old.example"]["created"] == now - 900 * day and
          entries["kp old"]["modified"] == now - 500 * day and
          entries["kp old"]["created"] == now - 600 * day, f"times kept: {entries}")
    for title in ("future.example", "kp unreadable"):
        check(entries[title]["modified"] - now in range(0, 120), f"{title}: {entries[title]}")
    check(entries["future.example"]["created"] == now - 900 * day and
          entries["kp unreadable"]["notes"] == "Last Modified: last year\nCreated: 2020",
          f"times not kept: {entries}")
    result = cli("check", "--vault", vault, secrets=[MASTER])
    check(old_passwords(result.stdout.decode()) == ["'kp old'", "'old.example'"],
          f"old passwords after an import: {result.stdout.decode()}")


def keepassxc_export(work):
    """KeePassXC's own CSV export (keepassxc-cli, from Debian's keepassxc) of a database that
    pykeepass (python3-pykeepass) wrote with times in the past and a Steam code: read with
    its times, and its code as vault totp and Python make it."""
    from pykeepass import create_database  # pylint: disable=import-outside-toplevel
    database = os.path.join(work, "keepassxc.kdbx")
    made = create_database(database, password=MASTER)
    secret = base64.b32encode(os.urandom(10)).decode()
    entry = made.add_entry(made.root_group, "Game", "gamer", "pw ✓", url="https://game.example",
                           notes="from KeePassXC")
    entry.ctime = datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    entry.mtime = datetime.datetime(2021, 6, 7, 8, 9, 10, tzinfo=datetime.timezone.utc)
    entry.otp = f"otpauth://totp/Steam:gamer?secret={secret}&issuer=Steam&encoder=steam"
    made.save()
    exported = subprocess.run(["keepassxc-cli", "export", "--format", "csv", database],
                              input=(MASTER + "\n").encode(), capture_output=True, timeout=60,
                              check=False)
    check(exported.returncode == 0, f"keepassxc-cli export: {exported.stderr.decode()}")
    source = os.path.join(work, "keepassxc.csv")
    with open(source, "wb") as out:
        out.write(exported.stdout)
    vault = os.path.join(work, "from-keepassxc.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    said = cli("import", source, "--vault", vault, secrets=[MASTER]).stderr.decode()
    check("imported 1 entry" in said and "one-time code" not in said, f"import: {said}")
    entries = docs_reader()(vault, MASTER)
    check(len(entries) == 1 and entries[0]["created"] == 1577934245 and
          entries[0]["modified"] == 1623053350 and entries[0]["password"] == "pw ✓" and
          "encoder=steam" in entries[0]["otp"], f"KeePassXC's export read as {entries}")
    shown, expected = current_code(vault, "Game", lambda moment: steam_code(secret, moment))
    check(shown == expected + "\n", f"totp of KeePassXC's Steam code: {shown!r}, {expected!r}")


def interop(work):
    read_vault = docs_reader()
    vault = os.path.join(work, "made-by-cli.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "ünï", "--vault", vault, "--username", "ü", "--notes", "a\nb",
       secrets=[MASTER, "pässwörd ✓"])
    document = json.load(open(vault))
    check(list(document) == ["format", "version", "kdf", "key", "entries"], "field order")
    check(document["version"] == 2, f"version {document['version']}")
    check(document["kdf"]["n"] == 16384 and len(base64.urlsafe_b64decode(document["kdf"]["salt"])) == 16,
          "kdf")
    check(list(entries_document(vault, MASTER)) == ["entries", "deleted"],
          "the entries document's members")
    entries = read_vault(vault, MASTER)
    check(len(entries) == 1, "the docs' reader read no entry")
    entry = entries[0]
    check((entry["title"], entry["username"], entry["password"], entry["notes"]) ==
          ("ünï", "ü", "pässwörd ✓", "a\nb"), f"docs' reader: {entry}")
    check(isinstance(entry["created"], int) and entry["created"] == entry["modified"], "times")
    check(ID.fullmatch(entry["id"]) and entry["history"] == [], f"id and history: {entry}")
    try:
        read_vault(vault, "wrong")
        fail("the docs' reader took a wrong password")
    except InvalidToken:
        pass

    # Vaults written by Python alone, of either version, open in the CLI; the
    # CLI changes them, and Python reads the change.
    for version, entry in [
            (1, {"title": "py", "username": "snake", "password": "hiss ✓", "url": "",
                 "notes": "", "created": 1, "modified": 2, "colour": "green"}),
            (2, new_entry("py", "hiss ✓", username="snake", colour="green"))]:
        other = os.path.join(work, f"made-by-python-{version}.json")
        write_vault(other, MASTER, [entry], version=version)
        check(ok("show", "py", "--password", "--vault", other, secrets=[MASTER]) == "hiss ✓\n",
              f"the CLI read a Python vault of version {version} wrongly")
        ok("add", "second", "--vault", other, secrets=[MASTER, "two"])
        check(sorted(e["title"] for e in read_vault(other, MASTER)) == ["py", "second"],
              f"Python reads the CLI's change to version {version}")
        check(json.load(open(other))["version"] == 2, f"version {version} not saved as 2")
        kept = [e for e in read_vault(other, MASTER) if e["title"] == "py"][0]
        check(kept["colour"] == "green" and kept["created"] == entry["created"] and
              ID.fullmatch(kept["id"]), f"version {version}: {kept}")
        if version == 2:
            check(kept["id"] == entry["id"], "the CLI changed an id")

    # Default parameters, as a new vault has them.
    default = os.path.join(work, "default.json")
    ok("init", "--vault", default, secrets=[MASTER])
    kdf = json.load(open(default))["kdf"]
    check((kdf["n"], kdf["r"], kdf["p"]) == (131072, 8, 1), f"defaults {kdf}")
    check(read_vault(default, MASTER) == [], "the docs' reader on default parameters")


# Runs a command (the rest of its command line) and prints its exit status
# and its peak resident memory in KiB: the child's alone, as this process
# has no other. The address space is capped so that a blow-up fails soon
# instead of taking the machine's memory.
MEASURED = """
import resource, subprocess, sys
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
status = subprocess.run(sys.argv[1:], timeout=120).returncode
print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""


def hostile(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "one", "--vault", vault, secrets=[MASTER, "secret one"])
    good = open(vault, "rb").read()
    target = os.path.join(work, "victim.json")

    def expect_refused(content, why, secrets=(MASTER,)):
        with open(target, "wb") as out:
            out.write(content)
        refused(1, "add", "two", "--vault", target, secrets=[*secrets, "x"])
        check(open(target, "rb").read() == content, f"{why}: the file changed")
        check(not any(n.startswith(".victim") for n in os.listdir(work)), f"{why}: left a file")

    expect_refused(good, "wrong password", secrets=("not the password",))
    # A changed byte anywhere: every structural one and a spread of the rest.
    rng = random.Random(7)
    positions = sorted(set(range(0, len(good), 9)) | {len(good) - 1})
    for position in positions:
        changed = bytearray(good)
        changed[position] = ord("A") if good[position] != ord("A") else ord("B")
        expect_refused(bytes(changed), f"byte {position} changed")
    for length in sorted(rng.sample(range(len(good)), 12)) + [0]:
        expect_refused(good[:length], f"truncated to {length} bytes")

    document = json.loads(good)
    for name, change, expected in [
            ("version 3", {"version": 3}, "version 3"),
            ("other format", {"format": "vorlask-vault-2"}, "format"),
            ("n 2^30", {"kdf": dict(document["kdf"], n=2**30)}, "out of bounds"),
            ("n not a power of two", {"kdf": dict(document["kdf"], n=20000)}, "out of bounds"),
            ("r 17", {"kdf": dict(document["kdf"], r=17)}, "out of bounds"),
            ("p 64", {"kdf": dict(document["kdf"], p=64)}, "out of bounds"),
            # Each within its own range, but 2 GiB of memory together.
            ("n 2^20, r 16, p 4", {"kdf": dict(document["kdf"], n=2**20, r=16, p=4)},
             "out of bounds")]:
        content = json.dumps(dict(document, **change)).encode()
        with open(target, "wb") as out:
            out.write(content)
        # No master password on standard input: the refusal comes before
        # any password is asked for, so before scrypt.
        started_at = time.monotonic()
        message = refused(1, "ls", "--vault", target, secrets=[])
        check(expected in message, f"{name}: {message}")
        check(time.monotonic() - started_at < 5, f"{name}: took long")
        check(open(target, "rb").read() == content, f"{name}: the file changed")

    # Large hostile files are refused in little memory: unread, or read as
    # they are parsed.
    def huge(out):
        out.truncate(64 * 1024 * 1024 + 1)

    def brackets(out):
        out.write(b'{"format":"vorlask-vault","x":')
        for _ in range(60):
            out.write(b"[" * 1_000_000)

    for name, write, expected in [("a file over 64 MiB", huge, "64 MiB"),
                                  ("60 MB of nested lists", brackets, "not a vault")]:
        with open(target, "wb") as out:
            write(out)
        result = subprocess.run([sys.executable, "-c", MEASURED, CLI, "vault", "ls", "--vault",
                                 target], input=f"{MASTER}\n".encode(), capture_output=True,
                                timeout=180)
        message = result.stderr.decode(errors="replace")
        measured = result.stdout.decode().split()
        check(len(measured) == 2, f"{name}: not measured: {message[-500:]}")
        status, peak_kib = int(measured[0]), int(measured[1])
        check(status == 1 and expected in message, f"{name}: {status} {message[-500:]}")
        check(peak_kib < 64 * 1024, f"{name}: refused in {peak_kib} KiB")
        os.remove(target)
    check(open(vault, "rb").read() == good, "the good vault changed")


def secrets(work):
    vault = os.path.join(work, "vault.json")
    entry_password = "entry-pass-7f3a"
    new_master = "second-master-9c2e"
    texts = []

    def run(*args, secrets=()):
        result = cli(*args, "--vault", vault, secrets=secrets, trace=True)
        texts.append(result.stderr.decode(errors="replace"))
        return result

    run("init", *FAST, secrets=[MASTER])
    run("add", "mail", secrets=[MASTER, entry_password])
    run("add", "mail", secrets=[MASTER, entry_password])  # fails: taken
    run("add", "gen", "--generate", secrets=[MASTER])
    run("ls", secrets=[MASTER])
    run("show", "mail", secrets=[MASTER])
    run("show", "nothing", secrets=[MASTER])
    run("ls", secrets=[entry_password])  # the wrong password
    run("export", "-", secrets=[MASTER])
    run("edit", "mail", "--password", secrets=[MASTER, entry_password + "x"])
    bad_csv = os.path.join(work, "bad.csv")
    with open(bad_csv, "w", encoding="utf-8") as out:
        out.write(f"title,password\nok,{entry_password}\n,{entry_password}\xff\n")
    run("import", bad_csv, secrets=[MASTER])
    run("passwd", secrets=[MASTER, new_master])
    run("ls", secrets=[MASTER])

    document = json.load(open(vault))
    kdf = document["kdf"]
    key = hashlib.scrypt(new_master.encode(), salt=base64.urlsafe_b64decode(kdf["salt"]),
                         n=kdf["n"], r=kdf["r"], p=kdf["p"], maxmem=2**31 - 1, dklen=32)
    vault_key = Fernet(base64.urlsafe_b64encode(key)).decrypt(document["key"]).decode()
    generated = [e["password"] for e in docs_reader()(vault, new_master) if e["title"] == "gen"][0]
    stderr = "".join(texts)
    check("Generating encryption key" in stderr, "the trace went nowhere")
    for name, secret in [("master password", MASTER), ("new master password", new_master),
                         ("entry password", entry_password), ("generated password", generated),
                         ("password key", base64.urlsafe_b64encode(key).decode()),
                         ("vault key", vault_key)]:
        check(secret not in stderr, f"the {name} reached standard error")


def concurrent(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    script = ('for i in $(seq 1 100); do printf "%s\\n%s\\n" "$1" "pw$i" | '
              '"$2" vault add "$3-$i" --vault "$4" || exit 1; done')
    with started(["bash", "-c", script, "-", MASTER, CLI, "left", vault]) as left, \
            started(["bash", "-c", script, "-", MASTER, CLI, "right", vault]) as right:
        for writer in (left, right):
            check(writer.wait(timeout=600) == 0, "an add failed")
    titles = ls_titles(vault)
    check(len(titles) == 200, f"{len(titles)} entries, not 200")


def crash(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    rng = random.Random(11)
    saved = []
    for round_number in range(12):
        with started([SAVE_MANY, vault, f"r{round_number}", "100000"],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE) as writer:
            writer.stdin.write(f"{MASTER}\n".encode())
            writer.stdin.close()
            # Past the unlock, into the saves, then at a random point of one.
            first = writer.stdout.readline().decode().strip()
            check(first == f"r{round_number}-0", f"round {round_number}: {first!r}")
            time.sleep(rng.uniform(0.0, 0.3))
            writer.send_signal(signal.SIGKILL)
            out = writer.stdout.read()
            writer.wait(timeout=60)
        saved += [first] + out.decode().split()
        titles = set(ls_titles(vault))
        missing = [t for t in saved if t not in titles]
        check(not missing, f"round {round_number}: lost {missing[:5]}")
        backup = {e["title"] for e in docs_reader()(vault + ".bak", MASTER)}
        check(backup <= titles and len(backup) >= len(titles) - 1, "the backup is not the vault before")
    # The next change clears what the killed saves left behind.
    ok("add", "after", "--vault", vault, secrets=[MASTER, "x"])
    check(not leftovers(work), f"left over: {leftovers(work)}")
    print(f"{len(saved)} saves survived 12 kills")


def clip(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "mail", "--username", "alice", "--vault", vault, secrets=[MASTER, "clip secret ✓"])
    # Without a clipboard tool: one clear line.
    bare = dict(os.environ, PATH=work, DISPLAY=":99")
    result = cli("clip", "mail", "--vault", vault, secrets=[MASTER], env=bare)
    check(result.returncode == 1 and "xclip" in result.stderr.decode(), "no tool: not told")
    # With xclip, but a display that isn't there: the tool fails, and so does clip.
    check(shutil.which("xclip"), "xclip is missing")
    absent = next(n for n in range(950, 1000) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                  and not os.path.exists(f"/tmp/.X{n}-lock"))
    no_display = dict(os.environ, DISPLAY=f":{absent}")
    no_display.pop("WAYLAND_DISPLAY", None)
    message = refused(1, "clip", "mail", "--vault", vault, secrets=[MASTER], env=no_display)
    check("clipboard" in message, f"clip without a display: {message}")

    display = ":%d" % (100 + os.getpid() % 800)
    with started(["Xvfb", display, "-nolisten", "tcp"], stderr=subprocess.DEVNULL):
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        for _ in range(50):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True,
                              timeout=10).returncode == 0:
                break
            time.sleep(0.1)

        def clipboard():
            result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                                    capture_output=True, timeout=10)
            return result.stdout.decode() if result.returncode == 0 else None

        def clip_now(*extra):
            result = cli("clip", "mail", *extra, "--vault", vault, secrets=[MASTER], env=env)
            check(result.returncode == 0, f"clip: {result.stderr.decode()}")
            time.sleep(0.5)

        clip_now("--username")
        check(clipboard() == "alice", f"clip --username: {clipboard()!r}")
        clip_now()
        started_at = time.monotonic()
        check(clipboard() == "clip secret ✓", f"clip: {clipboard()!r}")
        time.sleep(max(0.0, 25 - (time.monotonic() - started_at)))
        check(clipboard() == "clip secret ✓", "cleared before 30 seconds")
        time.sleep(max(0.0, 33 - (time.monotonic() - started_at)))
        check(not clipboard(), "not cleared after 30 seconds")

        # Replaced meanwhile: the other program's text stays.
        clip_now()
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"something else", env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=10)
        time.sleep(32)
        check(clipboard() == "something else", "cleared another program's text")


def read_some(fd, seconds=30):
    """What `fd` has within `seconds`; b"" once it is closed or stays silent."""
    if not select.select([fd], [], [], seconds)[0]:
        return b""
    try:
        return os.read(fd, 4096)
    except OSError:  # a terminal whose other side has closed
        return b""


def on_terminal(args, answers):
    """Runs vorlask-cli vault ARGS on a new terminal, giving each answer once
    its prompt shows; returns the exit status and all the terminal showed."""
    return command_on_terminal([CLI, "vault", *args], answers)


def command_on_terminal(command, answers, cwd=None, env=None):
    """Runs `command` on a new terminal, its controlling one (so /dev/tty
    too), giving each answer once its prompt shows; returns the exit status
    and all the terminal showed."""
    import pty  # pylint: disable=import-outside-toplevel
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if cwd is not None:
                os.chdir(cwd)
            os.execvpe(command[0], command, os.environ if env is None else env)
        finally:
            os._exit(127)  # pylint: disable=protected-access
    shown = b""
    try:
        for prompt, answer in answers:
            while prompt.encode() not in shown:
                chunk = read_some(fd)
                check(chunk, f"the terminal closed before {prompt!r}: {shown!r}")
                shown += chunk
            shown = shown.replace(prompt.encode(), b"<" + prompt.encode() + b">", 1)
            os.write(fd, answer.encode() + b"\n")
        while chunk := read_some(fd):
            shown += chunk
        for _ in range(300):
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended == pid:
                return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")
            time.sleep(0.1)
        fail(f"{' '.join(command)} on a terminal did not end: {shown!r}")
    finally:
        with contextlib.suppress(ChildProcessError):
            if os.waitpid(pid, os.WNOHANG)[0] == 0:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        os.close(fd)


def interrupted_at_prompt(args, prompt, signal_number):
    """Starts vorlask-cli vault ARGS on a new terminal, sends it
    `signal_number` once `prompt` shows, and returns whether the terminal
    echoes again once the program has ended."""
    import termios  # pylint: disable=import-outside-toplevel
    master, slave = os.openpty()

    def own_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    try:
        with started([CLI, "vault", *args], stdin=slave, stdout=slave, stderr=slave,
                     preexec_fn=own_terminal) as process:
            shown = b""
            while prompt.encode() not in shown:
                chunk = read_some(master)
                check(chunk, f"the terminal closed before {prompt!r}: {shown!r}")
                shown += chunk
            check(not termios.tcgetattr(slave)[3] & termios.ECHO, "echo was on at the prompt")
            process.send_signal(signal_number)
            check(process.wait(timeout=30) == -signal_number, "the signal did not end the program")
        return bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    finally:
        os.close(slave)
        os.close(master)


def process_state(pid):
    """The state letter of process `pid` (R, S, T...), from /proc."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat_file:
        return stat_file.read().rsplit(")", 1)[1].split()[0]


def until(condition, what, seconds=15):
    """Waits for `condition()` to hold; fails naming `what` when it doesn't."""
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, f"{what} within {seconds} s")
        time.sleep(0.02)


def stopped_at_prompt(args, prompt, answer, as_job):
    """Starts vorlask-cli vault ARGS on a new terminal and sends it SIGTSTP
    once `prompt` shows, then SIGCONT, then `answer`. As a shell's job
    (`as_job`: in a process group of its own under a session leader that
    waits for it, the terminal's foreground) the signal stops it; as a
    session's leader, which no shell could resume, the system discards the
    stop. Returns what the program wrote after the answer."""
    import termios  # pylint: disable=import-outside-toplevel
    master, slave = os.openpty()
    echoes = lambda: bool(termios.tcgetattr(slave)[3] & termios.ECHO)  # noqa: E731
    pid_read, pid_write = os.pipe()
    leader = os.fork()
    if leader == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            child = os.fork() if as_job else 0
            if child == 0:
                if as_job:  # as a shell starts a job
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(slave, os.getpid())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.execv(CLI, [CLI, "vault", *args])
            os.write(pid_write, str(child).encode())
            os._exit(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))  # pylint: disable=protected-access
        finally:
            os._exit(127)  # pylint: disable=protected-access
    os.close(pid_write)
    try:
        pid = leader
        if as_job:
            pid = int(read_some(pid_read) or b"0")
            check(pid > 0, "the job was not started")
        shown = b""
        while prompt.encode() not in shown:
            chunk = read_some(master)
            check(chunk, f"the terminal closed before {prompt!r}: {shown!r}")
            shown += chunk
        check(not echoes(), "echo was on at the prompt")
        os.kill(pid, signal.SIGTSTP)
        if as_job:
            until(lambda: process_state(pid) == "T", "SIGTSTP stopped the program")
            check(echoes(), "the terminal was left without echo while the program is stopped")
            os.kill(pid, signal.SIGCONT)
            until(lambda: process_state(pid) != "T", "SIGCONT resumed the program")
        else:
            time.sleep(0.5)  # for the signal to be handled
            check(process_state(pid) != "T", "a stop that no shell could resume stopped it")
        until(lambda: not echoes(), "echo off again at the resumed prompt")
        os.write(master, answer.encode() + b"\n")
        after = b""
        while chunk := read_some(master, 10):
            after += chunk
        ended, status = os.waitpid(leader, 0)
        check(ended == leader and os.waitstatus_to_exitcode(status) == 0,
              f"the program after SIGTSTP: {status} {after!r}")
        return after.decode(errors="replace")
    finally:
        with contextlib.suppress(ChildProcessError, ProcessLookupError):
            if os.waitpid(leader, os.WNOHANG)[0] == 0:
                os.killpg(leader, signal.SIGKILL)
                os.waitpid(leader, 0)
        for fd in (slave, master, pid_read):
            os.close(fd)


def terminal(work):
    vault = os.path.join(work, "vault.json")
    secret = "tty-s3cr3t"
    status, shown = on_terminal(["init", "--vault", vault, *FAST],
                                [("New master password: ", secret), ("Once more: ", secret)])
    check(status == 0, f"init on a terminal exited {status}: {shown}")
    check(secret not in shown, f"the master password was echoed: {shown!r}")
    # An entry's password is asked for twice too, by add and by edit.
    status, shown = on_terminal(["add", "mail", "--vault", vault],
                                [("Master password: ", secret),
                                 ("Password of the entry: ", "entry-s3cr3t"),
                                 ("Once more: ", "entry-s3cr3t")])
    check(status == 0 and "s3cr3t" not in shown, f"add on a terminal: {status} {shown!r}")
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[secret]) ==
          "entry-s3cr3t\n", "the entry's password read on a terminal")
    status, shown = on_terminal(["edit", "mail", "--password", "--vault", vault],
                                [("Master password: ", secret),
                                 ("Password of the entry: ", "edited-s3cr3t"),
                                 ("Once more: ", "edited-s3cr3t")])
    check(status == 0 and "s3cr3t" not in shown, f"edit on a terminal: {status} {shown!r}")
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[secret]) ==
          "edited-s3cr3t\n", "the entry's password edited on a terminal")
    before = read_bytes(vault)
    status, shown = on_terminal(["add", "other", "--vault", vault],
                                [("Master password: ", secret),
                                 ("Password of the entry: ", "one"), ("Once more: ", "two")])
    check(status == 1 and "differ" in shown, f"an entry's two answers: {status} {shown!r}")
    check(read_bytes(vault) == before, "added with differing answers")
    status, shown = on_terminal(["init", "--vault", os.path.join(work, "other.json"), *FAST],
                                [("New master password: ", "one"), ("Once more: ", "two")])
    check(status == 1 and "differ" in shown, f"two different answers: {status} {shown!r}")
    check(not os.path.exists(os.path.join(work, "other.json")), "made with differing answers")
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP):
        check(interrupted_at_prompt(["ls", "--vault", vault], "Master password: ", signal_number),
              f"the terminal was left without echo after signal {signal_number}")
    # Started as every program that holds secrets starts: again, with glibc
    # set to fill every freed block beside the settings it was given.
    with started([CLI, "vault", "ls", "--vault", vault], stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                 env=dict(os.environ, GLIBC_TUNABLES="glibc.malloc.arena_max=4")) as process:
        def started_with():
            # As the kernel passed it (glibc splits the settings in place).
            with open(f"/proc/{process.pid}/environ", "rb") as source:
                return source.read()
        until(lambda: all(setting in started_with() for setting in (
            b"glibc.malloc.arena_max=4", b"glibc.malloc.tcache_count=0",
            b"glibc.malloc.perturb=255")), "vorlask-cli started again")
        listed, _ = process.communicate(secret.encode() + b"\n", timeout=60)
        check(process.returncode == 0 and listed == b"mail\t\t\n", f"ls: {listed!r}")
    for as_job in (True, False):
        after = stopped_at_prompt(["ls", "--vault", vault], "Master password: ", secret, as_job)
        check("mail" in after and secret not in after,
              f"ls after a stop {'as a job' if as_job else 'discarded'}: {after!r}")


# --- files: where and how the vault is written ---


def faulty(fault):
    """An environment in which the fault shim makes `fault` fail."""
    check(SHIM and os.path.exists(SHIM), f"no fault shim: {SHIM}")
    env = dict(os.environ, LD_PRELOAD=SHIM, VORLASK_FAULT=fault)
    # A sanitizer's runtime would refuse a library preloaded before it.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    return env


def symlinked_vault(work):
    """A vault reached by a symbolic link, as into a synced folder: the link
    stays, and the backup and lock sit beside the file it points to."""
    sync = os.path.join(work, "sync")
    os.mkdir(sync)
    real = os.path.join(sync, "real.json")
    ok("init", "--vault", real, *FAST, secrets=[MASTER])
    os.remove(real + ".lock")  # the add must make its own
    link = os.path.join(work, "vault.json")
    os.symlink(os.path.join("sync", "real.json"), link)
    before = read_bytes(real)
    ok("add", "mail", "--vault", link, secrets=[MASTER, "pw"])
    check(os.path.islink(link) and os.readlink(link) == os.path.join("sync", "real.json"),
          "the link was replaced")
    check([e["title"] for e in docs_reader()(real, MASTER)] == ["mail"], "the file linked to")
    check(read_bytes(real + ".bak") == before, "the backup is not the previous vault")
    check(sorted(os.listdir(sync)) == ["real.json", "real.json.bak", "real.json.lock"],
          f"beside the file: {sorted(os.listdir(sync))}")
    check(sorted(os.listdir(work)) == ["sync", "vault.json"],
          f"beside the link: {sorted(os.listdir(work))}")
    check(ls_titles(link) == ["mail"], "ls through the link")


def without_hard_links(work):
    """A file system without hard links (FAT): the vault is made and changed
    all the same, and the backup is a whole copy of the previous vault."""
    env = faulty("link")
    probe = subprocess.run([sys.executable, "-c", "import os, sys; os.link(*sys.argv[1:])",
                            __file__, os.path.join(work, "probe")], env=env,
                           capture_output=True, timeout=60)
    check(probe.returncode != 0 and b"PermissionError" in probe.stderr,
          "the shim lets links be made")
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER], env=env)
    check(stat.S_IMODE(os.stat(vault).st_mode) == 0o600, "vault not 0600")
    ok("add", "one", "--vault", vault, secrets=[MASTER, "1"], env=env)
    before = read_bytes(vault)
    ok("add", "two", "--vault", vault, secrets=[MASTER, "2"], env=env)
    check(read_bytes(vault + ".bak") == before, "the backup is not the previous vault")
    check(ls_titles(vault) == ["one", "two"], "the vault")
    check(not leftovers(work), f"left over: {leftovers(work)}")


def folder_sync_fails(work):
    """The folder can't be synced after the rename: the change is in place,
    and the user is told that a crash might still undo it."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    result = cli("add", "mail", "--vault", vault, secrets=[MASTER, "pw"], env=faulty("dirsync"))
    message = result.stderr.decode()
    check(result.returncode == 1 and len(message.splitlines()) == 1,
          f"add with a failing folder sync: {result.returncode} {message!r}")
    check("saved" in message and "folder could not be synced" in message, message)
    check(ls_titles(vault) == ["mail"], "the entry is not in the vault")


def full_disk(work):
    """No room for the new file: nothing of the attempt stays behind."""
    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    before = read_bytes(vault)
    refused(1, "add", "mail", "--vault", vault, secrets=[MASTER, "pw"], preexec_fn=small_files)
    check(read_bytes(vault) == before, "a failed add changed the vault")
    check(not leftovers(work), f"left over: {leftovers(work)}")

    folder = os.path.join(work, "new")
    os.mkdir(folder)
    refused(1, "init", "--vault", os.path.join(folder, "vault.json"), *FAST, secrets=[MASTER],
            preexec_fn=small_files)
    check(os.listdir(folder) == [], f"a failed init left {os.listdir(folder)}")


def lock_wait(work):
    """Another program holds the lock: the add says it waits, naming the
    lock file, and goes on once the lock is free."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    lock = os.path.realpath(vault + ".lock")
    before = read_bytes(vault)
    with open(lock, "a", encoding="utf-8") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        held_at = time.monotonic()
        with started([CLI, "vault", "add", "mail", "--vault", vault], stdin=subprocess.PIPE,
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) as adder:
            adder.stdin.write(f"{MASTER}\npw\n".encode())
            adder.stdin.close()
            said = b""
            while b"\n" not in said and (chunk := read_some(adder.stderr.fileno())):
                said += chunk
            check(b"waiting" in said and f"'{lock}'".encode() in said,
                  f"no word of the wait: {said!r}")
            check(read_bytes(vault) == before, "changed while another held the lock")
            time.sleep(max(0.0, 2 - (time.monotonic() - held_at)))
            fcntl.flock(held, fcntl.LOCK_UN)
            said += adder.stderr.read()
            check(adder.wait(timeout=60) == 0, f"the add failed: {said!r}")
    check(ls_titles(vault) == ["mail"], "the add after the wait")


def read_only_vault(work):
    """A vault its owner made read-only is never replaced behind their back."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    os.chmod(vault, 0o400)
    before = read_bytes(vault)
    message = refused(1, "add", "mail", "--vault", vault, secrets=[MASTER, "pw"])
    check("read-only" in message, f"add to a read-only vault: {message}")
    check(stat.S_IMODE(os.stat(vault).st_mode) == 0o400, "the vault's mode changed")
    check(read_bytes(vault) == before, "the read-only vault changed")


def relative_data_home(work):
    """A relative XDG_DATA_HOME is ignored, as the XDG rules say."""
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME="relative-data")
    ok("init", *FAST, secrets=[MASTER], env=env, cwd=work)
    expected = os.path.join(home, ".local", "share", "vorlask", "vault.json")
    check(os.path.isfile(expected), "the vault is not under HOME")
    check(not os.path.exists(os.path.join(work, "relative-data")), "made under the relative path")
    ok("add", "mail", secrets=[MASTER, "pw"], env=env, cwd=work)
    check(ls_titles(expected) == ["mail"], "the default vault")


def swapped_before_open(work):
    """A vault replaced by a file over 64 MiB after any check of its path but
    before it is opened is refused: the size that counts is that of the file
    opened, and no more than 64 MiB of it is read."""
    vault = os.path.realpath(os.path.join(work, "vault.json"))
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "keep", "--vault", vault, secrets=[MASTER, "pw"])
    with open(vault, encoding="utf-8") as source:
        document = json.load(source)
    # The same vault with an unknown member that takes it past 64 MiB.
    document["padding"] = "a" * (64 * 1024 * 1024)
    large = os.path.join(work, "large.json")
    with open(large, "w", encoding="utf-8") as out:
        json.dump(document, out)
    env = dict(faulty("swap"), VORLASK_SWAP_PATH=vault, VORLASK_SWAP_FROM=large)
    message = refused(1, "ls", "--vault", vault, secrets=[MASTER], env=env)
    check("64 MiB" in message, f"a vault swapped for a larger file: {message}")
    check(not os.path.exists(large), "the shim swapped nothing")


def files(work):
    for case in (symlinked_vault, without_hard_links, folder_sync_fails, full_disk, lock_wait,
                 read_only_vault, relative_data_home, swapped_before_open):
        folder = os.path.join(work, case.__name__)
        os.mkdir(folder)
        case(folder)


# --- format: what the vault holds ---


def passwd_locks_out(work):
    """After passwd the old password opens neither the vault nor its backup,
    and the old vault key opens nothing written since."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "mail", "--vault", vault, secrets=[MASTER, "pw"])
    copy = os.path.join(work, "copy.json")
    shutil.copyfile(vault, copy)
    ok("passwd", "--vault", vault, secrets=[MASTER, "new master"])
    for path in (vault, vault + ".bak"):
        refused(1, "ls", "--vault", path, secrets=[MASTER])
        check(ls_titles(path, "new master") == ["mail"], f"{path} after passwd")
    ok("add", "after", "--vault", vault, secrets=["new master", "pw2"])
    old_key = vault_key_of(copy, MASTER)
    try:
        Fernet(old_key).decrypt(json.load(open(vault))["entries"])
        fail("the old vault key opens the entries saved after passwd")
    except InvalidToken:
        pass
    check(ls_titles(copy) == ["mail"], "a copy made before passwd opens with the old password")
    result = subprocess.run([CLI, "vault", "passwd", "--help"], capture_output=True, timeout=60)
    said = " ".join(result.stdout.decode().split())
    check(result.returncode == 0 and "old password" in said and "backup" in said,
          f"passwd --help: {said}")


def unknown_members_kept(work):
    """Members this program doesn't know survive its changes, at every level."""
    vault = os.path.join(work, "vault.json")
    entry = new_entry("kept", "pw", **{"x-entry": {"nested": ["ü", 1, None]}})
    entry["history"] = [{"title": "kept", "username": "", "password": "older", "url": "",
                         "notes": "", "modified": 1600000000, "x-history": 1.5}]
    document = {"entries": [entry],
                "deleted": [{"id": os.urandom(16).hex(), "deleted": 1650000000,
                             "x-deleted": "gone"}],
                "x-document": [True, {"a": "b"}]}
    write_vault(vault, MASTER, document, version=2, extra={"x-top": {"a": [1, 2.5]}},
                kdf_extra={"x-kdf": "k"})
    outer = json.load(open(vault))
    ok("add", "new", "--vault", vault, secrets=[MASTER, "pw2"])
    saved = json.load(open(vault))
    check(saved["x-top"] == outer["x-top"] and saved["written by"] == outer["written by"],
          f"the file's own members: {list(saved)}")
    check(saved["kdf"]["x-kdf"] == "k", f"kdf: {saved['kdf']}")
    inner = entries_document(vault, MASTER)
    check(inner["x-document"] == document["x-document"], f"the entries document: {list(inner)}")
    check(inner["deleted"] == document["deleted"], f"deletion records: {inner['deleted']}")
    kept = [e for e in inner["entries"] if e["id"] == entry["id"]]
    check(kept == [entry], f"the entry and its history: {kept}")


def too_large(work):
    """An import that would make the vault larger than readers open is
    refused, and the vault stays as it was."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "keep", "--vault", vault, secrets=[MASTER, "pw"])
    before = read_bytes(vault)
    source = os.path.join(work, "large.csv")
    # 55 MB of notes: less than the 64 MiB a CSV may have, more once sealed.
    with open(source, "w", encoding="utf-8") as out:
        out.write("title,notes\n")
        for i in range(11):
            out.write(f"large {i},{'n' * 5_000_000}\n")
    message = refused(1, "import", source, "--vault", vault, secrets=[MASTER])
    check("64 MiB" in message, f"a too large import: {message}")
    check(read_bytes(vault) == before, "a refused import changed the vault")
    check(ls_titles(vault) == ["keep"], "the vault after a refused import")
    check(not leftovers(work), f"left over: {leftovers(work)}")
    os.remove(source)


def shared_titles(work):
    """Several entries of one title, as a script or a merge may leave: every
    verb reads them, and those that pick one entry ask for --id."""
    vault = os.path.join(work, "vault.json")
    # Ids of distinct first 8 digits, so that each prefix names one entry.
    twins = [new_entry("twin", "first", id="a" + os.urandom(16).hex()[1:]),
             new_entry("twin", "second", id="b" + os.urandom(16).hex()[1:])]
    solo = new_entry("solo", "third", id="c" + os.urandom(16).hex()[1:])
    write_vault(vault, MASTER, [twins[1], solo, twins[0]], version=2)
    prefixes = [twin["id"][:8] for twin in twins]

    listing = ok("ls", "--ids", "--vault", vault, secrets=[MASTER]).splitlines()
    check(sorted(listing) == sorted(f"{e['id']}\t{e['title']}\t\t" for e in [*twins, solo]),
          f"ls --ids: {listing}")
    exported = list(csv.reader(ok("export", "-", "--vault", vault, secrets=[MASTER]).splitlines()))
    check(sorted(exported[1:]) == sorted([e["title"], "", e["password"], "", "", ""]
                                         for e in [*twins, solo]), f"export: {exported}")
    for verb in (["show"], ["show", "--password"], ["edit", "--notes", "x"], ["rm"], ["clip"]):
        message = refused(1, verb[0], "twin", *verb[1:], "--vault", vault, secrets=[MASTER])
        check(all(prefix in message for prefix in prefixes) and "--id" in message,
              f"{' '.join(verb)} of a shared title: {message}")
    check(ls_titles(vault) == ["solo", "twin", "twin"], "a refused verb changed the vault")

    for twin, prefix in zip(twins, prefixes):
        check(ok("show", "twin", "--id", prefix, "--password", "--vault", vault,
                 secrets=[MASTER]) == twin["password"] + "\n", f"show --id {prefix}")
    check(ok("show", "--id", solo["id"][:6], "--password", "--vault", vault,
             secrets=[MASTER]) == "third\n", "show --id without a title")
    ok("edit", "twin", "--id", prefixes[0], "--password", "--vault", vault,
       secrets=[MASTER, "changed"])
    check([ok("show", "twin", "--id", prefix, "--password", "--vault", vault, secrets=[MASTER])
           for prefix in prefixes] == ["changed\n", "second\n"], "edit --id")
    ok("rm", "twin", "--id", prefixes[1], "--vault", vault, secrets=[MASTER])
    check(ok("show", "twin", "--password", "--vault", vault, secrets=[MASTER]) == "changed\n",
          "rm --id")


def control_characters(work):
    """Control characters in texts are written escaped, one entry a line."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "a\nb", "--vault", vault, secrets=[MASTER, "pw"])
    ok("add", "c\td\x01e\x7f", "--username", "u\rv", "--vault", vault, secrets=[MASTER, "pw"])
    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check(listing == "a\\nb\t\t\nc\\td\\x01e\\x7f\tu\\rv\t\n", f"ls: {listing!r}")
    shown = ok("show", "a\nb", "--vault", vault, secrets=[MASTER])
    check("title: a\\nb\n" in shown, f"show: {shown!r}")
    shown = ok("show", "c\td\x01e\x7f", "--vault", vault, secrets=[MASTER])
    check("title: c\\td\\x01e\\x7f\n" in shown and "username: u\\rv\n" in shown,
          f"show: {shown!r}")


def reordering_characters(work):
    """C1 controls and bidirectional overrides and isolates are escaped in
    every verb that writes texts; show --password escapes them on a terminal
    only, and gives a pipe the password's bytes as they are."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    title, password = "txt.\u202eexe\u0085", "pw\u202e\u009b2J\x1b[2J"
    ok("add", title, "--username", "\u2066ann\u2069", "--url", "http://\u202dx", "--vault", vault,
       secrets=[MASTER, password])
    ok("add", "twin", "--vault", vault, secrets=[MASTER, password])
    ok("edit", title, "--password", "--vault", vault, secrets=[MASTER, "new"])
    escaped_title = "txt.\\u202eexe\\u0085"
    escaped_password = "pw\\u202e\\u009b2J\\x1b[2J"
    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check(listing == f"twin\t\t\n{escaped_title}\t\\u2066ann\\u2069\thttp://\\u202dx\n",
          f"ls: {listing!r}")
    shown = ok("show", title, "--vault", vault, secrets=[MASTER])
    check(f"title: {escaped_title}\n" in shown and "username: \\u2066ann\\u2069\n" in shown,
          f"show: {shown!r}")
    history = ok("history", title, "--password", "--vault", vault, secrets=[MASTER])
    check(history.endswith(f"\t{escaped_password}\n"), f"history: {history!r}")
    result = cli("check", "--vault", vault, secrets=[MASTER])
    check(f"'{escaped_title}'" in result.stdout.decode(), f"check: {result.stdout!r}")
    for verb_output in (listing, shown, history, result.stdout.decode()):
        check(not any(c in verb_output for c in "\u202e\u0085\u2066\u009b\x1b"),
              f"a raw control: {verb_output!r}")
    piped = cli("show", "twin", "--password", "--vault", vault, secrets=[MASTER]).stdout
    check(piped == password.encode() + b"\n", f"show --password to a pipe: {piped!r}")
    status, on_screen = on_terminal(["show", "twin", "--password", "--vault", vault],
                                    [("Master password: ", MASTER)])
    check(status == 0 and escaped_password in on_screen and "\u202e" not in on_screen,
          f"show --password on a terminal: {status} {on_screen!r}")


def ids_and_history(work):
    """Each entry has an id that edits keep, and keeps its earlier versions."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "mail", "--username", "alice", "--vault", vault, secrets=[MASTER, "first"])

    def listed_id():
        listing = ok("ls", "--ids", "--vault", vault, secrets=[MASTER])
        found = re.fullmatch(r"([0-9a-f]{32})\tmail\t[a-z]+\t\n", listing)
        check(found, f"ls --ids: {listing!r}")
        return found.group(1)

    first_id = listed_id()
    created = docs_reader()(vault, MASTER)[0]
    check(created["id"] == first_id and created["history"] == [], f"created: {created}")
    ok("edit", "mail", "--password", "--vault", vault, secrets=[MASTER, "second"])
    entry = docs_reader()(vault, MASTER)[0]
    check(entry["password"] == "second" and len(entry["history"]) == 1, f"edited: {entry}")
    check((entry["history"][0]["password"], entry["history"][0]["modified"]) ==
          ("first", created["modified"]), f"the earlier version: {entry['history']}")
    ok("edit", "mail", "--username", "bob", "--vault", vault, secrets=[MASTER])
    check(listed_id() == first_id, "an edit changed the id")
    entry = docs_reader()(vault, MASTER)[0]
    check([(v["username"], v["password"]) for v in entry["history"]] ==
          [("alice", "second"), ("alice", "first")], f"history: {entry['history']}")
    check("earlier versions: 2\n" in ok("show", "mail", "--vault", vault, secrets=[MASTER]),
          "show: the earlier versions")


def format_flow(work):
    for case in (passwd_locks_out, unknown_members_kept, too_large, shared_titles,
                 control_characters, reordering_characters, ids_and_history):
        folder = os.path.join(work, case.__name__)
        os.mkdir(folder)
        case(folder)


def local_iso(seconds, hours, minutes=0):
    """`seconds` in ISO 8601 at a fixed offset from UTC, as Python writes it."""
    offset = datetime.timedelta(hours=hours, minutes=minutes)
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone(offset)).isoformat()


def history_rows(*args, vault, env=None):
    """The lines of vault history ARGS, each split at its tabs."""
    listing = ok("history", *args, "--vault", vault, secrets=[MASTER], env=env)
    check(listing.endswith("\n"), f"history: no final line break: {listing!r}")
    return [line.split("\t") for line in listing.splitlines()]


def with_tz(zone):
    return dict(os.environ, TZ=zone)


def history_and_restore(work):
    """history lists what edits kept, restore brings a version back."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "mail", "--username", "alice", "--url", "https://one.example", "--vault", vault,
       secrets=[MASTER, "first\tone"])
    ok("add", "bank", "--vault", vault, secrets=[MASTER, "b"])

    # An entry without earlier versions: nothing listed, one line that says so.
    result = cli("history", "bank", "--vault", vault, secrets=[MASTER])
    said = result.stderr.decode()
    check(result.returncode == 0 and result.stdout == b"" and len(said.splitlines()) == 1 and
          "no earlier versions" in said, f"history of a new entry: {result.returncode} {said!r}")
    message = refused(1, "restore", "bank", "1", "--vault", vault, secrets=[MASTER])
    check("no earlier versions" in message, f"restore without history: {message}")

    ok("edit", "mail", "--password", "--vault", vault, secrets=[MASTER, "second"])
    ok("edit", "mail", "--url", "https://two.example", "--vault", vault, secrets=[MASTER])
    ok("edit", "mail", "--password", "--url", "https://three.example", "--vault", vault,
       secrets=[MASTER, "third"])
    ok("edit", "mail", "--notes", "a note", "--vault", vault, secrets=[MASTER])
    entry = [e for e in docs_reader()(vault, MASTER) if e["title"] == "mail"][0]
    check([v["password"] for v in entry["history"]] == ["third", "second", "second",
                                                         "first\tone"],
          f"the edits' history: {entry['history']}")

    # Newest first, numbered from 1; each names what differs from the one after.
    rows = history_rows("mail", vault=vault, env=with_tz("UTC"))
    check([row[0] for row in rows] == ["1", "2", "3", "4"], f"history numbers: {rows}")
    check([row[2] for row in rows] == ["notes", "password, url", "url", "password"],
          f"history fields: {rows}")
    check(all(len(row) == 3 for row in rows), f"history without --password: {rows}")
    check([row[1] for row in rows] == [local_iso(v["modified"], 0) for v in entry["history"]],
          f"history times in UTC: {rows} {entry['history']}")
    rows = history_rows("mail", vault=vault, env=with_tz("IST-5:30"))
    check([row[1] for row in rows] == [local_iso(v["modified"], 5, 30)
                                       for v in entry["history"]],
          f"history times at +05:30: {rows}")
    check(all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30", row[1]) for row in rows),
          f"history times not ISO 8601: {rows}")

    # The past passwords with --password only, control characters escaped.
    rows = history_rows("mail", "--password", vault=vault, env=with_tz("UTC"))
    check([row[3] for row in rows] == ["third", "second", "second", "first\\tone"] and
          all(len(row) == 4 for row in rows), f"history --password: {rows}")

    # Back to the first version: the one before is now number 1.
    ok("restore", "mail", "4", "--vault", vault, secrets=[MASTER])
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[MASTER]) == "first\tone\n",
          "restore: the password")
    entry = [e for e in docs_reader()(vault, MASTER) if e["title"] == "mail"][0]
    check((entry["username"], entry["url"], entry["notes"]) ==
          ("alice", "https://one.example", ""), f"restore: the texts: {entry}")
    rows = history_rows("mail", "--password", vault=vault)
    check([row[0] for row in rows] == ["1", "2", "3", "4", "5"], f"after restore: {rows}")
    check(rows[0][2:] == ["password, url, notes", "third"], f"after restore: {rows[0]}")
    check(rows[4][2:] == ["password", "first\\tone"], f"the restored one, kept: {rows[4]}")

    # Out of range and not a number: refused, nothing saved.
    before = read_bytes(vault)
    for number in ("6", "0", "99"):
        message = refused(1, "restore", "mail", number, "--vault", vault, secrets=[MASTER])
        check("1 to 5" in message, f"restore {number}: {message}")
    for word in ("two", "2.5", ""):
        refused(2, "restore", "mail", word, "--vault", vault, secrets=[MASTER])
    refused(2, "restore", "mail", "--vault", vault, secrets=[MASTER])
    check(read_bytes(vault) == before, "a refused restore changed the vault")

    # The version that is current already: nothing saved, and said.
    result = cli("restore", "mail", "5", "--vault", vault, secrets=[MASTER])
    said = result.stderr.decode()
    check(result.returncode == 0 and len(said.splitlines()) == 1 and "nothing" in said,
          f"restoring the current texts: {result.returncode} {said!r}")
    check(read_bytes(vault) == before, "restoring the current texts wrote the vault")

    # By id, with or without the title.
    listing = ok("ls", "--ids", "--vault", vault, secrets=[MASTER])
    prefix = re.search(r"^([0-9a-f]{8})[0-9a-f]{24}\tmail\t", listing, re.M).group(1)
    check(history_rows("--id", prefix, vault=vault) == history_rows("mail", vault=vault),
          "history --id")
    ok("restore", "--id", prefix, "2", "--vault", vault, secrets=[MASTER])
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[MASTER]) == "third\n",
          "restore --id")
    # Number 1 is now the first version, 2 the one that had the note.
    ok("restore", "mail", "--id", prefix, "2", "--vault", vault, secrets=[MASTER])
    entry = [e for e in docs_reader()(vault, MASTER) if e["title"] == "mail"][0]
    check((entry["password"], entry["notes"]) == ("third", "a note"), "restore TITLE --id")
    refused(2, "restore", "--id", prefix, "x", "--vault", vault, secrets=[MASTER])
    refused(2, "restore", "--id", prefix, "--vault", vault, secrets=[MASTER])
    refused(1, "restore", "--id", "ffffffff", "1", "--vault", vault, secrets=[MASTER])

    # A version whose title another entry has now is refused, as edit --title.
    ok("edit", "mail", "--title", "post", "--vault", vault, secrets=[MASTER])
    check(history_rows("post", vault=vault)[0][2] == "title", "history: a new title")
    ok("add", "mail", "--vault", vault, secrets=[MASTER, "another"])
    before = read_bytes(vault)
    message = refused(1, "restore", "post", "1", "--vault", vault, secrets=[MASTER])
    check('another entry is titled "mail"' in message, f"restore to a taken title: {message}")
    check(read_bytes(vault) == before, "a restore to a taken title changed the vault")
    check(ls_titles(vault) == ["bank", "mail", "post"], "titles after a refused restore")


def history_times(work):
    """Each version's own time, in the zone and offset TZ gives, summer time
    too; versions of the same texts, as a script may write."""
    vault = os.path.join(work, "vault.json")
    winter, summer = 1700000000, 1690000000  # November and July 2023
    history = [{"title": "site", "username": "u", "password": "p", "url": "", "notes": "",
                "modified": winter},
               {"title": "site", "username": "u", "password": "p", "url": "", "notes": "",
                "modified": summer},
               {"title": "old\nsite", "username": "v", "password": "p\x01", "url": "",
                "notes": "", "modified": summer - 86400}]
    entry = new_entry("site", "p", username="u", modified=1710000000, history=history)
    twins = [new_entry("twin", id="a" + os.urandom(16).hex()[1:]),
             new_entry("twin", id="b" + os.urandom(16).hex()[1:])]
    write_vault(vault, MASTER, [entry, *twins], version=2)

    times = [v["modified"] for v in history]
    for zone, hours, minutes in (("UTC", [0, 0, 0], 0), ("IST-5:30", [5, 5, 5], 30),
                                 ("NST3:30", [-3, -3, -3], -30),
                                 ("CET-1CEST,M3.5.0,M10.5.0/3", [1, 2, 2], 0)):
        rows = history_rows("site", vault=vault, env=with_tz(zone))
        check([row[1] for row in rows] == [local_iso(t, h, minutes)
                                           for t, h in zip(times, hours)],
              f"history times with TZ={zone}: {rows}")
    rows = history_rows("site", "--password", vault=vault)
    check([row[0] for row in rows] == ["1", "2", "3"], f"history numbers: {rows}")
    check([row[2] for row in rows] == ["nothing", "nothing", "title, username, password"],
          f"history fields: {rows}")
    check(rows[2][3] == "p\\x01", f"history --password escapes: {rows}")

    for verb in (["history"], ["restore", "twin", "1"]):
        message = refused(1, verb[0], "twin", *verb[2:], "--vault", vault, secrets=[MASTER])
        check(all(twin["id"][:8] in message for twin in twins) and "--id" in message,
              f"{verb[0]} of a shared title: {message}")


def history_flow(work):
    for case in (history_and_restore, history_times):
        folder = os.path.join(work, case.__name__)
        os.mkdir(folder)
        case(folder)


# --- merge: one vault changed apart ---


SYNCTHING_COPY = "vault.sync-conflict-20261215-163048-3NYKZMH.json"
NEXTCLOUD_COPY = "vault (conflicted copy 2026-12-15 163048).json"
BACKUP_COPY = "vault.json.sync-conflict-20261215-163048-3NYKZMH.bak"
OTHER_MASTER = "the other device's master"


def summary_line(name, added=0, updated=0, removed=0, kept=0):
    return (f"{name}: {added} added, {updated} updated, {removed} removed, "
            f"{kept} kept in history")


def changed_apart(vault, apart, name, *changes):
    """A copy of `vault` named `name` in the folder `apart`, changed there by
    each of `changes` (the arguments of one vault verb and its secrets), so
    that nothing of those changes lands beside the vault."""
    copy = os.path.join(apart, name)
    shutil.copyfile(vault, copy)
    for args, secrets in changes:
        ok(*args, "--vault", copy, secrets=secrets)
    return copy


def merge_verb(work):
    """vault merge OTHER: one line saying what it did; OTHER untouched; its
    own master password asked for only when it has another."""
    vault = os.path.join(work, "vault.json")
    apart = os.path.join(work, "apart")
    os.mkdir(apart)
    # Old times, so that every change the CLI makes now is the newer one.
    write_vault(vault, MASTER, [new_entry("shared", "old"), new_entry("gone", "x")], version=2)
    other = changed_apart(vault, apart, "laptop.json",
                          (["add", "theirs"], [MASTER, "t"]),
                          (["edit", "shared", "--password"], [MASTER, "new"]),
                          (["rm", "gone"], [MASTER]))
    ok("add", "mine", "--vault", vault, secrets=[MASTER, "m"])
    other_before = read_bytes(other)

    # One secret only: a second one asked for would find standard input ended.
    said = ok("merge", other, "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(other, added=1, updated=1, removed=1, kept=1) +
          "; moved to the trash: 'gone'\n", f"merge: {said!r}")
    check(read_bytes(other) == other_before, "merge changed OTHER")
    check(os.path.exists(other), "merge removed OTHER")
    entries = {e["title"]: e for e in docs_reader()(vault, MASTER)}
    check(sorted(entries) == ["mine", "shared", "theirs"], f"merged titles: {sorted(entries)}")
    check(entries["shared"]["password"] == "new" and
          [v["password"] for v in entries["shared"]["history"]] == ["old"],
          f"the newer version won: {entries['shared']}")

    # Again: nothing to do, and nothing written.
    before = [read_bytes(vault), read_bytes(vault + ".bak")]
    said = ok("merge", other, "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(other) + "\n", f"merge again: {said!r}")
    check([read_bytes(vault), read_bytes(vault + ".bak")] == before,
          "a merge that changed nothing wrote the vault")

    # Another master password: asked for second, and needed.
    keyed = changed_apart(vault, apart, "keyed.json",
                          (["add", "keyed"], [MASTER, "k"]),
                          (["passwd"], [MASTER, OTHER_MASTER]))
    keyed_before = read_bytes(keyed)
    message = refused(1, "merge", keyed, "--vault", vault, secrets=[MASTER])
    check("other vault's master password" in message, f"no second password: {message}")
    message = refused(1, "merge", keyed, "--vault", vault, secrets=[MASTER, "not it"])
    check("wrong master password" in message and "keyed.json" in message,
          f"a wrong second password: {message}")
    check(ls_titles(vault) == ["mine", "shared", "theirs"], "a refused merge changed the vault")
    said = ok("merge", keyed, "--vault", vault, secrets=[MASTER, OTHER_MASTER])
    check(said == "merged " + summary_line(keyed, added=1) + "\n", f"merge keyed: {said!r}")
    check(read_bytes(keyed) == keyed_before, "merge changed the other keyed vault")
    check(ls_titles(vault) == ["keyed", "mine", "shared", "theirs"], "merge keyed: titles")

    # Not a vault: refused before any password is asked for.
    junk = os.path.join(apart, "junk.json")
    with open(junk, "w", encoding="utf-8") as out:
        out.write("[]")
    refused(1, "merge", junk, "--vault", vault, secrets=[])
    check(ls_titles(vault) == ["keyed", "mine", "shared", "theirs"], "a junk merge")


def conflict_copies(work):
    """Every verb that unlocks merges the sync tools' conflict copies first:
    one line on standard error for each; a copy under another master
    password stays, named with the command that merges it; copies of the
    backup go."""
    vault = os.path.join(work, "vault.json")
    folder = os.path.realpath(work)
    apart = os.path.join(work, "apart")
    os.mkdir(apart)
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "shared", "--vault", vault, secrets=[MASTER, "s"])
    synced = changed_apart(vault, apart, SYNCTHING_COPY, (["add", "from syncthing"], [MASTER, "1"]))
    keyed = changed_apart(vault, apart, NEXTCLOUD_COPY,
                          (["add", "from nextcloud"], [MASTER, "2"]),
                          (["passwd"], [MASTER, OTHER_MASTER]))
    ok("add", "here", "--vault", vault, secrets=[MASTER, "h"])
    for copy in (synced, keyed):
        os.rename(copy, os.path.join(work, os.path.basename(copy)))
    shutil.copyfile(vault + ".bak", os.path.join(work, BACKUP_COPY))
    keyed = os.path.join(work, NEXTCLOUD_COPY)
    keyed_before = read_bytes(keyed)

    result = cli("ls", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0, f"ls with conflict copies: {result.stderr.decode()}")
    check([line.split("\t")[0] for line in result.stdout.decode().splitlines()] ==
          ["from syncthing", "here", "shared"], f"ls: {result.stdout.decode()!r}")
    in_folder = lambda name: f"'{os.path.join(folder, name)}'"  # noqa: E731
    check(result.stderr.decode().splitlines() == [
        f"vorlask-cli: the sync conflict copy {in_folder(NEXTCLOUD_COPY)} was sealed under "
        f"another master password: merge it with vorlask-cli vault --vault "
        f"{in_folder('vault.json')} merge {in_folder(NEXTCLOUD_COPY)}",
        f"vorlask-cli: removed the sync conflict copy {in_folder(BACKUP_COPY)} of the backup",
        "vorlask-cli: merged the sync conflict copy " +
        summary_line(in_folder(SYNCTHING_COPY), added=1)], f"ls said: {result.stderr.decode()}")
    check(sorted(os.listdir(work)) == sorted(["apart", NEXTCLOUD_COPY, "vault.json",
                                              "vault.json.bak", "vault.json.lock"]),
          f"beside the vault: {sorted(os.listdir(work))}")
    check(read_bytes(keyed) == keyed_before, "the copy under another password changed")

    # It stays until merged by hand, and is named by every unlock meanwhile.
    result = cli("show", "here", "--password", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0 and result.stdout == b"h\n", f"show: {result.stderr.decode()}")
    check(len(result.stderr.decode().splitlines()) == 1 and
          NEXTCLOUD_COPY in result.stderr.decode(), f"show said: {result.stderr.decode()}")

    # Merged by hand, the conflict copy goes too.
    said = ok("merge", keyed, "--vault", vault, secrets=[MASTER, OTHER_MASTER])
    check(said == "merged " + summary_line(keyed, added=1) + "\n", f"merge the copy: {said!r}")
    check(not os.path.exists(keyed), "the merged conflict copy stayed")
    result = cli("ls", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0 and result.stderr == b"", f"ls after: {result.stderr.decode()}")
    check([line.split("\t")[0] for line in result.stdout.decode().splitlines()] ==
          ["from nextcloud", "from syncthing", "here", "shared"], "ls after the merges")

    # A copy that opens is merged by the merge verb itself, not before it.
    same = changed_apart(vault, apart, SYNCTHING_COPY, (["add", "late"], [MASTER, "l"]))
    os.rename(same, os.path.join(work, SYNCTHING_COPY))
    said = ok("merge", os.path.join(work, SYNCTHING_COPY), "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(os.path.join(work, SYNCTHING_COPY), added=1) + "\n",
          f"merge a copy that opens: {said!r}")
    check(not os.path.exists(os.path.join(work, SYNCTHING_COPY)), "the merged copy stayed")

    # A damaged copy is left as it is, and the verb goes on.
    damaged = os.path.join(work, SYNCTHING_COPY)
    with open(damaged, "w", encoding="utf-8") as out:
        out.write('{"format": "vorlask-vault"')
    result = cli("ls", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0 and len(result.stderr.decode().splitlines()) == 1 and
          "left as it is" in result.stderr.decode(), f"a damaged copy: {result.stderr.decode()}")
    check(os.path.exists(damaged), "the damaged copy was removed")


def rewritten(path, password, change):
    """Rewrites the entries document of the vault at `path` as another program
    holding its key may: `change` gets the parsed document and changes it."""
    with open(path, encoding="utf-8") as vault_file:
        vault = json.load(vault_file)
    fernet = Fernet(vault_key_of(path, password))
    document = json.loads(fernet.decrypt(vault["entries"]))
    change(document)
    vault["entries"] = fernet.encrypt(json.dumps(document).encode()).decode()
    with open(path, "w", encoding="utf-8") as out:
        json.dump(vault, out)


def history_passwords(vault, title):
    rows = ok("history", title, "--password", "--vault", vault, secrets=[MASTER]).splitlines()
    return [row.split("\t")[-1] for row in rows]


def devices_disagree(work):
    """Two devices whose clocks disagree: the change made after another was
    seen wins, whatever either clock said, and no current version is lost."""
    vault = os.path.join(work, "vault.json")
    apart = os.path.join(work, "apart")
    os.mkdir(apart)
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "Mail", "--vault", vault, secrets=[MASTER, "first"])
    ok("add", "Bank", "--vault", vault, secrets=[MASTER, "bank"])
    # A device whose clock runs years ahead changed Mail and removed Bank.
    ahead = os.path.join(apart, "ahead.json")
    shutil.copyfile(vault, ahead)
    ok("edit", "Mail", "--password", "--vault", ahead, secrets=[MASTER, "from the future"])
    ok("rm", "Bank", "--vault", ahead, secrets=[MASTER])

    def to_2030(document):
        for entry in document["entries"]:
            entry["modified"] = 1900000000
        for record in document["deleted"]:
            record["deleted"] = 1900000000
    rewritten(ahead, MASTER, to_2030)
    ok("merge", ahead, "--vault", vault, secrets=[MASTER])
    check(ls_titles(vault) == ["Mail"], "the merged deletion")
    # Seen here, both are changed again today: today's changes win.
    ok("edit", "Mail", "--password", "--vault", vault, secrets=[MASTER, "today"])
    ok("undelete", "Bank", "--vault", vault, secrets=[MASTER])
    said = ok("merge", ahead, "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(ahead) + "\n", f"merge again: {said!r}")
    check(ok("show", "Mail", "--password", "--vault", vault, secrets=[MASTER]) == "today\n",
          "a version dated in the future became current again")
    check(ls_titles(vault) == ["Bank", "Mail"], "a deletion dated in the future won again")
    check(history_passwords(vault, "Mail")[:2] == ["from the future", "first"],
          f"history: {history_passwords(vault, 'Mail')}")

    # One device changes Mail's password once; the other edits its notes
    # more often than the history holds; the copy comes back as a conflict
    # copy, merged at the next unlock.
    notes = changed_apart(vault, apart, SYNCTHING_COPY,
                          *[(["edit", "Mail", "--notes", f"note {i}"], [MASTER]) for i in range(22)])
    ok("edit", "Mail", "--password", "--vault", vault, secrets=[MASTER, "my new one"])
    os.rename(notes, os.path.join(work, SYNCTHING_COPY))
    check(ls_titles(vault) == ["Bank", "Mail"], "ls with the copy")
    passwords = history_passwords(vault, "Mail")
    check(ok("show", "Mail", "--password", "--vault", vault, secrets=[MASTER]) == "today\n" and
          "my new one" in passwords[:2], f"the new password was lost: {passwords}")


def format_1_upgraded_twice(work):
    """A format 1 vault upgraded on two devices apart: the merge adds nothing
    twice, and ls --ids gives ids that --id finds."""
    vault = os.path.join(work, "vault.json")
    write_vault(vault, MASTER, [{"title": "Mail", "password": "one", "created": 1, "modified": 2},
                                {"title": "Mail", "password": "two", "created": 1, "modified": 2},
                                {"title": "Shop", "password": "s"}])
    listing = ok("ls", "--ids", "--vault", vault, secrets=[MASTER])
    check(listing == ok("ls", "--ids", "--vault", vault, secrets=[MASTER]),
          "format 1 ids changed between two reads")
    for line in listing.splitlines():
        entry_id, title = line.split("\t")[:2]
        shown = ok("show", title, "--id", entry_id[:8], "--vault", vault, secrets=[MASTER])
        check(f"id: {entry_id}\n" in shown, f"--id on format 1: {shown}")
    other = os.path.join(work, "other.json")
    shutil.copyfile(vault, other)
    ok("add", "here", "--vault", vault, secrets=[MASTER, "h"])
    ok("add", "there", "--vault", other, secrets=[MASTER, "t"])
    said = ok("merge", other, "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(other, added=1) + "\n", f"merge: {said!r}")
    check(ls_titles(vault) == ["here", "Mail", "Mail", "Shop", "there"],
          f"after the merge: {ls_titles(vault)}")


def copies_derive_no_key(work):
    """Conflict copies under other parameters cost no key derivation: with
    too little memory for one, the unlock still goes through, and the copies
    stay, each named."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "Mail", "--vault", vault, secrets=[MASTER, "m"])
    names = [SYNCTHING_COPY, NEXTCLOUD_COPY, "vault (ann's conflicted copy 2026-12-15).json"]
    for name in names:
        with open(vault, encoding="utf-8") as original:
            copy = json.load(original)
        copy["kdf"].update(n=2**20, r=8, p=4, salt=base64.urlsafe_b64encode(os.urandom(16)).decode())
        with open(os.path.join(work, name), "w", encoding="utf-8") as out:
            json.dump(copy, out)

    def little_memory():
        # A derivation with n = 2^20 needs 1 GiB; the verb itself far less.
        resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))
    result = cli("ls", "--vault", vault, secrets=[MASTER], preexec_fn=little_memory)
    check(result.returncode == 0 and result.stdout.decode().startswith("Mail\t"),
          f"ls beside hostile copies: {result.returncode} {result.stderr.decode()}")
    told = result.stderr.decode().splitlines()
    check(len(told) == 3 and all("was sealed under another master password" in line for line in told),
          f"ls said: {told}")
    check(all(os.path.exists(os.path.join(work, name)) for name in names), "a copy went")


def merge_flow(work):
    for case in (merge_verb, conflict_copies, devices_disagree, format_1_upgraded_twice,
                 copies_derive_no_key):
        folder = os.path.join(work, case.__name__)
        os.mkdir(folder)
        case(folder)


# --- git: the merge driver ---


def git_flow(work):
    """Two clones change the vault apart; git pull merges it with the merge
    driver, which asks for the master password on the terminal. A driver
    that fails leaves a conflict, and this side's vault as it was."""
    import shlex  # pylint: disable=import-outside-toplevel
    check(shutil.which("git"), "git is missing")
    env = dict(os.environ, HOME=work, GIT_CONFIG_NOSYSTEM="1", GIT_TERMINAL_PROMPT="0",
               GIT_EDITOR="true", GIT_MERGE_AUTOEDIT="no", LC_ALL="C")
    env.pop("GIT_DIR", None)
    env.pop("GIT_WORK_TREE", None)

    def git(cwd, *args, status=0):
        result = subprocess.run(["git", *args], cwd=cwd, env=env, capture_output=True,
                                timeout=120)
        check(status is None or result.returncode == status,
              f"git {' '.join(args)} exited {result.returncode}: {result.stderr.decode()}")
        return result

    origin = os.path.join(work, "origin.git")
    git(work, "init", "--bare", "--initial-branch=main", origin)
    one, two = os.path.join(work, "one"), os.path.join(work, "two")

    def set_up(clone, name):
        git(clone, "config", "user.name", name)
        git(clone, "config", "user.email", f"{name}@example.org")
        git(clone, "config", "pull.rebase", "false")
        git(clone, "config", "merge.vorlask.driver",
            f"{shlex.quote(CLI)} vault merge-driver %O %A %B")

    git(work, "clone", origin, one)
    set_up(one, "one")
    git(one, "symbolic-ref", "HEAD", "refs/heads/main")
    vault_one = os.path.join(one, "vault.json")
    ok("init", "--vault", vault_one, *FAST, secrets=[MASTER])
    ok("add", "shared", "--vault", vault_one, secrets=[MASTER, "s"])
    with open(os.path.join(one, ".gitattributes"), "w", encoding="utf-8") as out:
        out.write("vault.json merge=vorlask\n")
    with open(os.path.join(one, ".gitignore"), "w", encoding="utf-8") as out:
        out.write("vault.json.lock\nvault.json.bak\n")
    git(one, "add", ".gitattributes", ".gitignore", "vault.json")
    git(one, "commit", "-m", "a vault")
    git(one, "push", "origin", "main")
    git(work, "clone", "--branch", "main", origin, two)
    set_up(two, "two")
    vault_two = os.path.join(two, "vault.json")

    def apart(one_title, two_title):
        ok("add", one_title, "--vault", vault_one, secrets=[MASTER, "1"])
        git(one, "commit", "-am", one_title)
        git(one, "push", "origin", "main")
        ok("add", two_title, "--vault", vault_two, secrets=[MASTER, "2"])
        git(two, "commit", "-am", two_title)

    def pull(password):
        return command_on_terminal(["git", "pull", "--no-edit", "origin", "main"],
                                   [("Master password: ", password)], cwd=two, env=env)

    apart("from one", "from two")
    status, shown = pull(MASTER)
    check(status == 0, f"git pull with the driver exited {status}: {shown}")
    check(MASTER not in shown, f"the master password was echoed: {shown!r}")
    check(ls_titles(vault_two) == ["from one", "from two", "shared"],
          f"after the merge: {ls_titles(vault_two)}")
    check(git(two, "status", "--porcelain").stdout == b"",
          f"left in the work tree: {git(two, 'status', '--porcelain').stdout!r}")
    check(git(two, "rev-list", "--count", "--merges", "HEAD").stdout.strip() == b"1",
          "no merge commit")
    git(two, "push", "origin", "main")
    git(one, "pull", "--no-edit", "origin", "main")
    check(ls_titles(vault_one) == ["from one", "from two", "shared"], "the other clone")

    # A wrong master password: the driver fails, git shows the conflict, and
    # this side's vault is as it was.
    apart("one again", "two again")
    ours = read_bytes(vault_two)
    status, shown = pull("not the master password")
    check(status != 0, f"git pull with a failing driver exited 0: {shown}")
    check("wrong master password" in shown, f"the driver's failure: {shown!r}")
    unmerged = git(two, "diff", "--name-only", "--diff-filter=U").stdout.decode().split()
    check(unmerged == ["vault.json"], f"unmerged: {unmerged}")
    check(git(two, "status", "--porcelain").stdout.decode().startswith("UU vault.json"),
          f"git status: {git(two, 'status', '--porcelain').stdout!r}")
    check(read_bytes(vault_two) == ours, "a failing driver changed this side's vault")
    check(ls_titles(vault_two) == ["from one", "from two", "shared", "two again"],
          "this side's vault after a failing driver")
    git(two, "merge", "--abort")


# --- one-time codes and the health report ---


def oathtool(*args):
    """oathtool's answer, from Debian's oathtool package, which the tests need."""
    result = subprocess.run(["oathtool", *args], capture_output=True, timeout=30, check=False)
    check(result.returncode == 0, f"oathtool {args}: {result.stderr.decode()}")
    return result.stdout.decode().strip()


def by_oathtool(*args):
    """The code at a moment, as oathtool makes it with `args`."""
    return lambda moment: oathtool(*args, f"--now=@{moment}")


STEAM_CODE = "[23456789BCDFGHJKMNPQRTVWXY]{5}"


def steam_code(secret, moment):
    """Steam's code of the base32 `secret` at `moment`, made here with Python's hmac: RFC
    6238's 31-bit number, SHA-1 and 30 seconds, in 5 of Steam's characters, lowest first."""
    mac = hmac.new(base64.b32decode(secret), struct.pack(">Q", moment // 30), "sha1").digest()
    number = struct.unpack(">I", mac[mac[-1] & 15:][:4])[0] & 0x7FFFFFFF
    return "".join("23456789BCDFGHJKMNPQRTVWXY"[number // 26 ** i % 26] for i in range(5))


def current_code(vault, title, code_at):
    """vault totp TITLE through a pipe, and code_at(moment) for the same moment (taken again
    when a period ended meanwhile)."""
    for _ in range(3):
        before = int(time.time())
        shown = ok("totp", title, "--vault", vault, secrets=[MASTER])
        after = int(time.time())
        expected = {code_at(moment) for moment in (before, after)}
        if len(expected) == 1:
            return shown, expected.pop()
    fail("the period ended during every one of three runs")


def codes_flow(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    secret = base64.b32encode(os.urandom(20)).decode()
    uri = f"otpauth://totp/ACME:alice?secret={secret}&issuer=ACME&algorithm=SHA256&digits=8&period=60"
    ok("add", "Mail", "--otp", "--vault", vault, secrets=[MASTER, "mail pw", uri])
    bare = base64.b32encode(os.urandom(10)).decode()
    typed = " ".join(bare[i:i + 4] for i in range(0, len(bare), 4)).lower()
    ok("add", "Bank", "--generate", "--otp", "--vault", vault, secrets=[MASTER, typed])
    ok("add", "Other", "--vault", vault, secrets=[MASTER, "other pw"])

    # Through a pipe, the code alone; the same as oathtool's.
    shown, expected = current_code(vault, "Mail", by_oathtool("--totp=SHA256", "--digits=8",
                                                              "--time-step-size=60s", secret,
                                                              "--base32"))
    check(shown == expected + "\n", f"totp Mail: {shown!r}, oathtool {expected!r}")
    shown, expected = current_code(vault, "Bank", by_oathtool("--totp", "--base32", bare))
    check(re.fullmatch(r"\d{6}\n", shown) and shown == expected + "\n",
          f"totp Bank: {shown!r}, oathtool {expected!r}")
    # On a terminal, the seconds it has left too.
    status, screen = on_terminal(["totp", "Mail", "--vault", vault], [("Master password: ", MASTER)])
    left = re.search(r"\b\d{8} \((\d+) s left\)", screen)
    check(status == 0 and left and 1 <= int(left.group(1)) <= 60, f"totp on a terminal: {screen!r}")
    said = refused(1, "totp", "Other", "--vault", vault, secrets=[MASTER])
    check("'Other' has no one-time code" in said, f"totp without a code: {said}")

    # Steam's codes, in both forms other managers write, against Python's.
    steam = base64.b32encode(os.urandom(10)).decode()
    for title, text in [("Steam URI", f"otpauth://totp/Steam:gamer?secret={steam}&encoder=steam"),
                        ("Steam", f"steam://{steam}")]:
        ok("add", title, "--otp", "--vault", vault, secrets=[MASTER, "steam pw", text])
        shown, expected = current_code(vault, title, lambda moment: steam_code(steam, moment))
        check(re.fullmatch(STEAM_CODE + "\n", shown) and shown == expected + "\n",
              f"totp {title}: {shown!r}, Python {expected!r}")
    status, screen = on_terminal(["totp", "Steam", "--vault", vault],
                                 [("Master password: ", MASTER)])
    check(status == 0 and re.search(STEAM_CODE + r" \((\d+) s left\)", screen),
          f"a Steam code on a terminal: {screen!r}")

    # An empty answer to --otp adds the entry without a code, and says so.
    result = cli("add", "No code", "--otp", "--vault", vault, secrets=[MASTER, "pw", ""])
    lines = result.stderr.decode().splitlines()
    check(result.returncode == 0 and len(lines) == 1 and "one-time code was empty" in lines[0] and
          "added without one" in lines[0], f"add --otp with no code: {lines}")
    check("one-time code: none" in ok("show", "No code", "--vault", vault, secrets=[MASTER]),
          "add --otp with no code made one")
    refused(2, "totp", "--vault", vault, secrets=[MASTER])  # no entry named

    # show tells that there is one, never what.
    shown = ok("show", "Mail", "--vault", vault, secrets=[MASTER])
    check("one-time code: yes" in shown and secret not in shown, f"show: {shown}")
    check("one-time code: none" in ok("show", "Other", "--vault", vault, secrets=[MASTER]),
          "show without a code")
    # The file holds it as "otp", only where there is one.
    entries = {e["title"]: e for e in docs_reader()(vault, MASTER)}
    check(entries["Mail"]["otp"] == uri and entries["Bank"]["otp"] == typed and
          "otp" not in entries["Other"], f"the file's codes: {entries}")

    # Refused before anything is saved, naming what is wrong and never the secret.
    before = read_bytes(vault)
    for args, answers, reason in [
            (["add", "Bad"], ["pw", "JBSWY3DP1"], "character 9 of the secret is not base32"),
            (["add", "Bad"], ["pw", "otpauth://hotp/x?secret=JBSWY3DP&counter=1"], "hotp"),
            (["add", "Bad", "--generate"], ["otpauth://totp/x?secret=JBSWY3DP&digits=10"],
             "the digits are not 6, 7 or 8"),
            (["edit", "Mail"], ["otpauth://totp/x?issuer=JBSWY3DP"], "the URI has no secret")]:
        said = refused(1, *args, "--otp", "--vault", vault, secrets=[MASTER, *answers])
        check(reason in said and "one-time code can't be read" in said and "JBSWY3DP" not in said,
              f"{args} {answers}: {said}")
    check(read_bytes(vault) == before, "a refused code changed the vault")

    # A new code, then none: both kept in the history.
    ok("edit", "Mail", "--otp", "--vault", vault, secrets=[MASTER, bare])
    shown, expected = current_code(vault, "Mail", by_oathtool("--totp", "--base32", bare))
    check(shown == expected + "\n", f"totp after a new code: {shown!r}, oathtool {expected!r}")
    ok("edit", "Mail", "--otp", "--vault", vault, secrets=[MASTER, ""])
    refused(1, "totp", "Mail", "--vault", vault, secrets=[MASTER])
    check([row[2] for row in history_rows("Mail", vault=vault)] == ["otp", "otp"],
          "the history of the code")
    check("otp" not in [e for e in docs_reader()(vault, MASTER) if e["title"] == "Mail"][0],
          "a removed code stays in the file")

    # Secrets never on standard error, in the trace neither.
    for args, secrets_in, status in [
            (["add", "Traced", "--otp"], [MASTER, "pw", uri], 0),
            (["totp", "Bank"], [MASTER], 0),
            (["edit", "Traced", "--otp"], [MASTER, typed], 0),
            (["edit", "Traced", "--otp"], [MASTER, uri + "&digits=5"], 1)]:
        result = cli(*args, "--vault", vault, secrets=secrets_in, trace=True)
        errors = result.stderr.decode()
        check(result.returncode == status and secret not in errors and bare not in errors and
              bare.lower() not in errors.replace(" ", ""), f"{args}: {errors}")

    # CSV: our export's totp column, and other programs' columns, read back.
    exported = ok("export", "-", "--vault", vault, secrets=[MASTER])
    rows = {row[0]: row for row in csv.reader(exported.splitlines())}
    check(rows["title"][5] == "totp" and rows["Bank"][5] == typed and rows["Other"][5] == "",
          f"export: {rows}")
    other = os.path.join(work, "other.json")
    ok("init", "--vault", other, *FAST, secrets=[MASTER])
    for name, text in [
            ("ours", exported),
            ("Bitwarden", "folder,favorite,type,name,notes,fields,reprompt,login_uri,"
                          "login_username,login_password,login_totp\n"
                          f",,login,Bitwarden,,,0,https://b.example,ann,pw,{uri}\n"),
            ("KeePassXC", '"Group","Title","Username","Password","URL","Notes","TOTP"\n'
                          f'"Root","KeePassXC","ann","pw","","","{uri}"\n')]:
        source = os.path.join(work, f"{name}.csv")
        with open(source, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        said = cli("import", source, "--vault", other, secrets=[MASTER]).stderr.decode()
        check("imported" in said and "totp" not in said.lower(), f"{name}: {said}")
    imported = {e["title"]: e.get("otp") for e in docs_reader()(other, MASTER)}
    check(imported["Bank"] == typed and imported["Bitwarden"] == uri and
          imported["KeePassXC"] == uri and imported["Other"] is None, f"imported codes: {imported}")
    # Codes that can't be used are imported as they were, and the summary names their
    # entries; vault totp says why they make no code.
    unusable = {"bad": f"otpauth://totp/x?secret={secret}&period=0",
                "counters": f"otpauth://hotp/x?secret={secret}&counter=3",
                "garbage": "not a code, " + secret}
    bad = os.path.join(work, "bad.csv")
    with open(bad, "w", encoding="utf-8", newline="") as out:
        rows = [["title", "totp"], ["fine", bare], *[[t, c] for t, c in unusable.items()]]
        csv.writer(out).writerows(rows)
    result = cli("import", bad, "--vault", other, secrets=[MASTER])
    said = result.stderr.decode()
    check(result.returncode == 0 and len(said.splitlines()) == 1 and
          "imported 4 entries" in said and
          "the one-time codes of 'bad', 'counters', 'garbage' can't be used" in said and
          secret not in said, f"codes that can't be used: {said}")
    imported = {e["title"]: e.get("otp") for e in docs_reader()(other, MASTER)}
    check(all(imported[t] == c for t, c in unusable.items()) and imported["fine"] == bare,
          f"codes kept: {imported}")
    for title, reason in [("bad", "period"), ("counters", "hotp"), ("garbage", "not base32")]:
        said = refused(1, "totp", title, "--vault", other, secrets=[MASTER])
        check("can't be used" in said and reason in said and secret not in said,
              f"totp {title}: {said}")
        shown = [line for line in ok("show", title, "--vault", other, secrets=[MASTER]).splitlines()
                 if line.startswith("one-time code: ")]
        check(len(shown) == 1 and "no code can be made from it" in shown[0] and
              reason in shown[0] and secret not in shown[0], f"show {title}: {shown}")


def check_flow(work):
    now = int(time.time())
    day = 86400
    strong = ["vT8#qL2!mZ9@wX4$rB6", "Kp3&nQ7*dF1^hJ5%sW0", "yE4@cR8!tU2#gI6$oP9",
              "aS5^lD9&fG3*jK7!zX1"]
    # Written the documented way, so that times lie in the past.
    vault = os.path.join(work, "vault.json")
    write_vault(vault, MASTER, [
        new_entry("bank", strong[0], url="https://bank.example", modified=now - 10 * day),
        new_entry("forum", "qwerty123", url="https://forum.example", modified=now - 10 * day),
        new_entry("mail", strong[1], url="https://mail.example", modified=now - 10 * day),
        new_entry("shop", strong[1], url="https://shop.example", modified=now - 10 * day),
        new_entry("router", strong[2], url="http://192.168.1.1", modified=now - 700 * day),
        new_entry("notes only", "", url="http://notes.example", modified=now - 900 * day),
        # Renamed lately; its password is that of long ago.
        new_entry("job", strong[3], modified=now - 5 * day,
                  history=[{"title": "work", "username": "", "password": strong[3], "url": "",
                            "notes": "", "modified": now - 500 * day}])], version=2)
    result = cli("check", "--vault", vault, secrets=[MASTER])
    report = result.stdout.decode()
    errors = result.stderr.decode()
    check(result.returncode == 1, f"check exited {result.returncode}: {errors}")
    check(len(errors.splitlines()) == 1 and "found 1 password used more than once" in errors,
          f"check's summary: {errors!r}")
    sections = report.split("\n")
    check(sections[0] == "Passwords used by more than one entry:" and
          sections[1] == "  'mail', 'shop'", f"reused: {report}")
    check(re.search(r"^Weak passwords [^\n]*10\^10 guesses\):\n  'forum': about \d+ guesses$",
                    report, re.M), f"weak: {report}")
    old = re.search(r"^Passwords unchanged for more than a year:\n((?:  .*\n)*)", report, re.M)
    check(old and [line.split(":")[0].strip() for line in old.group(1).splitlines()] ==
          ["'job'", "'router'"], f"old: {report}")
    check(re.search(r"^Web addresses that still use http://:\n  'notes only'\n  'router'\n\Z",
                    report, re.M), f"http: {report}")
    for password in strong + ["qwerty123"]:
        check(password not in report and password not in errors, "a password in the report")

    clean = os.path.join(work, "clean.json")
    ok("init", "--vault", clean, *FAST, secrets=[MASTER])
    for title, password in [("a", strong[0]), ("b", strong[1]), ("empty", "")]:
        ok("add", title, "--url", "https://x.example", "--vault", clean,
           secrets=[MASTER, password])
    result = cli("check", "--vault", clean, secrets=[MASTER])
    report = result.stdout.decode()
    check(result.returncode == 0 and result.stderr == b"" and report.count(": none\n") == 4 and
          len(report.splitlines()) == 4, f"check on a clean vault: {result.stderr!r} {report}")
    refused(2, "check", "extra", "--vault", clean, secrets=[MASTER])
    refused(1, "check", "--vault", clean, secrets=["wrong"])


# --- the trash ---


def trash_flow(work):
    """rm moves an entry to the trash, which ls and the other verbs leave out;
    undelete brings it back with its history; --purge and --empty remove for
    good; 30 days after its removal, the next change drops it."""
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "Mail", "--username", "ana", "--vault", vault, secrets=[MASTER, "one"])
    ok("edit", "Mail", "--password", "--vault", vault, secrets=[MASTER, "two"])
    ok("add", "Shop", "--vault", vault, secrets=[MASTER, "s"])
    result = cli("rm", "Mail", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0 and "moved 'Mail' to the trash" in result.stderr.decode(),
          f"rm: {result.stderr.decode()}")
    check(ls_titles(vault) == ["Shop"], "ls lists the trash")
    for verb in ("show", "clip", "totp", "history"):
        message = refused(1, verb, "Mail", "--vault", vault, secrets=[MASTER])
        check("no entry titled 'Mail'" in message, f"{verb} of an entry in the trash: {message}")
    check("Mail" not in ok("export", "-", "--vault", vault, secrets=[MASTER]), "export: the trash")
    check([e["title"] for e in docs_reader()(vault, MASTER)] == ["Shop"],
          "the documented reader lists the trash")
    listing = ok("trash", "--vault", vault, secrets=[MASTER])
    check(re.fullmatch(r"Mail\t[0-9a-f]{8}\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\n",
                       listing), f"trash: {listing!r}")

    ok("undelete", "Mail", "--vault", vault, secrets=[MASTER])
    check(ls_titles(vault) == ["Mail", "Shop"], "undelete")
    check(history_passwords(vault, "Mail") == ["one"], "undelete lost the history")
    check(ok("trash", "--vault", vault, secrets=[MASTER]) == "", "the trash after undelete")
    refused(1, "undelete", "Mail", "--vault", vault, secrets=[MASTER])

    # A live entry and one in the trash of one title: --purge asks which.
    ok("rm", "Mail", "--vault", vault, secrets=[MASTER])
    ok("add", "Mail", "--vault", vault, secrets=[MASTER, "new"])
    message = refused(1, "undelete", "Mail", "--vault", vault, secrets=[MASTER])
    check('another entry is titled "Mail": rename it first' in message,
          f"undelete over a live title: {message}")
    message = refused(1, "rm", "--purge", "Mail", "--vault", vault, secrets=[MASTER])
    check("2 entries are titled 'Mail'" in message and "--id" in message, f"--purge: {message}")
    trashed_id = ok("trash", "--vault", vault, secrets=[MASTER]).split("\t")[1]
    ok("rm", "--purge", "Mail", "--id", trashed_id, "--vault", vault, secrets=[MASTER])
    check(ok("trash", "--vault", vault, secrets=[MASTER]) == "", "--purge left it in the trash")
    check(ls_titles(vault) == ["Mail", "Shop"], "--purge of the trashed one took the live one")
    record = [r for r in entries_document(vault, MASTER)["deleted"] if r["id"].startswith(trashed_id)]
    check(len(record) == 1 and "entry" not in record[0], f"the purged record: {record}")

    # Removed on another device: a merge moves it to the trash, and says so.
    other = os.path.join(work, "other.json")
    shutil.copyfile(vault, other)
    ok("rm", "Shop", "--vault", other, secrets=[MASTER])
    said = ok("merge", other, "--vault", vault, secrets=[MASTER])
    check(said == "merged " + summary_line(other, removed=1) + "; moved to the trash: 'Shop'\n",
          f"merge: {said!r}")
    check(ok("trash", "--vault", vault, secrets=[MASTER]).startswith("Shop\t"), "merged removal")

    # 31 days on, the next change drops it for good; its record stays.
    def removed_long_ago(document):
        for deletion in document["deleted"]:
            deletion["deleted"] -= 31 * 24 * 3600
    rewritten(vault, MASTER, removed_long_ago)
    ok("add", "later", "--vault", vault, secrets=[MASTER, "l"])
    check(ok("trash", "--vault", vault, secrets=[MASTER]) == "", "the trash outlived 30 days")
    check(len(entries_document(vault, MASTER)["deleted"]) == 2, "the records went")

    ok("rm", "later", "--vault", vault, secrets=[MASTER])
    result = cli("trash", "--empty", "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0 and "removed 1 entry from the trash for good" in result.stderr.decode(),
          f"trash --empty: {result.stderr.decode()}")
    check(ok("trash", "--vault", vault, secrets=[MASTER]) == "", "trash --empty")


def main():
    flows = {"terminal": terminal, "commands": commands, "csv": csv_flow, "interop": interop,
             "hostile": hostile, "secrets": secrets, "concurrent": concurrent, "crash": crash,
             "clip": clip, "files": files, "format": format_flow, "history": history_flow,
             "merge": merge_flow, "git": git_flow, "codes": codes_flow, "check": check_flow,
             "trash": trash_flow}
    work = tempfile.mkdtemp(prefix="vorlask-vault-e2e-")
    try:
        flows[FLOW](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
