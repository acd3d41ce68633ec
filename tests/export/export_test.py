#!/usr/bin/env python3
"""korrimo-export as a user runs it: digests of typed submissions (encoded
as a browser encodes a form, decoded and written as the convert command
writes them) exported through korrimo.ini's auto-path, and the CSV read back
value for value by Python's csv module, or (with --libreoffice) opened by
LibreOffice Calc headless and its cells read back.

    export_test.py KORRIMO_EXPORT [--libreoffice]
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

SKIP = 77
FIXED = ["date", "digest", "run", "record", "issued", "read", "replied", "archived"]
BRACKET = "read-[{}]  replied-[{}]  archieved-[{}]  "
SIGNATURE = " " * 44 + "korrimo post converter\r\n"


def form(fields, encoding):
    """The body a browser posts for these fields."""
    return "&".join(urllib.parse.quote_plus(n, safe="*", encoding=encoding) + "=" +
                    urllib.parse.quote_plus(v, safe="*", encoding=encoding) for n, v in fields).encode("ascii")


def decode(post):
    """The decoded text, byte for byte as the convert command's decoder makes it."""
    out, i = bytearray(), 0
    while i < len(post):
        c = post[i:i + 1]
        if c == b"+":
            out += b" "
        elif c == b"%":
            out.append(int(post[i + 1:i + 3], 16))
            i += 2
        elif c == b"&":
            out += b"\r\n"
        elif c == b"=":
            out += b": "
        else:
            out += c
        i += 1
    return bytes(out)


def record(issued, fields, number, encoding="utf-8", boxes=("", "", "")):
    return (b"issued:  " + issued.encode() + b"\r\n" + BRACKET.format(*boxes).encode() + b"\r\n\r\n" +
            decode(form(fields, encoding)) + b"\r\n\r\n___________________#" + str(number).encode() +
            b"^________________________________________\r\n\r\n\r\n")


# What the users typed, digest by digest, run by run.
RUN1 = [
    ("20.12.2026 09:00:01", [("name", "Ann Smith, Jr."), ("email", "ann@example.org"),
                             ("msg", 'She said "hi"\r\nand left.\r\n\r\nBye')], ("x", "", "")),
    ("20.12.2026 09:00:02", [("name", "Bo"), ("date", "next Monday"), ("record", "yes"),
                             ("calc", "=HYPERLINK(\"http://evil.example\",\"x\")"), ("at", "@SUM(1+1)")], ("", "x", "x")),
]
RUN2 = [
    ("20.12.2026 17:30:00", [("name", "Cy"), ("phone", "+49 (30) 1234-5"), ("minus", "-1+1"),
                             ("tab", "\tindented"), ("msg", "5 < 6 & 7 > 3; 100% sure")], ("", "", "")),
]
LATIN1 = [("3.1.2027 08:15:00", [("name", "José Müller"), ("city", "Zürich"), ("msg", "Grüße\r\naus €uropa")],
           ("", "", ""))]
CUT = [("4.1.2027 12:00:00", [("name", "Di"), ("msg", "whole")], ("", "", "")),
       ("4.1.2027 12:00:05", [("name", "Ed"), ("msg", "cut here")], ("", "", ""))]
CUT_NOTE = "cut off: the digest ends within this record"


def build(root):
    post = os.path.join(root, "post")
    os.makedirs(post)
    d = b"".join(record(t, f, i + 1, boxes=b) for i, (t, f, b) in enumerate(RUN1)) + SIGNATURE.encode()
    d += b"".join(record(t, f, i + 1, boxes=b) for i, (t, f, b) in enumerate(RUN2)) + SIGNATURE.encode()
    files = {"20_12_26.txt": d,
             "3_1_27.txt": b"".join(record(t, f, i + 1, "cp1252", b) for i, (t, f, b) in enumerate(LATIN1)),
             "2_1_27.txt": b""}
    cut = b"".join(record(t, f, i + 1, boxes=b) for i, (t, f, b) in enumerate(CUT))
    files["4_1_27.txt"] = cut[:cut.index(b"cut here") + len(b"cut here")]
    for name, data in files.items():
        with open(os.path.join(post, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "korrimo.ini"), "wb") as f:
        f.write(b"path=post\r\nfilter=form*\r\n")


def expected_rows():
    """Header and rows as dictionaries of what was typed, in date order."""
    rows = []
    for date, digest, runs in [("2026-12-20", "20_12_26.txt", [RUN1, RUN2]), ("2027-01-03", "3_1_27.txt", [LATIN1]),
                               ("2027-01-04", "4_1_27.txt", [CUT])]:
        for r, run in enumerate(runs, 1):
            for n, (issued, fields, boxes) in enumerate(run, 1):
                row = {"date": date, "digest": digest, "run": str(r), "record": str(n), "issued": issued,
                       "read": boxes[0], "replied": boxes[1], "archived": boxes[2]}
                for name, value in fields:
                    row["field:" + name if name in FIXED else name] = value
                rows.append(row)
    rows[-1]["record"] = ""
    rows[-1]["note"] = CUT_NOTE
    columns = list(FIXED)
    for row in rows:
        columns += [k for k in row if k not in columns and k != "note"]
    return columns + ["note"], rows


def unguarded(value):
    return value[1:] if value[:2] in ("'=", "'@", "'+", "'-", "'\t", "'\r") else value


def check(columns, rows, table, what):
    """Compares a table (lists of cell texts) with the rows typed."""
    failures = []
    if table[0] != columns:
        failures.append(f"{what}: header {table[0]!r}, expected {columns!r}")
    if len(table) - 1 != len(rows):
        failures.append(f"{what}: {len(table) - 1} rows, expected {len(rows)}")
    for i, (got, want) in enumerate(zip(table[1:], rows), 1):
        got = got + [""] * (len(columns) - len(got))
        for col, cell in zip(columns, got):
            typed = want.get(col, "")
            if cell != typed:
                failures.append(f"{what}: row {i} column {col}: {cell!r}, typed {typed!r}")
    return failures


def run_export(exe, args, cwd):
    return subprocess.run([exe] + args, cwd=cwd, capture_output=True, timeout=60)


def read_csv(path, delimiter=","):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f, delimiter=delimiter))


def python_checks(exe, root):
    failures = []
    columns, rows = expected_rows()
    r = run_export(exe, ["--into", "out.csv"], root)
    if r.returncode != 0:
        return [f"korrimo-export --into out.csv: exit {r.returncode}: {r.stderr.decode()}"]
    data = open(os.path.join(root, "out.csv"), "rb").read()
    if not data.startswith(b"\xef\xbb\xbf"):
        failures.append("no byte order mark")
    if b"\n" in data.replace(b"\r\n", b""):
        failures.append("a bare line feed in the file")
    # Guarded values carry their "'": compared as typed without it, and none
    # left unguarded.
    table = read_csv(os.path.join(root, "out.csv"))
    for row in table[1:]:
        for cell in row:
            if cell[:1] in ("=", "@", "\t") or cell[:2] == "-1":
                failures.append(f"an unguarded formula-like value: {cell!r}")
    failures += check(columns, rows, [[unguarded(c) for c in row] for row in table], "csv module")
    out = run_export(exe, [], root)
    if out.returncode != 0 or out.stdout != data:
        failures.append(f"standard output differs from --into (exit {out.returncode})")
    semi = run_export(exe, ["--separator", ";", "--into", "semi.csv"], root)
    table = read_csv(os.path.join(root, "semi.csv"), ";") if semi.returncode == 0 else [[]]
    failures += check(columns, rows, [[unguarded(c) for c in row] for row in table], "separator ;")
    # The options and exit codes of the program itself.
    for args, code, said in [(["--to", "2027-02-30"], 64, "YYYY-MM-DD"), (["post/2_1_27.txt"], 65, "2_1_27.txt"),
                             (["post/none.txt"], 66, "none.txt"), (["--into", "post/no/such/x.csv"], 74, "x.csv")]:
        r = run_export(exe, args, root)
        if r.returncode != code or said not in r.stderr.decode():
            failures.append(f"{args}: exit {r.returncode} ({r.stderr.decode().strip()}), expected {code} naming {said}")
    return failures


TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"


def paragraph_text(p):
    out = [p.text or ""]
    for child in p:
        if child.tag == TEXT + "s":
            out.append(" " * int(child.get(TEXT + "c", "1")))
        elif child.tag == TEXT + "tab":
            out.append("\t")
        elif child.tag == TEXT + "line-break":
            out.append("\n")
        else:
            out.append(paragraph_text(child))
        out.append(child.tail or "")
    return "".join(out)


def ods_table(path):
    """The first sheet's cells as texts; a formula cell as "FORMULA:" and its formula."""
    root = ET.fromstring(zipfile.ZipFile(path).read("content.xml"))
    table = []
    for row in root.iter(TABLE + "table-row"):
        cells = []
        for cell in row:
            if cell.tag != TABLE + "table-cell":
                continue
            text = "\n".join(paragraph_text(p) for p in cell.findall(TEXT + "p"))
            if cell.get(TABLE + "formula"):
                text = "FORMULA:" + cell.get(TABLE + "formula")
            cells += [text] * int(cell.get(TABLE + "number-columns-repeated", "1"))
        while cells and cells[-1] == "":
            cells.pop()
        table.append(cells)
    return table


def libreoffice_checks(exe, root):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("SKIPPED: LibreOffice Calc (soffice) is not installed (scripts/install-deps test installs it)")
        sys.exit(SKIP)
    r = run_export(exe, ["--into", "out.csv"], root)
    if r.returncode != 0:
        return [f"korrimo-export: exit {r.returncode}: {r.stderr.decode()}"]
    columns, rows = expected_rows()
    failures = []
    for sep, code in [(",", 44), (";", 59)]:
        name = "comma" if sep == "," else "semicolon"
        if sep != ",":
            run_export(exe, ["--separator", sep, "--into", name + ".csv"], root)
        else:
            shutil.copy(os.path.join(root, "out.csv"), os.path.join(root, name + ".csv"))
        # Separator, quote, UTF-8 (which the byte order mark tells the import
        # dialog), from the first line.
        r = subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(root, "lo-profile"), "--headless",
                            f"--infilter=CSV:{code},34,76,1", "--convert-to", "ods", "--outdir", root,
                            os.path.join(root, name + ".csv")], capture_output=True, timeout=180)
        ods = os.path.join(root, name + ".ods")
        if r.returncode != 0 or not os.path.exists(ods):
            return failures + [f"soffice --convert-to ods failed ({r.returncode}): {r.stderr.decode()}"]
        table = ods_table(ods)
        for row in table:
            for cell in row:
                if cell.startswith("FORMULA:"):
                    failures.append(f"LibreOffice ({name}) made a formula: {cell}")
        # A cell shows a value's line ends as paragraphs; numbers as numbers.
        want = [{k: v.replace("\r\n", "\n") for k, v in row.items()} for row in rows]
        failures += check(columns, want, [[unguarded(c) for c in row] for row in table], f"LibreOffice ({name})")
    return failures


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as root:
        # A copy of the program in a folder of its own: korrimo.ini beside it.
        shutil.copy(exe, os.path.join(root, os.path.basename(exe)))
        build(root)
        copy = os.path.join(root, os.path.basename(exe))
        failures = libreoffice_checks(copy, root) if "--libreoffice" in sys.argv else python_checks(copy, root)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
