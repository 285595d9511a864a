#!/usr/bin/env python3
"""vorlask-cli's vault verbs end to end, one flow per run:

    vault_cli.py FLOW CLI DOCS [SAVE_MANY]

FLOW is terminal, commands, csv, interop, hostile, secrets, concurrent, crash or clip;
DOCS is docs/vault-format.md, whose Python reader the interop flow runs;
SAVE_MANY is the vault_save_many program (crash flow only).
"""

import base64
import fcntl
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from cryptography.fernet import Fernet, InvalidToken

FLOW, CLI, DOCS = sys.argv[1], sys.argv[2], sys.argv[3]
SAVE_MANY = sys.argv[4] if len(sys.argv) > 4 else None
MASTER = "master pässword 1"
# scrypt's cheapest n within bounds, so that each unlock takes milliseconds
FAST = ["--scrypt-n", "16384"]


def fail(message):
    print(f"vault_cli {FLOW}: {message}", file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def cli(*args, secrets=(), env=None, trace=False):
    """Runs vorlask-cli vault ARGS with each secret a line of standard input."""
    command = [CLI] + (["--trace"] if trace else []) + ["vault", *args]
    stdin = "".join(s + "\n" for s in secrets).encode()
    return subprocess.run(command, input=stdin, capture_output=True, env=env, timeout=120)


def ok(*args, secrets=()):
    result = cli(*args, secrets=secrets)
    check(result.returncode == 0,
          f"{' '.join(args)} exited {result.returncode}: {result.stderr.decode()}")
    return result.stdout.decode()


def refused(status, *args, secrets=()):
    result = cli(*args, secrets=secrets)
    check(result.returncode == status,
          f"{' '.join(args)} exited {result.returncode}, not {status}: {result.stderr.decode()}")
    if status == 1:
        lines = result.stderr.decode().splitlines()
        check(len(lines) == 1, f"{' '.join(args)}: not one line on standard error: {lines}")
    return result.stderr.decode()


def docs_reader():
    """The reader of docs/vault-format.md, as a user would paste it."""
    text = open(DOCS, encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    check(len(blocks) == 1, "the docs hold no single Python reader")
    check(len(blocks[0].strip().splitlines()) <= 14, "the docs' reader is not short")
    scope = {}
    exec(blocks[0], scope)  # pylint: disable=exec-used
    return scope["read_vault"]


def write_vault(path, password, entries, n=16384, r=8, p=1, version=1):
    """A vault written the documented way, with nothing from Vorlask."""
    salt = os.urandom(16)
    key = hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p, maxmem=2**31 - 1, dklen=32)
    vault_key = Fernet.generate_key()
    document = {
        "format": "vorlask-vault", "version": version,
        "kdf": {"name": "scrypt", "salt": base64.urlsafe_b64encode(salt).decode(),
                "n": n, "r": r, "p": p},
        "key": Fernet(base64.urlsafe_b64encode(key)).encrypt(vault_key).decode(),
        "entries": Fernet(vault_key).encrypt(json.dumps(entries).encode()).decode(),
        "written by": "a script",
    }
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out)
    return vault_key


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
    refused(1, "add", "Mail", "--vault", vault, secrets=[MASTER, "again"])
    refused(1, "add", "Other", "--vault", vault, secrets=["wrong", "x"])
    refused(2, "add", "--vault", vault, secrets=[MASTER, "x"])
    refused(2, "frobnicate", "--vault", vault, secrets=[MASTER])

    listing = ok("ls", "--vault", vault, secrets=[MASTER])
    check(listing == "Mail\talice\thttps://mail.example\nbank\t\t\nforum\t\t\n",
          f"ls: {listing!r}")
    check(ok("ls", "alice", "--vault", vault, secrets=[MASTER]).splitlines() ==
          ["Mail\talice\thttps://mail.example", "forum\t\t"], "ls alice")
    check(ok("ls", "MAIL.EX", "--vault", vault, secrets=[MASTER]).startswith("Mail\t"), "ls url")
    check(ok("ls", "secret", "--vault", vault, secrets=[MASTER]) == "", "ls matched a password")

    shown = ok("show", "Mail", "--vault", vault, secrets=[MASTER])
    check("mail secret" not in shown, "show printed the password")
    check("username: alice" in shown and "notes: the work one" in shown, f"show: {shown}")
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
    refused(1, "edit", "mail", "--title", "bank", "--vault", vault, secrets=[MASTER])
    refused(2, "edit", "mail", "--password", "--generate", "--vault", vault, secrets=[MASTER])
    ok("edit", "mail", "--generate", "--vault", vault, secrets=[MASTER])
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[MASTER]) != "new secret\n",
          "edit --generate")

    ok("rm", "forum", "--vault", vault, secrets=[MASTER])
    check(ls_titles(vault) == ["bank", "mail"], "rm")
    refused(1, "rm", "forum", "--vault", vault, secrets=[MASTER])

    # The previous vault stays as the backup, and is a whole vault.
    check(sorted(e["title"] for e in docs_reader()(vault + ".bak", MASTER)) ==
          ["bank", "forum", "mail"], "backup")

    # A new master password; CRLF line ends are taken off too.
    key_before = json.load(open(vault))["entries"]
    result = subprocess.run([CLI, "vault", "passwd", "--vault", vault],
                            input=f"{MASTER}\r\nnew master\r\n".encode(), capture_output=True)
    check(result.returncode == 0, f"passwd: {result.stderr.decode()}")
    check(json.load(open(vault))["entries"] == key_before, "passwd changed the entries token")
    refused(1, "ls", "--vault", vault, secrets=[MASTER])
    check(ls_titles(vault, "new master") == ["bank", "mail"], "after passwd")
    refused(1, "ls", "--vault", os.path.join(work, "missing.json"), secrets=[MASTER])
    refused(1, "ls", "--vault", vault, secrets=[])  # no password on standard input


def csv_flow(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    fields = ["Tïtle, \"one\"\nline 2", "usér,\"x\"", "pä,ss\r\n\"wörd\"", "https://例え.jp/?a=1,2",
              "notes ✓\nwith, \"quotes\""]
    source = os.path.join(work, "in.csv")
    with open(source, "w", encoding="utf-8", newline="") as out:
        quoted = ['"' + f.replace('"', '""') + '"' for f in fields]
        out.write("Name,Extra,Login_Username,PASSWORD,Website,Notes\r\n")
        out.write(",".join([quoted[0], "ignored", *quoted[1:]]) + "\r\n")
        out.write("plain,,u,p,,\r\n")
    ok("import", source, "--vault", vault, secrets=[MASTER])

    exported = os.path.join(work, "out.csv")
    ok("export", exported, "--vault", vault, secrets=[MASTER])
    check(stat.S_IMODE(os.stat(exported).st_mode) == 0o600, "export not 0600")
    import csv  # pylint: disable=import-outside-toplevel
    with open(exported, encoding="utf-8", newline="") as exported_file:
        rows = list(csv.reader(exported_file))
    check(rows[0] == ["title", "username", "password", "url", "notes"], f"header {rows[0]}")
    check(fields in rows[1:], f"export lost text: {rows}")
    refused(1, "export", exported, "--vault", vault, secrets=[MASTER])  # never replaced
    check(ok("export", "-", "--vault", vault, secrets=[MASTER]) == open(exported, encoding="utf-8", newline="").read(),
          "export - differs from the file")

    # Importing the export again: every title is taken, so each gets a number.
    result = cli("import", exported, "--vault", vault, secrets=[MASTER])
    check(result.returncode == 0, f"import again: {result.stderr.decode()}")
    check(len(result.stderr.decode().splitlines()) == 2, "no line for each numbered title")
    titles = sorted(e["title"] for e in docs_reader()(vault, MASTER))
    check(titles == sorted([fields[0], fields[0] + " (2)", "plain", "plain (2)"]), f"{titles}")
    again = [e for e in docs_reader()(vault, MASTER) if e["title"] == fields[0] + " (2)"][0]
    check([again[k] for k in ("username", "password", "url", "notes")] == fields[1:],
          "the round trip changed a field")

    # All or nothing: a bad row names its row and imports nothing.
    before = open(vault, "rb").read()
    bad = os.path.join(work, "bad.csv")
    with open(bad, "w", encoding="utf-8") as out:
        out.write("title,password\nfine,1\n,2\n")
    check("row 3" in refused(1, "import", bad, "--vault", vault, secrets=[MASTER]), "row named")
    check(open(vault, "rb").read() == before, "a bad import changed the vault")


def interop(work):
    read_vault = docs_reader()
    vault = os.path.join(work, "made-by-cli.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "ünï", "--vault", vault, "--username", "ü", "--notes", "a\nb",
       secrets=[MASTER, "pässwörd ✓"])
    document = json.load(open(vault))
    check(list(document) == ["format", "version", "kdf", "key", "entries"], "field order")
    check(document["kdf"]["n"] == 16384 and len(base64.urlsafe_b64decode(document["kdf"]["salt"])) == 16,
          "kdf")
    entries = read_vault(vault, MASTER)
    check(len(entries) == 1, "the docs' reader read no entry")
    entry = entries[0]
    check((entry["title"], entry["username"], entry["password"], entry["notes"]) ==
          ("ünï", "ü", "pässwörd ✓", "a\nb"), f"docs' reader: {entry}")
    check(isinstance(entry["created"], int) and entry["created"] == entry["modified"], "times")
    try:
        read_vault(vault, "wrong")
        fail("the docs' reader took a wrong password")
    except InvalidToken:
        pass

    # A vault written by Python alone opens in the CLI; the CLI changes it.
    other = os.path.join(work, "made-by-python.json")
    write_vault(other, MASTER, [
        {"title": "py", "username": "snake", "password": "hiss ✓", "url": "", "notes": "",
         "created": 1, "modified": 2, "colour": "green"}])
    check(ok("show", "py", "--password", "--vault", other, secrets=[MASTER]) == "hiss ✓\n",
          "the CLI read a Python vault wrongly")
    ok("add", "second", "--vault", other, secrets=[MASTER, "two"])
    check(sorted(e["title"] for e in read_vault(other, MASTER)) == ["py", "second"],
          "Python reads the CLI's change")

    # Default parameters, as a new vault has them.
    default = os.path.join(work, "default.json")
    ok("init", "--vault", default, secrets=[MASTER])
    kdf = json.load(open(default))["kdf"]
    check((kdf["n"], kdf["r"], kdf["p"]) == (131072, 8, 1), f"defaults {kdf}")
    check(read_vault(default, MASTER) == [], "the docs' reader on default parameters")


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
            ("version 2", {"version": 2}, "version 2"),
            ("other format", {"format": "vorlask-vault-2"}, "format"),
            ("n 2^30", {"kdf": dict(document["kdf"], n=2**30)}, "out of bounds"),
            ("n not a power of two", {"kdf": dict(document["kdf"], n=20000)}, "out of bounds"),
            ("r 17", {"kdf": dict(document["kdf"], r=17)}, "out of bounds"),
            ("p 64", {"kdf": dict(document["kdf"], p=64)}, "out of bounds")]:
        content = json.dumps(dict(document, **change)).encode()
        with open(target, "wb") as out:
            out.write(content)
        # No master password on standard input: the refusal comes before
        # any password is asked for, so before scrypt.
        started = time.monotonic()
        message = refused(1, "ls", "--vault", target, secrets=[])
        check(expected in message, f"{name}: {message}")
        check(time.monotonic() - started < 5, f"{name}: took long")
        check(open(target, "rb").read() == content, f"{name}: the file changed")
    with open(target, "wb") as out:
        out.truncate(64 * 1024 * 1024 + 1)
    check("64 MiB" in refused(1, "ls", "--vault", target, secrets=[MASTER]), "a huge file")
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
    writers = [subprocess.Popen(["bash", "-c", script, "-", MASTER, CLI, name, vault])
               for name in ("left", "right")]
    for writer in writers:
        check(writer.wait(timeout=600) == 0, "an add failed")
    titles = ls_titles(vault)
    check(len(titles) == 200, f"{len(titles)} entries, not 200")


def crash(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    rng = random.Random(11)
    saved = []
    for round_number in range(12):
        writer = subprocess.Popen([SAVE_MANY, vault, f"r{round_number}", "100000"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        writer.stdin.write(f"{MASTER}\n".encode())
        writer.stdin.close()
        # Past the unlock, into the saves, then at a random point of one.
        first = writer.stdout.readline().decode().strip()
        check(first == f"r{round_number}-0", f"round {round_number}: {first!r}")
        time.sleep(rng.uniform(0.0, 0.3))
        writer.send_signal(signal.SIGKILL)
        out = writer.stdout.read()
        writer.wait()
        saved += [first] + out.decode().split()
        titles = set(ls_titles(vault))
        missing = [t for t in saved if t not in titles]
        check(not missing, f"round {round_number}: lost {missing[:5]}")
        backup = {e["title"] for e in docs_reader()(vault + ".bak", MASTER)}
        check(backup <= titles and len(backup) >= len(titles) - 1, "the backup is not the vault before")
    # The next change clears what the killed saves left behind.
    ok("add", "after", "--vault", vault, secrets=[MASTER, "x"])
    leftovers = [n for n in os.listdir(work) if n.startswith(".vault.json.new-")]
    check(not leftovers, f"left over: {leftovers}")
    print(f"{len(saved)} saves survived 12 kills")


def clip(work):
    vault = os.path.join(work, "vault.json")
    ok("init", "--vault", vault, *FAST, secrets=[MASTER])
    ok("add", "mail", "--username", "alice", "--vault", vault, secrets=[MASTER, "clip secret ✓"])
    # Without a clipboard tool: one clear line.
    bare = dict(os.environ, PATH=work, DISPLAY=":99")
    result = cli("clip", "mail", "--vault", vault, secrets=[MASTER], env=bare)
    check(result.returncode == 1 and "xclip" in result.stderr.decode(), "no tool: not told")

    display = ":%d" % (100 + os.getpid() % 800)
    server = subprocess.Popen(["Xvfb", display, "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        for _ in range(50):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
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
        started = time.monotonic()
        check(clipboard() == "clip secret ✓", f"clip: {clipboard()!r}")
        time.sleep(max(0.0, 25 - (time.monotonic() - started)))
        check(clipboard() == "clip secret ✓", "cleared before 30 seconds")
        time.sleep(max(0.0, 33 - (time.monotonic() - started)))
        check(not clipboard(), "not cleared after 30 seconds")

        # Replaced meanwhile: the other program's text stays.
        clip_now()
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"something else", env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        time.sleep(32)
        check(clipboard() == "something else", "cleared another program's text")
    finally:
        server.terminate()
        server.wait()


def on_terminal(args, answers):
    """Runs vorlask-cli vault ARGS on a new terminal, giving each answer once
    its prompt shows; returns the exit status and all the terminal showed."""
    import pty  # pylint: disable=import-outside-toplevel
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(CLI, [CLI, "vault", *args])
    shown = b""
    for prompt, answer in answers:
        while prompt.encode() not in shown:
            chunk = os.read(fd, 1024)
            check(chunk, f"the terminal closed before {prompt!r}: {shown!r}")
            shown += chunk
        shown = shown.replace(prompt.encode(), b"<" + prompt.encode() + b">", 1)
        os.write(fd, answer.encode() + b"\n")
    while True:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")


def interrupted_at_prompt(args, prompt, signal_number):
    """Starts vorlask-cli vault ARGS on a new terminal, sends it
    `signal_number` once `prompt` shows, and returns whether the terminal
    echoes again once the program has ended."""
    import termios  # pylint: disable=import-outside-toplevel
    master, slave = os.openpty()

    def own_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    process = subprocess.Popen([CLI, "vault", *args], stdin=slave, stdout=slave, stderr=slave,
                               preexec_fn=own_terminal)
    shown = b""
    while prompt.encode() not in shown:
        chunk = os.read(master, 1024)
        check(chunk, f"the terminal closed before {prompt!r}: {shown!r}")
        shown += chunk
    check(not termios.tcgetattr(slave)[3] & termios.ECHO, "echo was on at the prompt")
    process.send_signal(signal_number)
    check(process.wait() == -signal_number, "the signal did not end the program")
    echoes = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    os.close(slave)
    os.close(master)
    return echoes


def terminal(work):
    vault = os.path.join(work, "vault.json")
    secret = "tty-s3cr3t"
    status, shown = on_terminal(["init", "--vault", vault, *FAST],
                                [("New master password: ", secret), ("Once more: ", secret)])
    check(status == 0, f"init on a terminal exited {status}: {shown}")
    check(secret not in shown, f"the master password was echoed: {shown!r}")
    status, shown = on_terminal(["add", "mail", "--vault", vault],
                                [("Master password: ", secret),
                                 ("Password of the entry: ", "entry-s3cr3t")])
    check(status == 0 and "s3cr3t" not in shown, f"add on a terminal: {status} {shown!r}")
    check(ok("show", "mail", "--password", "--vault", vault, secrets=[secret]) ==
          "entry-s3cr3t\n", "the entry's password read on a terminal")
    status, shown = on_terminal(["init", "--vault", os.path.join(work, "other.json"), *FAST],
                                [("New master password: ", "one"), ("Once more: ", "two")])
    check(status == 1 and "differ" in shown, f"two different answers: {status} {shown!r}")
    check(not os.path.exists(os.path.join(work, "other.json")), "made with differing answers")
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        check(interrupted_at_prompt(["ls", "--vault", vault], "Master password: ", signal_number),
              f"the terminal was left without echo after signal {signal_number}")


def main():
    flows = {"terminal": terminal, "commands": commands, "csv": csv_flow, "interop": interop, "hostile": hostile,
             "secrets": secrets, "concurrent": concurrent, "crash": crash, "clip": clip}
    work = tempfile.mkdtemp(prefix="vorlask-vault-e2e-")
    try:
        flows[FLOW](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
