#!/usr/bin/env bash
# The README's fetchmail and Sieve recipes, run as written against a private
# Dovecot: an IMAP server on a free loopback port with one passwd-file user
# and a temporary Maildir, fetchmail handing each message to the collector
# as its MDA, and Dovecot's LDA piping a message to it through the Sieve
# vnd.dovecot.pipe extension.  Nothing of the system's own Dovecot (its
# configuration, its ports, its service) is used.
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

mkdir -p "$T/run" "$T/state" "$T/home/$USER_NAME" "$T/mail/$USER_NAME"/{new,cur,tmp} "$T/sieve-pipe" "$T/program" "$T/forms"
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
  sieve_extensions = +vnd.dovecot.pipe
  sieve_pipe_bin_dir = $T/sieve-pipe
}
EOF

# fetchmail upgrades every IMAP connection to TLS, as it should with a real
# mail server, so this one has a certificate for "localhost" that fetchmail
# is told to trust.
timeout 20 openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$T/key.pem" -out "$T/cert.pem" > "$T/openssl.log" 2>&1 || skip "openssl could not make a certificate: $(cat "$T/openssl.log")"

# The collector as `make install` leaves it: a program folder of the mail
# user's own (Dovecot runs a Sieve pipe as that user), whose korrimo.ini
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

# ---- fetchmail ------------------------------------------------------------------
# The README's recipe, with this server's address, user and password and the
# collector's path.
cp "$FIXTURES/attachment_base64.eml" "$T/mail/$USER_NAME/new/1.korrimo-test"
chown "$MAIL_UID:$MAIL_GID" "$T/mail/$USER_NAME/new/1.korrimo-test"
awk '/^    poll /,/^ *mda /' "$README" | sed 's/^    //' > "$T/recipe.fetchmailrc"
grep -q '^poll mail.example.com ' "$T/recipe.fetchmailrc" &&
  grep -q 'user "forms@example.com" password "secret"' "$T/recipe.fetchmailrc" &&
  grep -q 'mda "/home/ann/.local/opt/korrimo/korrimo-collect"' "$T/recipe.fetchmailrc" ||
  fail "the README's fetchmail recipe is not where this test looks for it: $(cat "$T/recipe.fetchmailrc")"
sed -e "s|^poll mail.example.com |poll localhost service $PORT |" \
    -e "s|user \"forms@example.com\" password \"secret\"|user \"$USER_NAME\" password \"$PASSWORD\"|" \
    -e "s|/home/ann/.local/opt/korrimo/|$T/program/|" \
    "$T/recipe.fetchmailrc" > "$T/home/.fetchmailrc"
chmod 600 "$T/home/.fetchmailrc"
fetch() {
  env HOME="$T/home" FETCHMAILHOME="$T/home" timeout 20 \
    fetchmail --nosyslog --sslcertfile "$T/cert.pem" -f "$T/home/.fetchmailrc" -i "$T/home/.fetchids" --pidfile "$T/home/fetchmail.pid" \
    >> "$T/fetchmail.log" 2>&1
}
in_mailbox() { find "$T/mail/$USER_NAME/new" "$T/mail/$USER_NAME/cur" -type f | wc -l; }

# An auto-path that is gone: the collector fails with a temporary failure and
# fetchmail leaves the message on the server.
settings "$T/forms/gone"
fetch
[ "$(in_mailbox)" -eq 1 ] || fail "fetchmail dropped a message the collector could not write: $(cat "$T/fetchmail.log")"
grep -q "MDA returned nonzero status 75" "$T/fetchmail.log" ||
  fail "fetchmail did not see the collector's temporary failure: $(cat "$T/fetchmail.log")"
[ -z "$(ls -A "$T/forms")" ] || fail "something was written while the auto-path was gone"

# Once the auto-path is back, the next poll delivers it and the server lets go.
settings "$T/forms"
fetch || fail "fetchmail failed ($?): $(cat "$T/fetchmail.log")"
cmp -s "$T/forms/formpost" "$FIXTURES/attachment_base64.1" ||
  fail "fetchmail's delivery did not give the attachment byte for byte: $(cat "$T/fetchmail.log")"
[ "$(in_mailbox)" -eq 0 ] || fail "the delivered message is still on the server"
echo "fetchmail: kept the message while the collector failed, then delivered it byte for byte"

# ---- Sieve pipe -----------------------------------------------------------------
# The README's script, the collector linked into sieve_pipe_bin_dir.
ln -s "$T/program/korrimo-collect" "$T/sieve-pipe/korrimo-collect"
awk '/^    require \["vnd.dovecot.pipe"/,/^    }$/' "$README" | sed 's/^    //' > "$T/home/$USER_NAME/.dovecot.sieve"
[ -s "$T/home/$USER_NAME/.dovecot.sieve" ] || fail "no Sieve recipe found in the README"
chown -R "$MAIL_UID:$MAIL_GID" "$T/home/$USER_NAME"
deliver() {
  timeout 20 "$LDA" -c "$T/dovecot.conf" -d "$USER_NAME" -f sender@example.com < "$1" >> "$T/lda.log" 2>&1
}
deliver "$FIXTURES/body_quoted_printable.eml" || fail "dovecot-lda failed ($?): $(cat "$T/lda.log")"
[ -f "$T/forms/formpos1" ] || fail "the Sieve pipe wrote no formpost: $(cat "$T/lda.log")"
cmp -s "$T/forms/formpos1" "$FIXTURES/body_quoted_printable.1" ||
  fail "the Sieve pipe's formpost differs from the form: $(od -c "$T/forms/formpos1" | head)"
# :copy kept the message in the inbox as well.
[ "$(in_mailbox)" -eq 1 ] || fail "the piped message is not in the inbox too"

# A collector that fails does not fail the delivery: the message is in the
# inbox (where korrimo-collect --maildir finds it later) and nothing is written.
settings "$T/forms/gone"
deliver "$FIXTURES/body_8bit.eml" || fail "dovecot-lda failed ($?) when the collector failed: $(cat "$T/lda.log")"
[ "$(in_mailbox)" -eq 2 ] || fail "the message whose pipe failed is not in the inbox"
[ "$(find "$T/forms" -mindepth 1 | wc -l)" -eq 2 ] || fail "a failed pipe left files: $(ls "$T/forms")"
echo "Sieve pipe: the form reached the auto-path and the message stayed in the inbox, also when the collector failed"
exit 0
