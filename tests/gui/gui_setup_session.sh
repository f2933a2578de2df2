#!/bin/sh
# The first-run setup window of the desktop program under Xvfb: starts the real
# tobrink on a fresh data folder, waits until main has opened the database and shown
# the setup window, walks the wizard with the keyboard and saves one screenshot of
# the setup window per step into OUT:
#
#   1-welcome.png 2-name.png 3-ai.png 4-terms.png 5-pay.png 6-tsp.png 7-done.png
#   closed.png (the whole screen after "Open Tobrink")
#
#   gui_setup_session.sh TOBRINK SNAP OUT
#
# Every save crosses the page bridge: the wizard only moves on when its command
# answered, so reaching the next step is the proof. After "Open Tobrink" the setup
# window must be gone from the screen while main stays; then SIGTERM must end the
# program with status 0.
set -eu

if [ "${1:-}" != --inner ]; then
  [ $# -ge 3 ] || { echo "usage: $0 TOBRINK SNAP OUT" >&2; exit 2; }
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/bootstrap" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" --inner "$@"
fi
shift
tobrink=$1 snap=$2 out=$3

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; }
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/config" "$work/home/.cache" "$work/run" "$work/shot" "$out"
chmod 700 "$work/run"
rm -f "$out"/*.png "$out/tobrink.log"
export TOBRINK_DATA_DIR="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
unset TOBRINK_WEBVIEW WAYLAND_DISPLAY

fail() {
  echo "gui_setup_session: $*" >&2
  echo "--- tobrink output ---" >&2
  cat "$out/tobrink.log" >&2 || true
  exit 1
}
. "$(dirname "$0")/session_common.sh"
alive() { running "$pid"; }
keys() { "$snap" --keys setup "$@" || fail "cannot type into setup: $*"; }

wait_for_display

"$tobrink" >"$out/tobrink.log" 2>&1 &
pid=$!

# main opens the database, finds no acknowledgement and asks for the setup window.
tries=0
until "$snap" "$work/shot" main setup >"$work/snap.txt" 2>&1; do
  alive || fail "tobrink ended before the setup window was drawn"
  tries=$((tries + 1))
  [ "$tries" -lt 240 ] || fail "setup window not drawn: $(cat "$work/snap.txt")"
  sleep 0.5
done
cat "$work/snap.txt"
field() { awk -v r="$1" -v f="$2" '$1 == r { print $f }' "$work/snap.txt"; }
[ "$(field setup 4)x$(field setup 5)" = 720x640 ] || fail "setup is not 720 x 640"
[ "$(field setup 7)" -gt "$(field main 7)" ] || fail "setup is not above main"

# Waits until the setup window looks different from the last kept screenshot (the
# step changed or the typing showed), lets it settle and keeps it as OUT/NAME.png.
last= kept=
shot() {
  tries=0
  while :; do
    "$snap" "$work/shot" setup >"$work/snap.txt" 2>&1 || true
    if [ -z "$kept" ] || ! cmp -s "$work/shot/setup.png" "$kept"; then break; fi
    alive || fail "tobrink ended before $1"
    tries=$((tries + 1))
    [ "$tries" -lt 80 ] || fail "the setup window did not change for $1"
    sleep 0.25
  done
  sleep 0.7
  # A loaded machine can catch the web view between two paints: blank for good is the fault.
  tries=0
  until "$snap" "$work/shot" setup >"$work/snap.txt" 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 40 ] || fail "setup went blank at $1: $(cat "$work/snap.txt")"
    sleep 0.25
  done
  cp "$work/shot/setup.png" "$out/$1.png"
  kept="$out/$1.png" last="$out/$1.png"
}
# Waits for the next step before typing into it (focus has moved to its first field).
changed() {
  tries=0
  while "$snap" "$work/shot" setup >/dev/null 2>&1 && cmp -s "$work/shot/setup.png" "$last"; do
    tries=$((tries + 1))
    [ "$tries" -lt 80 ] || fail "no next step after $1"
    sleep 0.25
  done
  sleep 0.5
  cp "$work/shot/setup.png" "$work/step.png"
  last="$work/step.png"
}

sleep 1
shot 1-welcome
keys Return
changed "Get started"
keys s a m space r i v e r a
shot 2-name
keys Return
changed "the name"
keys s k minus a n t minus g u i minus k e y
shot 3-ai
keys Return
changed "the key"
shot 4-terms
keys Return
changed "the acknowledgment"
# From the first date field: the two date fields (month, day and year each take a Tab
# in WebKitGTK), the system, then the grade; the selects take type-ahead and arrows.
keys Tab Tab Tab Tab Tab Tab Tab g s minus 1 2
keys Tab Down Down Down
keys Tab r u s
keys Tab 1 2 period 5
sleep 1
shot 5-pay
keys Return
changed "the pay step"
keys 1 5 0 0 0 0 Tab BackSpace 1 0
shot 6-tsp
keys Return
changed "the TSP step"
shot 7-done
keys Return

# The setup window is hidden, main stays.
tries=0
while :; do
  "$snap" "$work/shot" main setup >"$work/snap.txt" 2>&1 || true
  grep -qx "setup missing" "$work/snap.txt" && break
  alive || fail "tobrink ended after Open Tobrink"
  tries=$((tries + 1))
  [ "$tries" -lt 80 ] || fail "the setup window stayed after Open Tobrink: $(cat "$work/snap.txt")"
  sleep 0.25
done
cat "$work/snap.txt"
grep -q "^main " "$work/snap.txt" || fail "main went away with the setup window"
cp "$work/shot/screen.png" "$out/closed.png"

kill -TERM "$pid"
waited=0
while alive; do
  waited=$((waited + 1))
  [ "$waited" -lt 100 ] || fail "tobrink did not end within 20 s of SIGTERM"
  sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "tobrink ended with status $status after SIGTERM"
echo "gui_setup_session: ok ($(ls "$out" | grep -c '\.png$') screenshots in $out)"
