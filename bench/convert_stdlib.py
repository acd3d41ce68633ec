#!/usr/bin/env python3
"""The convert command as a short script with Python's standard library
would do it, for the benchmark to compare with: list the folder once, read
and decode each formpost file from the end of the sorted list, append its
record to today's digest, make the digest and the folder durable, delete the
files one after another, append the signature line.  Prints the seconds the
run took (the interpreter's start not counted).

    convert_stdlib.py DIR
"""
import fnmatch
import os
import sys
import time
import urllib.parse


def decode(raw):
    # "+" a blank, "&" a line end, "=" ": ", then the escapes: a byte an
    # escape gives is never looked at again.
    text = raw.replace(b"+", b" ").replace(b"&", b"\r\n").replace(b"=", b": ")
    return urllib.parse.unquote_to_bytes(text)


def convert(folder):
    os.chdir(folder)
    digest = time.strftime("%d_%m_%y.txt")
    names = sorted(n for n in os.listdir(".") if fnmatch.fnmatchcase(n, "form*") and os.path.isfile(n))
    out = []
    number = 0
    for name in reversed(names):
        with open(name, "rb") as f:
            raw = f.read()
            when = time.strftime("%x %X", time.localtime(os.fstat(f.fileno()).st_mtime))
        number += 1
        out.append(b"issued:  %s\r\nread-[]  replied-[]  archieved-[]  \r\n\r\n%s\r\n\r\n"
                   b"___________________#%d^________________________________________\r\n\r\n\r\n"
                   % (when.encode(), decode(raw), number))
    with open(digest, "ab") as d:
        d.write(b"".join(out))
        d.flush()
        os.fsync(d.fileno())
        dfd = os.open(".", os.O_RDONLY)
        os.fsync(dfd)
        os.close(dfd)
        for name in names:
            os.unlink(name)
        d.write(b" " * 44 + b"korrimo post converter\r\n")


def main():
    start = time.monotonic()
    convert(sys.argv[1])
    print("%.6f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
