#!/usr/bin/env python3
"""The README's procmail and maildrop recipes, run as written by the real
delivery agents: each recipe is read out of README.md, its collector path
pointed at a copy of the collector (laid out as `make install` leaves it,
with its korrimo.ini), and its mail folders at temporary ones.

    recipes_test.py COLLECTOR FIXTURES README

For each agent: an ordinary mail that the recipe's condition matches must
land in the inbox byte for byte as it does without the recipe; form mail
(an attachment, a URL-encoded body, a text/plain body) must give its
formposts and land in the forms folder, the same bytes with the collector's
header added; with an auto-path that cannot be written the agent must exit
75 (the mail server keeps the mail), delivering nothing anywhere.

Exits 77 (skipped) when neither agent is installed.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

COLLECTOR, FIXTURES, README = (pathlib.Path(a) for a in sys.argv[1:4])
FAILURES = []

FORM_MAILS = {  # fixture: its formposts
    "attachment_base64": ["attachment_base64.1"],
    "body_quoted_printable": ["body_quoted_printable.1"],
    "body_text_plain": ["body_text_plain.1"],
}


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAILED: " + what)


def recipe(start, end):
    """The indented block of README that begins with the line start and ends
    with the line end (both without their four blanks)."""
    lines = README.read_text(encoding="utf-8").split("\n")
    for i, line in enumerate(lines):
        if line == "    " + start:
            block = []
            for other in lines[i:]:
                if other and not other.startswith("    "):
                    break
                block.append(other[4:])
                if other == "    " + end:
                    return "\n".join(block) + "\n"
    sys.exit(f"FAILED: the README has no recipe from {start!r} to {end!r}")


def files(folder):
    """Every message file below a Maildir folder's new/ and cur/, as bytes."""
    out = []
    for sub in ("new", "cur"):
        d = folder / sub
        if d.is_dir():
            out += [p.read_bytes() for p in sorted(d.iterdir()) if p.is_file()]
    return out


def with_header(message, n):
    """The message as the filter passes it on: the header first (after a
    From_ line), ended as the message's first header line is."""
    at = message.index(b"\n") + 1 if message.startswith(b"From ") else 0
    first = message[at:message.index(b"\n", at) + 1]
    end = b"\r\n" if first.endswith(b"\r\n") else b"\n"
    return message[:at] + b"X-Korrimo-Collected: %d" % n + end + message[at:]


class Setup:
    def __init__(self, root):
        self.root = root
        self.program = root / "program"
        self.forms = root / "autopath"
        self.home = root / "home"
        for d in (self.program, self.forms, self.home):
            d.mkdir(parents=True)
        self.exe = self.program / "korrimo-collect"
        shutil.copy(COLLECTOR, self.exe)
        self.settings(self.forms)

    def settings(self, path):
        (self.program / "korrimo.ini").write_bytes(b"[settings]\r\npath=%s\r\nfilter=form*\r\n" % bytes(path))

    def autopath(self):
        return {p.name: p.read_bytes() for p in self.forms.iterdir() if p.is_file()}


def run(cmd, message, env):
    with open(message, "rb") as f:
        r = subprocess.run(cmd, stdin=f, env=env, capture_output=True, timeout=30)
    if r.returncode not in (0, 75) or (r.returncode == 75 and b"gone" not in (Setup.current.program / "korrimo.ini").read_bytes()):
        print(f"  {cmd[0]} exited {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
    return r


def prove(agent, deliver, inbox, forms, pads=False):
    """The common proof: deliver(fixture, with_recipe) -> exit code."""
    s = Setup.current
    expected = {}
    # The ordinary mail: where it goes without the recipe, and with it.
    for fixture in ["letter"] + list(FORM_MAILS):
        code = deliver(fixture, False)
        check(code == 0, f"{agent}: delivering {fixture} without the recipe exited {code}")
        [expected[fixture]] = files(inbox) or [b""]
        shutil.rmtree(inbox / "new"), shutil.rmtree(inbox / "cur")
        (inbox / "new").mkdir(), (inbox / "cur").mkdir()
    code = deliver("letter", True)
    check(code == 0, f"{agent}: the ordinary mail exited {code}")
    check(files(inbox) == [expected["letter"]], f"{agent}: the ordinary mail is not in the inbox byte for byte")
    check(files(forms) == [] and s.autopath() == {}, f"{agent}: the ordinary mail was taken")

    wanted_forms, wanted_autopath = [], {}
    names = ["formpost", "formpos1", "formpos2"]
    for fixture, posts in FORM_MAILS.items():
        code = deliver(fixture, True)
        check(code == 0, f"{agent}: {fixture} exited {code}")
        message = expected[fixture]
        if pads and not message.endswith(b"\n\n"):
            message += b"\n"  # what the agent hands a filter
        wanted_forms.append(with_header(message, len(posts)))
        for post in posts:
            wanted_autopath[names[len(wanted_autopath)]] = (FIXTURES / post).read_bytes()
    check(sorted(files(forms)) == sorted(wanted_forms),
          f"{agent}: the forms folder does not hold the form mails with the header")
    check(files(inbox) == [expected["letter"]], f"{agent}: a form mail landed in the inbox")
    check(s.autopath() == wanted_autopath, f"{agent}: the auto-path holds {sorted(s.autopath())}, not the formposts")

    # An auto-path that cannot be written: a temporary failure, nothing delivered.
    s.settings(s.forms / "gone")
    code = deliver("body_8bit", True)
    check(code == 75, f"{agent}: with the auto-path gone it exited {code}, not 75")
    check(len(files(forms)) == 3 and files(inbox) == [expected["letter"]],
          f"{agent}: with the auto-path gone the mail was delivered somewhere")
    check(s.autopath() == wanted_autopath, f"{agent}: with the auto-path gone something was written")
    s.settings(s.forms)
    # The log tells what happened to each message, in order.
    log_file = s.program / "korrimo-collect.log"
    log = log_file.read_text(errors="replace").splitlines() if log_file.exists() else []
    said = ["<letter@example.org>: no formpost", "<att-b64@example.org>: formpost written",
            "<qp-body@example.org>: formpos1 written", "<plain-body@example.org>: formpos2 written",
            "<8bit-body@example.org>: not collected"]
    check(len(log) == len(said) and all(w in line for w, line in zip(said, log)),
          f"{agent}: the log does not say what happened to each message:\n" + "\n".join(log))
    if not FAILURES:
        print(f"{agent}: ordinary mail in the inbox byte for byte, form mail collected and filed, a failure kept")


def procmail(root):
    s = Setup.current = Setup(root)
    mail = s.home / "Mail"
    inbox, forms = mail / "inbox", mail / "forms"
    text = recipe(":0 fw", "forms/").replace("/usr/bin/korrimo-collect", str(s.exe))
    head = f"MAILDIR={mail}\nDEFAULT={inbox}/\nLOGFILE={s.home}/procmail.log\nSHELL=/bin/sh\n\n"
    for folder in (inbox, forms):
        for sub in ("new", "cur", "tmp"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
    (s.home / "with").write_text(head + text)
    (s.home / "without").write_text(head)

    def deliver(fixture, with_recipe):
        rc = s.home / ("with" if with_recipe else "without")
        r = run(["procmail", str(rc)], FIXTURES / f"{fixture}.eml", dict(os.environ, HOME=str(s.home)))
        return r.returncode

    prove("procmail", deliver, inbox, forms, pads=True)


def maildrop(root):
    s = Setup.current = Setup(root)
    md = s.home / "Maildir"
    inbox, forms = md, md / ".forms"
    text = recipe("if (/^Subject:.*[Ff]orm/)", "}").replace("/usr/bin/korrimo-collect", str(s.exe))
    text = text.replace("$HOME/", f"{s.home}/")
    for folder in (inbox, forms):
        for sub in ("new", "cur", "tmp"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
    # (maildrop runs xfilter with the user's login shell: a system user's
    # may be nologin.)
    head = f'DEFAULT="{inbox}/"\nSHELL="/bin/sh"\n'
    (s.home / "with").write_text(head + text)
    (s.home / "without").write_text(head)
    for f in ("with", "without"):
        (s.home / f).chmod(0o600)

    def deliver(fixture, with_recipe):
        rc = s.home / ("with" if with_recipe else "without")
        r = run(["maildrop", str(rc)], FIXTURES / f"{fixture}.eml", dict(os.environ, HOME=str(s.home)))
        return r.returncode

    prove("maildrop", deliver, inbox, forms)


def main():
    agents = [a for a in (procmail, maildrop) if shutil.which(a.__name__)]
    if not agents:
        print("SKIPPED: neither procmail nor maildrop is installed")
        return 77
    for a in (procmail, maildrop):
        if a not in agents:
            print(f"{a.__name__}: not installed; its recipe is not tried here")
    with tempfile.TemporaryDirectory(prefix="korrimo-recipes.") as t:
        for agent in agents:
            agent(pathlib.Path(t) / agent.__name__)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
