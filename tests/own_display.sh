#!/usr/bin/env bash
# Runs a test program of window tests that send real keys and clicks under
# an X server of its own, so that it can run beside every other test: no
# window another test opens can take its keys. Listing the tests needs no
# server. Without Xvfb the program runs on the display it was given, where
# its tests take turns (they lock the display).
#   own_display.sh PROGRAM [ARGUMENTS...]
set -u
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
command -v Xvfb >/dev/null || exec "$@"
ready=$(mktemp "${TMPDIR:-/tmp}/skarvo-own-display-XXXXXX") || exec "$@"
server=
# The tests lock the display they run on (tests/support/game_child); while
# the server still holds its number no other program can be on it, so its
# lock file goes first.
cleanup() {
  [ -n "$server" ] && rm -f "/tmp/skarvo-window-tests-$DISPLAY.lock"
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$ready"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
# Numbers well above those people pick by hand. A server whose number is
# taken ends at once; the one that gets it writes the number once it takes
# connections.
for n in $(seq 300 399); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  : > "$ready"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 1 100); do
    [ -s "$ready" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$ready" ] && kill -0 "$server" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
done
[ -n "$server" ] || echo "own_display.sh: no X server of its own could be started; using DISPLAY=${DISPLAY:-}" >&2
"$@"
status=$?
exit "$status"
