#!/usr/bin/env bash
# `murmurly account sign-in` with the browser replaced by a script that fetches the connect page,
# submits the form and hands the link to the running copy over D-Bus (as the desktop's link
# handler does), or, with no session bus, pastes it; then `murmurly sync` keeps two settings
# folders in step through the reference sync service, and `murmurly account sign-out` forgets the
# account. Runs on a private session bus of its own.
# Usage: account-cli-test.sh MURMURLY SYNCSERVER
set -euo pipefail
if [ -z "${MURMURLY_PRIVATE_BUS:-}" ]; then
  exec dbus-run-session -- env MURMURLY_PRIVATE_BUS=1 "$0" "$@"
fi
murmurly=$1
syncserver=$2
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

SYNCSERVER_PASSWORD=secret "$syncserver" --db "$work/sync.sqlite" --email ada@example.org \
  --listen 127.0.0.1:0 > "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.log" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$work/server.log")
[ -n "$url" ] || { echo "the sync service did not start"; exit 1; }

# The "browser": the form's hidden state and device go back with the password; the link is
# written where the command reads it.
cat > "$work/browser.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
page=\$(curl -fsS "\$1")
state=\$(printf '%s' "\$page" | sed -n 's/.*name="state" value="\([^"]*\)".*/\1/p')
curl -sS -o /dev/null -D "$work/headers" --data-urlencode "state=\$state" --data-urlencode "email=ada@example.org" \
  --data-urlencode "password=secret" --data-urlencode "device=test" "${url}connect"
link=\$(sed -n 's/^[Ll]ocation: \(.*\)\r\$/\1/p' "$work/headers")
if [ -n "\${LINK_FIFO:-}" ]; then
  echo "\$link" > "\$LINK_FIFO"
else
  # The desktop's link handler: a second copy hands the link to the running one. A forged link
  # first, which the waiting sign-in must refuse and outlive.
  QT_QPA_PLATFORM=offscreen "$murmurly" "hushnote://auth?token=kq_forgedtoken&state=forged"
  QT_QPA_PLATFORM=offscreen "$murmurly" "\$link"
  # Like an opener that stays until the browser is closed: still here when the sign-in ends,
  # which the waiting command must not wait for.
  for _ in \$(seq 600); do grep -q "signed in as" "\$SIGNIN_OUT" 2>/dev/null && exit 0; sleep 0.05; done
  touch "$work/browser-gave-up"
fi
SCRIPT
chmod +x "$work/browser.sh"

signin_dbus() {  # home
  SIGNIN_OUT="$1/signin.out" BROWSER="$work/browser.sh" HUSHNOTE_HOME="$1" "$murmurly" account sign-in </dev/null \
    | tee "$1/signin.out"
}
nobus=unix:path=$work/no-bus
signin_paste() {  # home
  mkfifo "$1/link"
  exec 3<>"$1/link"
  DBUS_SESSION_BUS_ADDRESS=$nobus LINK_FIFO="$1/link" BROWSER="$work/browser.sh" HUSHNOTE_HOME="$1" \
    "$murmurly" account sign-in <&3
  exec 3>&-
}

for name in one two; do
  mkdir -p "$work/$name"
  printf 'SYNC_URL=%s\nSITE_URL=%s\n' "$url" "$url" > "$work/$name/.env"
done
HUSHNOTE_HOME="$work/one" "$murmurly" words add Kubernetes Murmurly >/dev/null
HUSHNOTE_HOME="$work/one" "$murmurly" rules add teh the >/dev/null

out=$(signin_dbus "$work/one")
echo "$out"
grep -q "waiting for it to come back" <<<"$out"
grep -q "signed in as ada@example.org" <<<"$out"
[ ! -e "$work/browser-gave-up" ] || { echo "the sign-in waited for the browser to close"; exit 1; }
[ "$(stat -c %a "$work/one/account.json")" = 600 ]
grep -q "Cloud: ignored an hushnote://auth link this app did not ask for" "$work/one/hushnote.log"
if grep -q "kq_" "$work/one/hushnote.log"; then echo "a token reached the log"; exit 1; fi

signin_paste "$work/two" | grep -q "signed in as ada@example.org"
cmp "$work/one/vocabulary.json" "$work/two/vocabulary.json"
cmp "$work/one/replacements.json" "$work/two/replacements.json"

HUSHNOTE_HOME="$work/two" "$murmurly" words add Pipewire >/dev/null
out=$(HUSHNOTE_HOME="$work/two" "$murmurly" sync)
echo "$out"
grep -q "^uploaded vocabulary" <<<"$out"
out=$(HUSHNOTE_HOME="$work/one" "$murmurly" sync)
echo "$out"
grep -q "^downloaded.*vocabulary" <<<"$out"
cmp "$work/one/vocabulary.json" "$work/two/vocabulary.json"
HUSHNOTE_HOME="$work/one" "$murmurly" words list | grep -q Pipewire
[ "$(HUSHNOTE_HOME="$work/one" "$murmurly" sync)" = "already in step" ]
HUSHNOTE_HOME="$work/one" "$murmurly" account status | grep -q "in step:.*vocabulary"

# A link this sign-in did not ask for is refused.
mkfifo "$work/forged"
exec 3<>"$work/forged"
echo "hushnote://auth?token=kq_forged&state=forged" >&3
if DBUS_SESSION_BUS_ADDRESS=$nobus BROWSER=true HUSHNOTE_HOME="$work/one" "$murmurly" account sign-in <&3; then
  echo "a forged link was accepted"; exit 1
fi
exec 3>&-

HUSHNOTE_HOME="$work/one" "$murmurly" account sign-out | grep -q "signed out"
[ ! -e "$work/one/account.json" ] && [ ! -e "$work/one/sync-state.json" ]
[ "$(HUSHNOTE_HOME="$work/one" "$murmurly" account status)" = "not signed in" ]
grep -q "POST /v1/signout 200" "$work/server.log"
echo "account CLI: ok"
