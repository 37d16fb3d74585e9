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

# The real program, timed by the shell, its output recorded by tmux; the key goes in two
# seconds after the message appears on row 22.
server="bbsad-bench-$$-real"
servers+=("$server")
env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env -u TMUX COLORTERM=truecolor bash --norc --noprofile"
env -u TMUX tmux -L "$server" set-option -g status off
env -u TMUX tmux -L "$server" pipe-pane -o -t 0 "cat > $work/bytes.bin"
env -u TMUX tmux -L "$server" send-keys -t 0 -l \
  "TIMEFORMAT='%R %U %S'; { time $bbsad; } 2> $work/time.txt"
env -u TMUX tmux -L "$server" send-keys -t 0 Enter
deadline=$((SECONDS + 60))
until env -u TMUX tmux -L "$server" capture-pane -p -t 0 | sed -n 22p | grep -q '[^ ]'; do
  [ $SECONDS -lt $deadline ] || { echo "the message never appeared" >&2; exit 1; }
  sleep 0.05
done
sleep 2
env -u TMUX tmux -L "$server" send-keys -t 0 -l x
wait_for_file "$work/time.txt" 60
sleep 0.5
read -r real user sys <"$work/time.txt"
bytes=$(stat -c %s "$work/bytes.bin")
echo "== bbsad itself in tmux 80x25, truecolor"
echo "bytes to the pane       $bytes (with the shell's echo of the command)"
awk -v r="$real" -v u="$user" -v s="$sys" \
  'BEGIN { printf "wall %.3f s, cpu %.3f s (user %.3f, sys %.3f): %.1f%% of the wall time\n",
           r, u + s, u, s, 100 * (u + s) / r }'
