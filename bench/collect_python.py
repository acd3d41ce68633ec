#!/usr/bin/env python3
"""A collector in Python's standard library, with the same durability as
korrimo-collect gives: each formpost (an application/x-www-form-urlencoded
part, or a plain-text body that is a form) is written to a temporary file,
synced, linked to a free name, the folder synced, and the message's name
appended to a memory file and synced.

    collect_python.py MAILDIR INTO MEMORY
"""
import email
import email.policy
import os
import re
import sys

FORM = re.compile(rb"^[A-Za-z0-9*._~+%-]+=[A-Za-z0-9*._~+%-]*(&[A-Za-z0-9*._~+%-]+=[A-Za-z0-9*._~+%-]*)*$")


def formposts(msg):
    found = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        ctype = part.get_content_type()
        payload = part.get_payload(decode=True) or b""
        if ctype == "application/x-www-form-urlencoded":
            found.append(payload)
        elif ctype == "text/plain" and FORM.match(payload.rstrip(b"\r\n \t")):
            found.append(payload)
    return found


def main():
    md, into, memory_path = sys.argv[1:4]
    seen = set()
    if os.path.exists(memory_path):
        with open(memory_path) as f:
            seen = set(f.read().split("\n"))
    memory = os.open(memory_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    folder = os.open(into, os.O_RDONLY | os.O_DIRECTORY)
    n = 0
    for sub in ("new", "cur"):
        for name in sorted(os.listdir(os.path.join(md, sub))):
            unique = name.split(":2,")[0]
            if name.startswith(".") or unique in seen:
                continue
            with open(os.path.join(md, sub, name), "rb") as f:
                msg = email.message_from_binary_file(f, policy=email.policy.compat32)
            for body in formposts(msg):
                temp = os.path.join(into, ".python.%d" % n)
                fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                os.write(fd, body)
                os.fsync(fd)
                os.close(fd)
                while True:
                    try:
                        os.link(temp, os.path.join(into, "form%d" % n))
                        break
                    except FileExistsError:
                        n += 1
                n += 1
                os.unlink(temp)
            os.fsync(folder)
            os.write(memory, (unique + "\n").encode())
            os.fdatasync(memory)
            seen.add(unique)


if __name__ == "__main__":
    main()
