#!/usr/bin/env bash
# Runs a command under a private X server of its own: Xvfb picks a free
# display, so that tests running at once never share one. No Xvfb is a
# failure: the install step installs it.
# usage: xvfb.sh COMMAND [ARGS...]
set -u
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 5>"$work/display" 2>"$work/xvfb.log" &
server=$!
stop() {
  kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
# No accessibility bus here: GTK's bridge to it keeps allocations for the
# life of the process, which the sanitizer build would report as leaks.
export NO_AT_BRIDGE=1
# GTK's settings, recent files and caches in a folder of the run's own: the
# user's (the file chooser reads every recently used file, a list that only
# grows) neither slow a test nor take its traces.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-toolkit.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$@"
