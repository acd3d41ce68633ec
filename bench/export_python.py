#!/usr/bin/env python3
"""The CSV export in Python's standard library, for comparison with
korrimo-export: every digest (d_m_yy.txt) of a folder in date order, each
record's fields read line by line (a line with ": " starts a field, any
other continues the value before it), Windows-1252 lines converted, values
guarded against formulas, written by the csv module with a byte order mark.

    export_python.py DIR OUT.csv
"""
import csv
import os
import re
import sys

NAME = re.compile(r"^([1-9]\d?)_([1-9]\d?)_(\d\d)\.txt$")
SEPARATOR = re.compile(r"^_+#(\d+)\^_+$")
FIXED = ["date", "digest", "run", "record", "issued", "read", "replied", "archived"]
PLAIN = re.compile(r"^[+-][0-9 ()./-]*[0-9][0-9 ()./-]*$")


def line_text(b):
    try:
        return b.decode("utf-8")
    except UnicodeDecodeError:
        return b.decode("cp1252", errors="replace")


def guard(v):
    if v[:1] in ("=", "@", "\t", "\r") or (v[:1] in ("+", "-") and not PLAIN.match(v)):
        return "'" + v
    return v


def records(path):
    lines = [line_text(l[:-1] if l.endswith(b"\r") else l) for l in open(path, "rb").read().split(b"\n")]
    run, last, i, out = 1, 0, 0, []
    while i < len(lines):
        if not lines[i].startswith("issued:"):
            if lines[i].startswith(" " * 44) and last:
                run, last = run + 1, 0
            i += 1
            continue
        rec = {"issued": lines[i][7:].lstrip(" ")}
        box = lines[i + 1] if i + 1 < len(lines) else ""
        for label, col in (("read", "read"), ("replied", "replied"), ("archieved", "archived")):
            m = re.search(label + r"-\[([^\]]*)\]", box)
            rec[col] = "x" if m and m.group(1).strip() else ""
        j = i + 3
        k = j
        while k < len(lines) and not SEPARATOR.match(lines[k]):
            k += 1
        fields, cur = {}, None
        for line in lines[j:k - 1]:
            at = line.find(": ")
            if at > 0:
                cur = line[:at]
                fields[cur] = fields[cur] + "\r\n" + line[at + 2:] if cur in fields else line[at + 2:]
            elif cur is not None:
                fields[cur] += "\r\n" + line
        number = int(SEPARATOR.match(lines[k]).group(1)) if k < len(lines) else 0
        if number and number <= last:
            run += 1
        last = number or last
        rec.update(run=str(run), record=str(number) if number else "")
        out.append((rec, fields))
        i = k + 1
    return out


def main():
    folder, target = sys.argv[1], sys.argv[2]
    digests = []
    for name in os.listdir(folder):
        m = NAME.match(name)
        if m:
            digests.append(((2000 + int(m.group(3)), int(m.group(2)), int(m.group(1))), name))
    digests.sort()
    rows, columns = [], []
    for (y, mo, d), name in digests:
        for rec, fields in records(os.path.join(folder, name)):
            for f in fields:
                if f not in columns:
                    columns.append(f)
            rows.append(("%04d-%02d-%02d" % (y, mo, d), name, rec, fields))
    with open(target, "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f)
        w.writerow(FIXED + [("field:" + c if c in FIXED else c) for c in columns])
        for date, name, rec, fields in rows:
            w.writerow([date, name, rec["run"], rec["record"], guard(rec["issued"]), rec["read"], rec["replied"],
                        rec["archived"]] + [guard(fields.get(c, "")) for c in columns])


if __name__ == "__main__":
    main()
