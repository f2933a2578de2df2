# Shared by the desktop-window scripts; sourced after they define fail() and set $snap.

running() {
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# The X server must take clients before the program starts, or it falls back to the
# browser host; on a loaded machine the first connections can fail. The probe's status
# 2 means the display did not open (1 only that it has no such window). The server
# runs with -noreset: otherwise the probe leaving, as the last client, resets it, and a
# connection during the reset is refused.
wait_for_display() {
  tries=0
  while :; do
    status=0
    "$snap" --keys display-probe 2>/dev/null || status=$?
    [ "$status" -ne 2 ] && return 0
    tries=$((tries + 1))
    [ "$tries" -lt 60 ] || fail "the X display $DISPLAY does not take clients"
    sleep 0.5
  done
}
