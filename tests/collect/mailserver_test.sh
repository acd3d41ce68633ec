#!/usr/bin/env bash
# The README's fetchmail and Sieve recipes, run as written against a private
# Dovecot: an IMAP server on a free loopback port with one passwd-file user
# and a temporary Maildir, fetchmail handing each message to the collector
# as its MDA and keeping every message on the server, and Dovecot's LDA
# passing a message through it with the Sieve vnd.dovecot.filter extension.
# Nothing of the system's own Dovecot (its configuration, its ports, its
# service) is used.
#
# For each: an ordinary mail that the recipe's condition matches stays
# where it would be without the recipe, byte for byte; form mail (an
# attachment, a URL-encoded body, a text/plain body) gives its formposts;
# a collector that cannot write loses no mail.
#
#   mailserver_test.sh COLLECTOR FIXTURES README
#
# The recipes are taken from README itself, so that the test runs what a
# reader copies.
#
# Exits 77 (skipped) with a message where Dovecot, its Sieve plugin or
# fetchmail is missing or the private server cannot start.
set -uo pipefail

COLLECTOR=$1
FIXTURES=$2
README=$3
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; [ -f "$T/dovecot.log" ] && sed 's/^/  dovecot: /' "$T/dovecot.log" | tail -20; exit 1; }

DOVECOT=$(command -v dovecot || echo /usr/sbin/dovecot)
LDA=/usr/lib/dovecot/dovecot-lda
[ -x "$DOVECOT" ] || skip "dovecot is not installed (dovecot-core, dovecot-imapd)"
[ -x /usr/lib/dovecot/imap ] || skip "Dovecot's IMAP server is not installed (dovecot-imapd)"
[ -x "$LDA" ] || skip "dovecot-lda is not installed (dovecot-core)"
[ -e /usr/lib/dovecot/modules/sieve/lib90_sieve_extprograms_plugin.so ] ||
  skip "Dovecot's Sieve plugins are not installed (dovecot-sieve)"
command -v fetchmail >/dev/null 2>&1 || skip "fetchmail is not installed"
command -v python3 >/dev/null 2>&1 || skip "python3 is missing (it finds a free port)"
command -v openssl >/dev/null 2>&1 || skip "openssl is missing (it makes the server's certificate)"

T=$(mktemp -d /tmp/korrimo-mailserver.XXXXXX) || exit 1
DOVECOT_PID=""
cleanup() {
  if [ -n "$DOVECOT_PID" ]; then
    kill "$DOVECOT_PID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$DOVECOT_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$DOVECOT_PID" 2>/dev/null
  fi
  # A master that outlived its timeout wrapper (and is still this Dovecot).
  local master
  master=$(cat "$T/run/master.pid" 2>/dev/null)
  if [ -n "$master" ] && [ "$(cat "/proc/$master/comm" 2>/dev/null)" = dovecot ] &&
     tr '\0' ' ' < "/proc/$master/cmdline" 2>/dev/null | grep -qF "$T/dovecot.conf"; then
    kill -9 "$master" 2>/dev/null
  fi
  rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
chmod 755 "$T"

# Mail belongs to an unprivileged user: Dovecot never gives mail to uid 0.
if [ "$(id -u)" -eq 0 ]; then
  MAIL_UID=$(id -u nobody) MAIL_GID=$(id -g nobody)
  INTERNAL="default_internal_user = dovecot
default_login_user = dovenull"
else
  MAIL_UID=$(id -u) MAIL_GID=$(id -g)
  # Unprivileged, every process is this user and no socket changes group.
  INTERNAL="default_internal_user = $(id -un)
default_login_user = $(id -un)
service dict {
  unix_listener dict {
    group =
  }
}
service dict-async {
  unix_listener dict-async {
    group =
  }
}
service stats {
  unix_listener stats-writer {
    group =
  }
}
service imap-hibernate {
  unix_listener imap-hibernate {
    group =
  }
}"
fi
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
USER_NAME=forms PASSWORD=secret

mkdir -p "$T/run" "$T/state" "$T/home/$USER_NAME" "$T/mail/$USER_NAME"/{new,cur,tmp} "$T/sieve-filter" "$T/program" "$T/forms"
echo "$USER_NAME:{PLAIN}$PASSWORD:$MAIL_UID:$MAIL_GID::$T/home/$USER_NAME" > "$T/users"
cat > "$T/dovecot.conf" <<EOF
$INTERNAL
base_dir = $T/run
state_dir = $T/state
log_path = $T/dovecot.log
instance_name = korrimo-test-$$
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <$T/cert.pem
ssl_key = <$T/key.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
first_valid_uid = $MAIL_UID
mail_location = maildir:$T/mail/%u
passdb {
  driver = passwd-file
  args = $T/users
}
userdb {
  driver = passwd-file
  args = $T/users
}
# No chroot, so that an unprivileged Dovecot starts too.
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = $PORT
  }
  inet_listener imaps {
    port = 0
  }
}
service auth {
  unix_listener auth-userdb {
    mode = 0666
  }
}
protocol lda {
  mail_plugins = \$mail_plugins sieve
  postmaster_address = postmaster@localhost
}
plugin {
  sieve = file:$T/home/%u/sieve;active=$T/home/%u/.dovecot.sieve
  sieve_plugins = sieve_extprograms
  sieve_extensions = +vnd.dovecot.filter
  sieve_filter_bin_dir = $T/sieve-filter
}
EOF

# fetchmail upgrades every IMAP connection to TLS, as it should with a real
# mail server, so this one has a certificate for "localhost" that fetchmail
# is told to trust.
timeout 20 openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$T/key.pem" -out "$T/cert.pem" > "$T/openssl.log" 2>&1 || skip "openssl could not make a certificate: $(cat "$T/openssl.log")"

# The collector as `make install` leaves it: a program folder of the mail
# user's own (Dovecot runs a Sieve filter as that user), whose korrimo.ini
# names the auto-path.
cp "$COLLECTOR" "$T/program/korrimo-collect" || exit 1
settings() { printf '[settings]\r\npath=%s\r\nfilter=form*\r\n' "$1" > "$T/program/korrimo.ini"; }
settings "$T/forms"
chown -R "$MAIL_UID:$MAIL_GID" "$T/mail" "$T/home" "$T/forms" "$T/program"

timeout 60 "$DOVECOT" -c "$T/dovecot.conf" -F > "$T/dovecot.out" 2>&1 &
DOVECOT_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  kill -0 "$DOVECOT_PID" 2>/dev/null || skip "the private Dovecot did not start: $(cat "$T/dovecot.out" "$T/dovecot.log" 2>/dev/null | tail -3)"
  sleep 0.05
done
(exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null || skip "the private Dovecot does not listen on 127.0.0.1:$PORT"

# Byte-for-byte checks of mailbox files.
same() { cmp -s "$1" "$2"; }
# The message as the filter passes on what it took: the header first.
with_header() { printf 'X-Korrimo-Collected: %s\n' "$2"; cat "$1"; }
autopath() { find "$T/forms" -maxdepth 1 -type f -printf '%f\n' | sort | tr '\n' ' '; }
server_files() { find "$T/mail/$USER_NAME/new" "$T/mail/$USER_NAME/cur" -maxdepth 1 -type f | sort; }

# ---- fetchmail ------------------------------------------------------------------
# The README's recipe, with this server's address, user and password and the
# collector's path.
awk '/^    poll /,/^ *keep$/' "$README" | sed 's/^    //' > "$T/recipe.fetchmailrc"
grep -q '^poll mail.example.com ' "$T/recipe.fetchmailrc" &&
  grep -q 'user "forms@example.com" password "secret"' "$T/recipe.fetchmailrc" &&
  grep -q 'mda "/usr/bin/korrimo-collect"' "$T/recipe.fetchmailrc" && grep -q '^ *keep$' "$T/recipe.fetchmailrc" ||
  fail "the README's fetchmail recipe is not where this test looks for it: $(cat "$T/recipe.fetchmailrc")"
sed -e "s|^poll mail.example.com |poll localhost service $PORT |" \
    -e "s|user \"forms@example.com\" password \"secret\"|user \"$USER_NAME\" password \"$PASSWORD\"|" \
    -e "s|/usr/bin/korrimo-collect|$T/program/korrimo-collect|" \
    "$T/recipe.fetchmailrc" > "$T/home/.fetchmailrc"
chmod 600 "$T/home/.fetchmailrc"
fetch() {
  env HOME="$T/home" FETCHMAILHOME="$T/home" timeout 20 \
    fetchmail --nosyslog --sslcertfile "$T/cert.pem" -f "$T/home/.fetchmailrc" -i "$T/home/.fetchids" --pidfile "$T/home/fetchmail.pid" \
    >> "$T/fetchmail.log" 2>&1
}
# What the server holds, by content: every message stays there as it was.
server_has() { for f in $(server_files); do same "$f" "$1" && return 0; done; return 1; }
place() {
  cp "$FIXTURES/$1.eml" "$T/mail/$USER_NAME/new/$2.korrimo-test"
  chown "$MAIL_UID:$MAIL_GID" "$T/mail/$USER_NAME/new/$2.korrimo-test"
}

# An ordinary mail and a form mail while the auto-path is gone: the
# collector fails with a temporary failure for the form, and both stay on
# the server as they were.
place letter 1
place attachment_base64 2
settings "$T/forms/gone"
fetch
grep -q "MDA returned nonzero status 75" "$T/fetchmail.log" ||
  fail "fetchmail did not see the collector's temporary failure: $(cat "$T/fetchmail.log")"
[ "$(server_files | wc -l)" -eq 2 ] && server_has "$FIXTURES/letter.eml" && server_has "$FIXTURES/attachment_base64.eml" ||
  fail "a message is no longer on the server as it was: $(cat "$T/fetchmail.log")"
[ -z "$(autopath)" ] || fail "something was written while the auto-path was gone: $(autopath)"

# Once the auto-path is back, the next poll collects the form it could not
# write then, and the form mails that came since; the ordinary mail is not
# fetched again, and nothing leaves the server.
settings "$T/forms"
place body_quoted_printable 3
place body_text_plain 4
fetch || fail "fetchmail failed ($?): $(cat "$T/fetchmail.log")"
[ "$(autopath)" = "formpos1 formpos2 formpost " ] || fail "the auto-path holds $(autopath): $(cat "$T/fetchmail.log")"
for pair in formpost:attachment_base64.1 formpos1:body_quoted_printable.1 formpos2:body_text_plain.1; do
  same "$T/forms/${pair%%:*}" "$FIXTURES/${pair#*:}" || fail "${pair%%:*} is not ${pair#*:} byte for byte"
done
[ "$(server_files | wc -l)" -eq 4 ] && server_has "$FIXTURES/letter.eml" && server_has "$FIXTURES/body_text_plain.eml" ||
  fail "the server does not keep every message as it was"
# Nothing is fetched twice.
fetch
[ "$(autopath)" = "formpos1 formpos2 formpost " ] || fail "a second poll collected again: $(autopath)"
grep -c "<letter@example.org>: no formpost" "$T/program/korrimo-collect.log" | grep -qx 1 ||
  fail "the log does not name the ordinary mail once: $(cat "$T/program/korrimo-collect.log")"
echo "fetchmail: every message kept on the server as it was, the forms collected once, a failure fetched again"

# ---- Sieve filter ---------------------------------------------------------------
# The same mail again, to a collector that starts afresh (what fetchmail
# took is remembered, and would not be written again) and runs as the mail
# user, whose program folder is its own again (fetchmail ran as whoever
# runs this test).
rm -f "$T/forms"/form* "$T/mail/$USER_NAME"/new/* "$T/mail/$USER_NAME"/cur/* "$T/program/korrimo-collect.seen"
chown -R "$MAIL_UID:$MAIL_GID" "$T/program"
ln -s "$T/program/korrimo-collect" "$T/sieve-filter/korrimo-collect"
awk '/^    require \["vnd.dovecot.filter"/,/^    }$/' "$README" | sed 's/^    //' > "$T/sieve.script"
[ -s "$T/sieve.script" ] || fail "no Sieve recipe found in the README"
chown -R "$MAIL_UID:$MAIL_GID" "$T/home/$USER_NAME"
deliver() {
  timeout 20 "$LDA" -c "$T/dovecot.conf" -d "$USER_NAME" -f sender@example.com < "$FIXTURES/$1.eml" >> "$T/lda.log" 2>&1
}
inbox() { find "$T/mail/$USER_NAME/new" "$T/mail/$USER_NAME/cur" -maxdepth 1 -type f; }
forms_folder() { find "$T/mail/$USER_NAME/.forms/new" "$T/mail/$USER_NAME/.forms/cur" -maxdepth 1 -type f 2>/dev/null; }
# Where each message lands without the script, byte for byte.
mkdir -p "$T/expected"
for m in letter attachment_base64 body_quoted_printable body_text_plain body_8bit; do
  deliver "$m" || fail "dovecot-lda failed ($?) without a script: $(cat "$T/lda.log")"
  mv "$(inbox)" "$T/expected/$m"
done
cp "$T/sieve.script" "$T/home/$USER_NAME/.dovecot.sieve"
chown "$MAIL_UID:$MAIL_GID" "$T/home/$USER_NAME/.dovecot.sieve"

deliver letter || fail "dovecot-lda failed ($?) for the ordinary mail: $(cat "$T/lda.log")"
[ "$(inbox | wc -l)" -eq 1 ] && same "$(inbox)" "$T/expected/letter" ||
  fail "the ordinary mail is not in the inbox byte for byte: $(cat "$T/lda.log")"
n=0
for m in attachment_base64 body_quoted_printable body_text_plain; do
  deliver "$m" || fail "dovecot-lda failed ($?) for $m: $(cat "$T/lda.log")"
  with_header "$T/expected/$m" 1 > "$T/expected/$m.filed"
  n=$((n + 1))
  found=no
  for f in $(forms_folder); do same "$f" "$T/expected/$m.filed" && found=yes; done
  [ $found = yes ] || fail "$m is not in the forms folder with the collector's header: $(cat "$T/lda.log")"
done
[ "$(forms_folder | wc -l)" -eq 3 ] && [ "$(inbox | wc -l)" -eq 1 ] || fail "form mail landed elsewhere than in the forms folder"
[ "$(autopath)" = "formpos1 formpos2 formpost " ] || fail "the auto-path holds $(autopath)"
for pair in formpost:attachment_base64.1 formpos1:body_quoted_printable.1 formpos2:body_text_plain.1; do
  same "$T/forms/${pair%%:*}" "$FIXTURES/${pair#*:}" || fail "the Sieve filter's ${pair%%:*} is not ${pair#*:} byte for byte"
done

# A collector that cannot write leaves the message as it came, in the inbox
# (Sieve cannot ask for a later delivery), and writes nothing.
settings "$T/forms/gone"
deliver body_8bit || fail "dovecot-lda failed ($?) when the collector failed: $(cat "$T/lda.log")"
found=no
for f in $(inbox); do same "$f" "$T/expected/body_8bit" && found=yes; done
[ $found = yes ] && [ "$(inbox | wc -l)" -eq 2 ] || fail "the message whose filter failed is not in the inbox as it came: $(cat "$T/lda.log")"
[ "$(autopath)" = "formpos1 formpos2 formpost " ] || fail "a failed filter left files: $(autopath)"
echo "Sieve filter: the ordinary mail in the inbox byte for byte, the forms collected and filed, a failure kept in the inbox"
exit 0
