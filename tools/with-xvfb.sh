#!/usr/bin/env bash
# Runs a command on a display of its own: starts Xvfb, which picks a free display number
# itself (-displayfd, so parallel runs never race for one) and reports it once it accepts
# clients; the command then runs with DISPLAY set and Xvfb goes when it ends.
# Usage: with-xvfb.sh command [args...]
set -u

dir=$(mktemp -d "${TMPDIR:-/tmp}/lf-xvfb.XXXXXX") || exit 1
mkfifo "$dir/display" || exit 1
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# 24-bit colour: the window code asks for 8 bits per channel first.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset +extension GLX +extension RANDR \
  3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!

# The read ends when Xvfb writes the number, or with nothing when it dies first.
display=
read -r -t 120 display <"$dir/display"
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

DISPLAY=":$display" "$@"
