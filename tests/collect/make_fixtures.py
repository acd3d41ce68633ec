#!/usr/bin/env python3
"""Makes the mail fixtures of the collector's tests with an independent MIME
producer (Python's email package), and captures the body a real browser
sends for the answer form.

    tests/collect/make_fixtures.py [--browser]

Each case is fixtures/<case>.eml with the formposts it holds in
fixtures/<case>.1, <case>.2, ... (the exact bytes, in the message's order).
With --browser, headless Chromium first submits samples/answer.html, filled
in by a small script, to a loopback HTTP server started here, and the request
body is kept as fixtures/browser_post.txt (the bytes a mailto form with
method post puts into the mail's body); then the same form with
enctype="text/plain", filled in on one line a field (browser_plain.txt), the
same values with the default enctype (browser_plain_urlencoded.txt, what the
collector must make of the first), and the text/plain form with a message
over several lines (browser_plain_lines.txt).  Without it the committed
captures are used, so that the fixtures can be made again without a browser.
"""
import email.policy
import http.server
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "fixtures"
ANSWER = HERE.parent.parent / "samples" / "answer.html"

# What the script types into the form: names with letters beyond ASCII, a
# message over several lines with the characters URL encoding must escape.
FILL = {
    "name": "Zoë Ünal-Kovač",
    "email": "zoe@example.org",
    "subject": "Order",
    "message": "Hello,\nplease send 2 × 100% cotton & 1 = \"one\"?\n\nThanks — Zoë ✓",
}


# The same form filled in on one line each, posted with enctype="text/plain"
# (each field a name=value line, nothing encoded) and, to learn how the
# browser itself encodes those values, with the default enctype.
FILL_ONE_LINE = dict(FILL, message="please send 2 × 100% cotton & 1 = \"one\"? Thanks — Zoë ✓")

URLENCODED = "application/x-www-form-urlencoded"


def capture_browser_post(chromium, fill, enctype, name):
    got = {}
    done = threading.Event()
    page = ANSWER.read_text(encoding="utf-8")
    page = page.replace(f'enctype="{URLENCODED}"', f'enctype="{enctype}"')

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            port = self.server.server_address[1]
            html = re.sub(r'action="mailto:[^"]*"', f'action="http://127.0.0.1:{port}/post"', page)
            typing = "".join(
                f"document.getElementsByName({k!r})[0].value = {v!r};\n".replace("\\n", "\\n")
                for k, v in fill.items())
            script = ("<script>\nwindow.addEventListener('load', () => {\n" + typing +
                      "document.forms[0].submit();\n});\n</script>\n")
            html = html.replace("</body>", script + "</body>")
            body = html.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            got["type"] = self.headers.get("Content-Type")
            got["body"] = self.rfile.read(n)
            self.send_response(204)
            self.end_headers()
            done.set()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="make-fixtures-chromium.")
    url = f"http://127.0.0.1:{server.server_address[1]}/answer.html"
    proc = subprocess.Popen([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             f"--user-data-dir={profile}", url],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not done.wait(60):
            sys.exit("make_fixtures: the browser posted nothing within 60 s")
    finally:
        proc.kill()
        proc.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    if got["type"] != enctype:
        sys.exit(f"make_fixtures: unexpected content type {got['type']}")
    (OUT / name).write_bytes(got["body"])
    print(f"{name}: {len(got['body'])} bytes from {chromium}")


def capture_browser_posts():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        sys.exit("make_fixtures: --browser needs chromium (apt-get install chromium)")
    capture_browser_post(chromium, FILL, URLENCODED, "browser_post.txt")
    capture_browser_post(chromium, FILL_ONE_LINE, "text/plain", "browser_plain.txt")
    capture_browser_post(chromium, FILL_ONE_LINE, URLENCODED, "browser_plain_urlencoded.txt")
    # A message typed over several lines: its later lines are no name=value
    # lines, so such a body is no form.
    capture_browser_post(chromium, FILL, "text/plain", "browser_plain_lines.txt")


def headers(msg, subject, msgid):
    msg["From"] = "Zoe Unal <zoe@example.org>"
    msg["To"] = "forms@example.com"
    msg["Subject"] = subject
    msg["Date"] = "Sun, 20 Dec 2026 06:00:00 +0000"
    if msgid:
        msg["Message-ID"] = f"<{msgid}@example.org>"
    return msg


def form_part(data, maintype="application", subtype="x-www-form-urlencoded", encoding="base64",
              filename=None):
    part = MIMENonMultipart(maintype, subtype)
    part.set_payload(data)
    if encoding == "base64":
        email.encoders.encode_base64(part)
    elif encoding == "quoted-printable":
        email.encoders.encode_quopri(part)
    else:
        part["Content-Transfer-Encoding"] = encoding
    if filename:
        part.add_header("Content-Disposition", "attachment", filename=filename)
    return part


def text_body(text, cte, charset="utf-8"):
    part = MIMEText("", "plain", charset)
    del part["Content-Transfer-Encoding"]
    data = text.encode(charset) if isinstance(text, str) else text
    if cte == "quoted-printable":
        part.set_payload(data)
        email.encoders.encode_quopri(part)
    elif cte == "base64":
        part.set_payload(data)
        email.encoders.encode_base64(part)
    else:
        part.set_payload(data.decode("latin-1"))
        part["Content-Transfer-Encoding"] = cte
    return part


def fixed_boundaries(name, msg):
    """Boundaries of their own for each case, so that the fixtures come out
    the same each time they are made."""
    for i, part in enumerate(p for p in msg.walk() if p.is_multipart()):
        part.set_boundary(f"=_{name}_{i}")
    return msg


def write_case(name, msg, formposts, policy=email.policy.compat32, linesep="\n"):
    fixed_boundaries(name, msg)
    data = msg.as_bytes(policy=policy.clone(linesep=linesep))
    (OUT / f"{name}.eml").write_bytes(data)
    for old in OUT.glob(f"{name}.[0-9]*"):
        old.unlink()
    for i, fp in enumerate(formposts, 1):
        (OUT / f"{name}.{i}").write_bytes(fp)


def main():
    import email.encoders  # noqa: F401  (used through email.encoders above)
    OUT.mkdir(exist_ok=True)
    if "--browser" in sys.argv[1:]:
        capture_browser_posts()
    post = (OUT / "browser_post.txt").read_bytes()
    plain = (OUT / "browser_plain.txt").read_bytes()
    plain_encoded = (OUT / "browser_plain_urlencoded.txt").read_bytes()
    raw8 = "name=Zoë Ünal&msg=a+b".encode("utf-8")  # what old clients stored unescaped

    # An attachment in base64, as older browsers sent it.
    m = headers(MIMEMultipart("mixed"), "Form posted from Mozilla", "att-b64")
    m.attach(text_body("A form was submitted.\n", "7bit"))
    m.attach(form_part(post, filename="POSTDATA.ATT"))
    write_case("attachment_base64", m, [post])

    # The body in quoted-printable: a long line gets soft line breaks.
    m = headers(EmailMessage(), "Form reply", "qp-body")
    # (The message's lines end in CR LF, and so does the decoded text.)
    m.set_content(post.decode("ascii") + "\n", subtype="plain", cte="quoted-printable")
    # (Its trailing line end is not part of the formpost.)
    write_case("body_quoted_printable", m, [post], policy=email.policy.SMTP, linesep="\r\n")

    # The body as 8bit text (a form is ASCII, and stays byte for byte).
    m = headers(MIMENonMultipart("text", "plain", charset="utf-8"), "Form reply", "8bit-body")
    m.set_payload(post.decode("ascii") + "\n")
    m["Content-Transfer-Encoding"] = "8bit"
    write_case("body_8bit", m, [post])

    # An 8bit attachment with bytes beyond ASCII, labelled Latin-1: written
    # as it is, never converted.
    m = headers(MIMEMultipart("mixed"), "Form", "8bit-att")
    m.attach(text_body("see the attachment\n", "7bit"))
    p = MIMENonMultipart("application", "x-www-form-urlencoded", charset="iso-8859-1")
    p.set_payload(raw8.decode("ascii", "surrogateescape"))
    p["Content-Transfer-Encoding"] = "8bit"
    m.attach(p)
    write_case("attachment_8bit", m, [raw8])

    # Plain text and HTML alternatives: the plain one is the form.
    m = headers(MIMEMultipart("alternative"), "Form reply", "alt-html")
    # (A text line ends as the message's lines end, here with LF.)
    m.attach(text_body(post.decode("ascii") + "\n", "quoted-printable"))
    m.attach(MIMEText("<html><body><p>" + post.decode("ascii") + "</p></body></html>\n", "html"))
    write_case("alternative_html", m, [post])

    # A form posted with enctype="text/plain": name=value lines in CR LF, in
    # quoted-printable UTF-8 as a mail client sends them; the formpost is the
    # URL encoding the browser itself gives the same values.
    m = headers(EmailMessage(), "Form reply", "plain-body")
    m.set_content(plain.decode("utf-8"), subtype="plain", cte="quoted-printable")
    write_case("body_text_plain", m, [plain_encoded], policy=email.policy.SMTP, linesep="\r\n")

    # The same in an 8bit part beside an HTML alternative.
    m = headers(MIMEMultipart("alternative"), "Form reply", "plain-alt")
    p = MIMENonMultipart("text", "plain", charset="utf-8")
    p.set_payload(plain.decode("ascii", "surrogateescape"))
    p["Content-Transfer-Encoding"] = "8bit"
    m.attach(p)
    m.attach(MIMEText("<html><body><p>a form</p></body></html>\n", "html"))
    write_case("alternative_text_plain", m, [plain_encoded])

    # Two formposts in one message, by type and by name (upper case, other type).
    second = b"order=42&item=tea+cups&qty=%C2%BD"
    m = headers(MIMEMultipart("mixed"), "Two forms", "two-forms")
    m.attach(text_body("Two submissions.\n", "7bit"))
    m.attach(form_part(post, filename="formpost"))
    m.attach(form_part(second, "application", "octet-stream", "base64", filename="FORMPOS1"))
    write_case("two_formposts", m, [post, second])

    # No formpost: a letter, a body that is nearly a form, other attachments.
    m = headers(MIMEMultipart("mixed"), "Hello", "none")
    m.attach(text_body("Hello Ann,\n\nthe form sends name=Ann+Lee&city=Oslo.\n", "7bit"))
    m.attach(form_part(b"%PDF-1.4\n", "application", "pdf", filename="formular.pdf"))
    write_case("no_formpost", m, [])

    # An ordinary letter whose subject a form recipe's condition matches.
    m = headers(EmailMessage(), "Information about the meeting form", "letter")
    m.set_content("Hi Ann,\n\nthe form for the meeting is on the web page now; set\n"
                  "a=b in the first field and send it.\n\nBob\n")
    write_case("letter", m, [])

    # Two text parts: the body is not the only one, so neither is taken.
    m = headers(MIMEMultipart("mixed"), "Two texts", "two-texts")
    m.attach(text_body(post.decode("ascii"), "7bit"))
    m.attach(text_body("name=b\n", "7bit"))
    write_case("two_text_parts", m, [])

    # Broken MIME: a multipart whose boundary never comes, and a multipart cut
    # off before its end (the formpost before the cut is whole).
    broken = (b"From: x@example.org\nSubject: broken\nMessage-ID: <broken@example.org>\n"
              b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"never-here\"\n\n"
              b"--other\nContent-Type: application/x-www-form-urlencoded\n\nname=lost\n--other--\n")
    (OUT / "broken_boundary.eml").write_bytes(broken)
    for old in OUT.glob("broken_boundary.[0-9]*"):
        old.unlink()
    m = headers(MIMEMultipart("mixed"), "Cut off", "cut")
    m.attach(text_body("text\n", "7bit"))
    m.attach(form_part(second, filename="POSTDATA.ATT"))
    m.attach(text_body("the rest " * 50, "7bit"))
    data = fixed_boundaries("truncated", m).as_bytes(policy=email.policy.compat32)
    data = data[: data.index(b"the rest") + 20]
    (OUT / "truncated.eml").write_bytes(data)
    (OUT / "truncated.1").write_bytes(second)

    # A form mail forwarded as an attached message.
    inner = headers(MIMEMultipart("mixed"), "Form", "inner")
    inner.attach(text_body("form inside\n", "7bit"))
    inner.attach(form_part(second, filename="POSTDATA.ATT"))
    m = headers(MIMEMultipart("mixed"), "Fwd: Form", "forwarded")
    m.attach(text_body("forwarding\n", "7bit"))
    m.attach(email.mime.message.MIMEMessage(inner))
    write_case("forwarded", m, [second])

    print(f"fixtures written to {OUT}")


if __name__ == "__main__":
    import email.encoders
    import email.mime.message
    main()
