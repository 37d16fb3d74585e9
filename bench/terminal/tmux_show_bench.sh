#!/usr/bin/env bash
# Times the show drawn through tmux and prints its figures:
#   tmux_show_bench.sh BENCH BBSAD
# BENCH is terminal_show_bench, BBSAD the built program. Each run has a tmux server of its
# own, killed at the end.
set -euo pipefail

bench=$(realpath "$1")
bbsad=$(realpath "$2")
work=$(mktemp -d)
servers=()
cleanup() {
  for server in "${servers[@]}"; do
    tmux -L "$server" kill-server 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

wait_for_file() {  # path, seconds
  local deadline=$((SECONDS + $2))
  until [ -s "$1" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "timed out waiting for $1" >&2
      exit 1
    fi
    sleep 0.1
  done
}

start_pane() {  # server, columns, rows, colorterm, command
  servers+=("$1")
  env -u TMUX tmux -L "$1" -f /dev/null new-session -d -x "$2" -y "$3" -c "$work" \
    "env -u TMUX COLORTERM=$4 bash --norc --noprofile -c '$5'"
  env -u TMUX tmux -L "$1" set-option -g status off
}

echo "== on a virtual clock (bytes only; the key 2 s into the message)"
"$bench" "$bbsad" --virtual

for layout in "80 25 truecolor" "120 40 none"; do
  read -r columns rows colorterm <<<"$layout"
  server="bbsad-bench-$$-${columns}"
  rm -f "$work/report.txt"
  start_pane "$server" "$columns" "$rows" "$colorterm" "$bench $bbsad $work/report.txt"
  wait_for_file "$work/report.txt" 120
  echo "== drawn through tmux, ${columns}x${rows}, COLORTERM=$colorterm"
  cat "$work/report.txt"
  echo
done

# The real program in tmux 80x25, truecolor, its output recorded by tmux, its system calls
# that touch the terminal timestamped by strace (a seccomp filter: nothing else is slowed).
# The key goes in 8 s after launch, while the message scrolls; the shell's time is set beside
# the show's nominal length with the key at that moment, from the virtual clock.
key_at_s=8
nominal=$("$bench" "$bbsad" --nominal $((key_at_s * 1000)))
server="bbsad-bench-$$-real"
servers+=("$server")
env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env -u TMUX COLORTERM=truecolor bash --norc --noprofile"
env -u TMUX tmux -L "$server" set-option -g status off
env -u TMUX tmux -L "$server" pipe-pane -o -t 0 "cat > $work/bytes.bin"
tracer=()
if command -v strace >/dev/null; then
  tracer=(strace -f -ttt --seccomp-bpf -e trace=execve,write,exit_group -o "$work/trace.txt")
fi
env -u TMUX tmux -L "$server" send-keys -t 0 -l \
  "TIMEFORMAT='%R %U %S'; { time ${tracer[*]} $bbsad; } 2> $work/time.txt"
env -u TMUX tmux -L "$server" send-keys -t 0 Enter
sleep "$key_at_s"
# The message is light red letters on row 22; the shade screen fills that row too, so a
# non-blank row alone would let the key land in the strobe.
row22=$(env -u TMUX tmux -L "$server" capture-pane -e -p -t 0 | sed -n 22p)
if ! grep -q $'\e\\[[0-9;]*38;2;255;85;85[0-9;]*m[^\e]*[A-Za-z]' <<<"$row22"; then
  echo "the message was not scrolling ${key_at_s} s after launch" >&2
  exit 1
fi
env -u TMUX tmux -L "$server" send-keys -t 0 -l x
wait_for_file "$work/time.txt" 60
sleep 0.5
read -r real user sys <"$work/time.txt"
bytes=$(stat -c %s "$work/bytes.bin")
echo "== bbsad itself in tmux 80x25, truecolor, the key ${key_at_s} s after launch"
echo "bytes to the pane       $bytes (with the shell's echo of the command)"
awk -v r="$real" -v u="$user" -v s="$sys" -v n="$nominal" \
  'BEGIN { printf "whole show %.3f s against %.3f s nominal: ratio %.4f\n", r, n, r / n;
           printf "cpu %.3f s (user %.3f, sys %.3f): %.1f%% of the wall time\n",
           u + s, u, s, 100 * (u + s) / r }'
if [ -s "$work/trace.txt" ]; then
  # Start: launch to the show's first frame (the first write after the start-up queries).
  # End: the show's last byte to the process's end.
  awk '$3 ~ /^execve\(/ && !launch { launch = $2 }
       $3 ~ /^write\(1,/ { n++; if (n == 2) first = $2; last = $2 }
       $3 == "+++" && $4 == "exited" { gone = $2 }
       END { printf "start delay %.1f ms (launch to the first frame)\n", 1000 * (first - launch);
             printf "end delay   %.1f ms (last byte to exit)\n", 1000 * (gone - last) }' \
    "$work/trace.txt"
else
  echo "start and end delays: strace is not installed"
fi
