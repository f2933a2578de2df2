#!/usr/bin/env bash
# Runs a group of the C++ tests in one process (the sanitizer build's ctest entries: a
# sanitized process takes over a second to start). Prints what the test program prints,
# then names each failed test. A sanitizer report stops the process: the test that was
# running is named and the rest of the group runs in a new process. A failure after
# the last test (a leak report at exit) is narrowed down by running each test alone.
#
#   run_group.sh <test program> <Suite.Test>:<Suite.Test>:...
set -uo pipefail
program="$1"
IFS=: read -r -a pending <<< "$2"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

failed=()
note=""
while ((${#pending[@]})); do
  filter="$(IFS=:; echo "${pending[*]}")"
  "$program" --gtest_filter="$filter" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  ((status == 0)) && break

  declare -A finished=()
  while read -r name; do finished[$name]=1; done < <(
    sed -n -E 's/^\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+\.[^ ,]+)( |,|$).*/\2/p' "$log")
  while read -r name; do failed+=("$name"); done < <(
    sed -n -E 's/^\[  FAILED  \] ([^ ,]+\.[^ ,]+)( \(|,).*/\1/p' "$log" | sort -u)

  if grep -q '^\[==========\] .* ran\.' "$log"; then
    if ((${#failed[@]} == 0)); then
      # Every test passed, so the report came at exit: find the test that causes it.
      for name in "${pending[@]}"; do
        if ! "$program" --gtest_filter="$name" > "$log" 2>&1; then
          cat "$log"
          failed+=("$name (fails at exit)")
        fi
      done
      ((${#failed[@]})) || note="the process failed at exit (status $status) only with these tests together"
    fi
    break
  fi

  running="$(sed -n -E 's/^\[ RUN      \] ([^ ]+)$/\1/p' "$log" | tail -1)"
  if [ -z "$running" ] || [ -n "${finished[$running]:-}" ]; then
    note="the process stopped (status $status) outside a test"
    break
  fi
  failed+=("$running (the process stopped in it, status $status)")
  rest=()
  for name in "${pending[@]}"; do
    [ -n "${finished[$name]:-}" ] || [ "$name" = "$running" ] || rest+=("$name")
  done
  pending=("${rest[@]}")
  unset finished
done

if ((${#failed[@]})) || [ -n "$note" ]; then
  echo
  echo "run_group: FAILED in this group:"
  for name in "${failed[@]}"; do echo "  $name"; done
  [ -z "$note" ] || echo "  ($note)"
  exit 1
fi
