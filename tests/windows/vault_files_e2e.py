#!/usr/bin/env python3
"""The vault's two promises on Windows, end to end under Wine (or on Windows):
a save killed at any point leaves the vault and its backup whole, and two
programs saving at once lose nothing.

Usage: [WINE=command] vault_files_e2e.py VAULT_WRITER.EXE
"""
import contextlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

WRITER = sys.argv[1]
WINE = [os.environ["WINE"]] if os.environ.get("WINE") else []
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}", file=sys.stderr)
    return condition


def windows_path(path):
    """`path` as the Windows program names it: under Wine, drive Z: is the root."""
    return "Z:" + path.replace("/", "\\") if WINE else path


def command(*args):
    return WINE + [WRITER, *args]


def run(*args):
    """Runs the writer to its end; returns its standard output's lines."""
    result = subprocess.run(command(*args), capture_output=True, timeout=300)
    check(result.returncode == 0,
          f"vault_writer {' '.join(args)}: exit {result.returncode}, {result.stderr.decode()}")
    return result.stdout.decode().split()


@contextlib.contextmanager
def started(*args):
    """The writer running; killed, by its pid, when the block is left."""
    process = subprocess.Popen(command(*args), stdout=subprocess.PIPE)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
        process.wait(timeout=60)


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith(".vault.json.new-")]


def killed_saves(work):
    vault = os.path.join(work, "vault.json")
    run("create", windows_path(vault))
    rng = random.Random(11)
    saved = []
    for round_number in range(10):
        with started("add", windows_path(vault), f"r{round_number}", "100000") as writer:
            # Past the unlock, into the saves, then at a random point of one.
            first = writer.stdout.readline().decode().strip()
            if not check(first == f"r{round_number}-0", f"round {round_number}: {first!r}"):
                return
            time.sleep(rng.uniform(0.0, 0.3))
            writer.kill()
            out = writer.stdout.read()
            writer.wait(timeout=60)
        saved += [first] + out.decode().split()
        # Each file opens (its tokens check out, so it is whole) and holds
        # every save that returned.
        titles = set(run("titles", windows_path(vault)))
        missing = [t for t in saved if t not in titles]
        check(not missing, f"round {round_number}: lost {missing[:5]}")
        backup = set(run("titles", windows_path(vault + ".bak")))
        check(backup <= titles and len(backup) >= len(titles) - 1,
              f"round {round_number}: the backup is not the vault before")
    # The next save clears what the killed ones left behind.
    run("add", windows_path(vault), "after", "1")
    check(not leftovers(work), f"left over: {leftovers(work)}")
    print(f"{len(saved)} saves survived 10 kills")


def two_writers(work):
    vault = os.path.join(work, "vault.json")
    run("create", windows_path(vault))
    with started("add", windows_path(vault), "left", "40") as left, \
            started("add", windows_path(vault), "right", "40") as right:
        for writer in (left, right):
            writer.stdout.read()
            check(writer.wait(timeout=600) == 0, "a writer failed")
    titles = run("titles", windows_path(vault))
    check(len(titles) == 80, f"{len(titles)} entries, not 80")
    check(set(titles) == {f"{side}-{i}" for side in ("left", "right") for i in range(40)},
          "the entries are not the ones added")


def main():
    for flow in (killed_saves, two_writers):
        work = tempfile.mkdtemp(prefix="vorlask-vault-files-")
        try:
            print(f"{flow.__name__}:")
            flow(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
