#!/usr/bin/env bash
# Times the picture hosts and prints their figures:
#   record_window_bench.sh RECORD WINDOW
# RECORD is the built bbsad-record, WINDOW the built bbsad-window. The recorder writes the
# whole show to MP4, cast and WAV on all cores and on two (taskset -c 0,1); the figure is
# real time against the show's own length. The window runs the show on the real clock for
# a fixed time under SDL's dummy video driver (and under Xvfb when it is installed) and is
# then ended by SIGTERM; the figure is its CPU time against the wall time.
set -euo pipefail

record=$(realpath "$1")
window=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

key_at=6
window_seconds=8

show_length() {  # the cast's last event time is the show's virtual length
  tail -n 1 "$1" | sed 's/^\[\([0-9.]*\),.*/\1/'
}

record_once() {  # label, command prefix
  local start end
  start=$(date +%s.%N)
  $2 "$record" --key-at "$key_at" -o show.mp4 -o show.cast -o show.wav
  end=$(date +%s.%N)
  local length
  length=$(show_length show.cast)
  awk -v l="$1" -v s="$start" -v e="$end" -v n="$length" \
    'BEGIN { printf "%-28s %.2f s for a %.2f s show: %.3f of real time (%.1fx faster)\n",
             l, e - s, n, (e - s) / n, n / (e - s) }'
}

echo "== bbsad-record: MP4, cast and WAV of the whole show (key at ${key_at} s)"
echo "cores on this machine: $(nproc)"
record_once "all cores" ""
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  record_once "two cores (taskset -c 0,1)" "taskset -c 0,1"
fi
echo

window_once() {  # label, command prefix
  local before after
  TIMEFORMAT='%R %U %S'
  { time $2 env SDL_AUDIODRIVER=dummy timeout --preserve-status -s TERM "$window_seconds" \
      "$window" >/dev/null 2>&1 || true; } 2> time.txt
  read -r real user sys < time.txt
  awk -v l="$1" -v r="$real" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-28s wall %.2f s, cpu %.2f s (user %.2f, sys %.2f): %.1f%% of the wall time\n",
             l, r, u + s, u, s, 100 * (u + s) / r }'
}

echo "== bbsad-window on the real clock, ended after ${window_seconds} s"
SDL_VIDEODRIVER=dummy window_once "dummy video driver" ""

# Under Xvfb, per phase: the window's CPU time against the wall over each stretch, the key
# given through the X server by xdotool.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  echo
  echo "== bbsad-window under Xvfb, per phase (the key at 8 s)"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  SDL_AUDIODRIVER=dummy "$window" >/dev/null 2>&1 &
  shown=$!
  t0=$(date +%s.%N)
  hz=$(getconf CLK_TCK)
  ticks() { awk '{ print $14 + $15 }' "/proc/$shown/stat"; }
  phase() {  # label, from (s after launch), to
    local now a b s e
    now=$(date +%s.%N)
    sleep "$(awk -v t0="$t0" -v n="$now" -v f="$2" 'BEGIN { d = t0 + f - n; print (d > 0 ? d : 0) }')"
    a=$(ticks); s=$(date +%s.%N)
    sleep "$(awk -v f="$2" -v t="$3" 'BEGIN { print t - f }')"
    b=$(ticks); e=$(date +%s.%N)
    awk -v l="$1" -v a="$a" -v b="$b" -v s="$s" -v e="$e" -v hz="$hz" \
      'BEGIN { printf "%-34s %.3f of a core\n", l, (b - a) / hz / (e - s) }'
  }
  phase "fade and strobe (0.2-4.2 s)" 0.2 4.2
  phase "message (4.5-7.5 s)" 4.5 7.5
  xdotool search --sync --name bbsad >/dev/null
  xdotool key x
  for _ in $(seq 50); do [ -e tempmod.mod ] || break; sleep 0.1; done
  if [ -e tempmod.mod ]; then
    echo "the key did not end the show" >&2
  fi
  phase "the closing prompt (11-16 s)" 11 16
  kill "$shown" "$xvfb" 2>/dev/null || true
  wait "$shown" "$xvfb" 2>/dev/null || true
fi
