#!/bin/sh
# Runs the desktop-window tests on an Xvfb screen with a window manager (openbox), as a
# user's desktop has one: frames, minimising, maximising and the work area come from it.
#
#   desktop_session.sh TESTS WxH SCALE FILTER
set -eu

if [ "${1:-}" != --inner ]; then
  [ $# -eq 4 ] || { echo "usage: $0 TESTS WxH SCALE FILTER" >&2; exit 2; }
  for tool in xvfb-run openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/bootstrap" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 ${2}x24 -noreset" "$0" --inner "$@"
fi
shift
tests=$1 scale=$3 filter=$4

work=$(mktemp -d)
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_CONFIG_HOME"

# The display takes clients, then the window manager says it manages the screen.
tries=0
until xprop -root >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || { echo "the X display $DISPLAY does not take clients" >&2; exit 1; }
  sleep 0.5
done
openbox >"$work/openbox.log" 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  kill -0 "$wm" 2>/dev/null || { cat "$work/openbox.log" >&2; echo "openbox ended" >&2; exit 1; }
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || { echo "openbox did not take the screen" >&2; exit 1; }
  sleep 0.5
done

# Under the sanitizers: what the window libraries keep until exit is theirs, not a leak of ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../sanitizer" && pwd)/lsan_gtk.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
GDK_BACKEND=x11 GDK_SCALE=$scale NO_AT_BRIDGE=1 "$tests" --gtest_filter="$filter"
