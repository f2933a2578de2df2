#!/bin/sh
# The desktop program under Xvfb: starts the real tobrink with a fresh data folder,
# waits until its windows are drawn and saves screenshots (screen.png and one per
# window) into OUT.
#
#   gui_session.sh TOBRINK SNAP OUT [--password] [--screen WxH]
#
# The screen is 1600 x 1000 unless --screen names another size; main opens at its
# 1400 x 900, or as large as a smaller screen holds, never below 1100 x 700, and must
# lie on the screen whole.
#
# Without --password it then stops the program with SIGTERM and expects status 0.
# --password writes the two unlock sidecars first, so the unlock window shows above
# main; then it types a wrong password (the error line must appear: the call and its
# answer crossed the bridge) and presses Quit, after which the program must end with 0.
set -eu

if [ "${1:-}" != --inner ]; then
  [ $# -ge 3 ] || { echo "usage: $0 TOBRINK SNAP OUT [--password] [--screen WxH]" >&2; exit 2; }
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/bootstrap" >&2; exit 1; }
  # Large enough for main's 1400 x 900 unless asked otherwise.
  screen=1600x1000
  for a in "$@"; do
    [ "${next:-}" = 1 ] && screen=$a
    next=; [ "$a" = --screen ] && next=1
  done
  exec xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" "$0" --inner "$screen" "$@"
fi
shift
screen=$1 tobrink=$2 snap=$3 out=$4 mode=${5:-}
[ "$mode" = --screen ] && mode=
screen_w=${screen%x*} screen_h=${screen#*x}

work=$(mktemp -d)
pid=
helpers=
cleanup() {
  for p in $pid $helpers; do kill -KILL "$p" 2>/dev/null || true; done
  # A killed program's helpers may still be writing their caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; }
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/config" "$work/home/.cache" "$work/run" "$out"
chmod 700 "$work/run"
rm -f "$out"/*.png "$out/tobrink.log"
export TOBRINK_DATA_DIR="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
unset TOBRINK_WEBVIEW WAYLAND_DISPLAY
# The host notes every address a window's page moves to: the first screen is read from them.
export TOBRINK_LOG="tobrink_lib::platform::gtk_host=debug"

roles=main
if [ "$mode" = --password ]; then
  head -c 16 /dev/urandom >"$TOBRINK_DATA_DIR/sqlcipher-salt.bin"
  head -c 32 /dev/urandom >"$TOBRINK_DATA_DIR/sqlcipher-password-hash.bin"
  roles="main unlock"
fi

fail() {
  echo "gui_session: $*" >&2
  echo "--- tobrink output ---" >&2
  cat "$out/tobrink.log" >&2 || true
  exit 1
}

# Running and not yet a zombie (kill -0 succeeds on one).
. "$(dirname "$0")/session_common.sh"
alive() { running "$pid"; }

wait_for_display

"$tobrink" >"$out/tobrink.log" 2>&1 &
pid=$!

# Drawn means every window is on screen in more than one colour.
tries=0
until "$snap" "$out" $roles >"$out/snap.txt" 2>&1; do
  alive || fail "tobrink ended before its windows were drawn"
  tries=$((tries + 1))
  [ "$tries" -lt 240 ] || fail "windows not drawn: $(cat "$out/snap.txt")"
  sleep 0.5
done
# main's page file routes on to its first screen (never the page that says nothing is
# there): the dashboard, or the wait for the unlock window.
first=/dashboard
[ "$mode" = --password ] && first=/unlock-pending
tries=0
until grep "page address" "$out/tobrink.log" | grep "window=main" | grep -q "url=tobrink://localhost$first\b"; do
  alive || fail "tobrink ended before main showed $first"
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || fail "main did not move on to $first: $(grep "page address" "$out/tobrink.log" | tail -3)"
  sleep 0.5
done
# Let fonts and the first data settle, then keep the pictures of that moment. On a busy
# machine the first screen's page may still be painting a second later: it is given
# time, but a window that stays blank fails.
tries=0
until sleep 1; "$snap" "$out" $roles >"$out/snap.txt" 2>&1; do
  alive || fail "tobrink ended while its first screen was drawn"
  tries=$((tries + 1))
  [ "$tries" -lt 60 ] || fail "windows went blank: $(cat "$out/snap.txt")"
done
cat "$out/snap.txt"

# role x y width height colours stack red
field() { awk -v r="$1" -v f="$2" '$1 == r { print $f }' "$out/snap.txt"; }
# main at its own size where the screen holds it, else the screen's; never cut off.
want_w=$(( screen_w < 1400 ? (screen_w > 1100 ? screen_w : 1100) : 1400 ))
want_h=$(( screen_h < 900 ? (screen_h > 700 ? screen_h : 700) : 900 ))
[ "$(field main 4)x$(field main 5)" = "${want_w}x${want_h}" ] ||
  fail "main is $(field main 4) x $(field main 5), not $want_w x $want_h on a $screen screen"
[ "$(field main 2)" -ge 0 ] && [ "$(field main 3)" -ge 0 ] &&
  [ $(( $(field main 2) + $(field main 4) )) -le "$screen_w" ] && [ $(( $(field main 3) + $(field main 5) )) -le "$screen_h" ] ||
  fail "main reaches beyond the $screen screen: $(grep '^main ' "$out/snap.txt")"

# The windows carry the program's icon (checked where x11-utils is installed).
if command -v xprop >/dev/null && command -v xwininfo >/dev/null; then
  for role in $roles; do
    found=
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
      xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$role\"" || continue
      found=1
      xprop -id "$id" _NET_WM_ICON 2>/dev/null | grep -q CARDINAL || fail "$role carries no icon"
    done
    [ -n "$found" ] || fail "no window with the role $role"
  done
fi

# Waits up to 20 s for tobrink to end, then for the WebKit processes it started
# (noted before the end was asked for); sets status.
wait_end() {
  waited=0
  while alive; do
    waited=$((waited + 1))
    [ "$waited" -lt 100 ] || fail "tobrink did not end within 20 s $1"
    sleep 0.2
  done
  status=0
  wait "$pid" || status=$?
  pid=
  for p in $helpers; do
    waited=0
    while running "$p"; do
      waited=$((waited + 1))
      [ "$waited" -lt 50 ] || fail "process $p of tobrink outlived it by 10 s"
      sleep 0.2
    done
  done
  helpers=
}
note_helpers() { helpers=$(pgrep -P "$pid" | tr '\n' ' '); }

if [ "$mode" != --password ]; then
  note_helpers
  kill -TERM "$pid"
  wait_end "of SIGTERM"
  [ "$status" -eq 0 ] || fail "tobrink ended with status $status after SIGTERM"
  echo "gui_session: ok ($roles)"
  exit 0
fi

[ "$(field unlock 4)x$(field unlock 5)" = 420x280 ] || fail "unlock is not 420 x 280"
[ "$(field unlock 7)" -gt "$(field main 7)" ] || fail "unlock is not above main"
[ "$(field unlock 8)" -eq 0 ] || fail "unlock shows an error before any attempt"

# The bridge both ways in the real window: a wrong password goes to db_unlock, and its
# answer comes back as the page's red error line.
mkdir -p "$out/refused"
"$snap" --keys unlock w r o n g p a s s Return || fail "cannot type into unlock"
tries=0
while :; do
  "$snap" "$out/refused" unlock >"$out/refused/snap.txt" 2>&1 || true
  red=$(awk '$1 == "unlock" { print $8 }' "$out/refused/snap.txt")
  [ "${red:-0}" -gt 0 ] && break
  alive || fail "tobrink ended after a wrong password"
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || fail "no answer to the wrong password shown: $(cat "$out/refused/snap.txt")"
  sleep 0.5
done
cat "$out/refused/snap.txt"

# Quit (field, Unlock, Quit in tab order) calls db_unlock_quit: the program ends by itself.
note_helpers
"$snap" --keys unlock Tab Tab space || fail "cannot reach Quit"
wait_end "of Quit"
[ "$status" -eq 0 ] || fail "tobrink ended with status $status after Quit"
echo "gui_session: ok ($roles)"
