#!/usr/bin/env bash
# Leaves the built program at its message in a detached tmux pane for a long time and
# samples the process every interval: resident memory (VmRSS) and the CPU it used since
# the last sample, as a share of one core. The first interval at the message is warm-up
# (the message loop's pages come in); the flatness is judged over the samples after it. At the end a key ends the show, and the script
# prints the figures and whether RSS stayed flat (max - min within 1 % of min).
#
#   soak.sh BBSAD [MINUTES [INTERVAL_SECONDS]]      defaults: 60 minutes, 60 s
#
# Exit status: 0 when RSS stayed flat and the show ended with 0, 1 otherwise.
set -euo pipefail

bbsad=$(realpath "$1")
minutes=${2:-60}
interval=${3:-60}
work=$(mktemp -d)
server="bbsad-soak-$$"
cleanup() {
  env -u TMUX tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
ticks=$(getconf CLK_TCK)

env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env -u TMUX COLORTERM=truecolor bash --norc --noprofile"
env -u TMUX tmux -L "$server" set-option -g status off
env -u TMUX tmux -L "$server" send-keys -t 0 -l "$bbsad; echo \"exit=\$?\" > exit.txt"
env -u TMUX tmux -L "$server" send-keys -t 0 Enter

# The message has come in once row 22 holds its light red letters (the shade screen fills
# row 22 too, and the advert's own art may hold shade characters anywhere).
deadline=$((SECONDS + 60))
until env -u TMUX tmux -L "$server" capture-pane -e -p -t 0 | sed -n 22p |
  grep -q $'\e\\[[0-9;]*38;2;255;85;85[0-9;]*m[^\e]*[A-Za-z]'; do
  if [ $SECONDS -ge $deadline ]; then
    echo "the message did not come up" >&2
    exit 1
  fi
  sleep 0.5
done
shell_pid=$(env -u TMUX tmux -L "$server" display-message -p -t 0 '#{pane_pid}')
pid=$(pgrep -P "$shell_pid" -n bbsad)

cpu_ticks() {  # utime + stime of $pid
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"
}
rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
}

echo "soak: pid $pid at the message, ${minutes} min, a sample every ${interval} s"
printf '%8s %10s %8s\n' "minute" "rss_kb" "cpu_%"
printf '%8s %10s %8s\n' 0 "$(rss_kb)" "warm-up"
sleep "$interval"
rss_min=$(rss_kb)
rss_max=$rss_min
cpu_total=0
samples=0
last_ticks=$(cpu_ticks)
last_time=$(date +%s.%N)
printf '%8s %10s %8s\n' "$(awk -v i="$interval" 'BEGIN { printf "%g", i / 60 }')" "$rss_min" "-"
for ((sample = 1; sample * interval <= minutes * 60; ++sample)); do
  sleep "$interval"
  now_ticks=$(cpu_ticks)
  now_time=$(date +%s.%N)
  rss=$(rss_kb)
  cpu=$(awk -v t="$((now_ticks - last_ticks))" -v hz="$ticks" -v a="$last_time" -v b="$now_time" \
    'BEGIN { printf "%.2f", 100 * t / hz / (b - a) }')
  last_ticks=$now_ticks
  last_time=$now_time
  ((rss < rss_min)) && rss_min=$rss
  ((rss > rss_max)) && rss_max=$rss
  cpu_total=$(awk -v s="$cpu_total" -v c="$cpu" 'BEGIN { print s + c }')
  samples=$sample
  printf '%8s %10s %8s\n' "$(awk -v s="$sample" -v i="$interval" 'BEGIN { printf "%g", (s + 1) * i / 60 }')" \
    "$rss" "$cpu"
done

env -u TMUX tmux -L "$server" send-keys -t 0 -l x
deadline=$((SECONDS + 60))
until [ -s "$work/exit.txt" ]; do
  if [ $SECONDS -ge $deadline ]; then
    echo "the show did not end after the key" >&2
    exit 1
  fi
  sleep 0.2
done
exit_line=$(cat "$work/exit.txt")

spread=$(awk -v lo="$rss_min" -v hi="$rss_max" 'BEGIN { printf "%.2f", 100 * (hi - lo) / lo }')
mean_cpu=$(awk -v s="$cpu_total" -v n="$samples" 'BEGIN { printf "%.2f", n ? s / n : 0 }')
echo "soak: rss ${rss_min}-${rss_max} kB (spread ${spread} %), mean cpu ${mean_cpu} % of a core," \
  "${samples} samples; after the key: ${exit_line}"
if awk -v s="$spread" 'BEGIN { exit !(s <= 1.0) }' && [ "$exit_line" = "exit=0" ]; then
  echo "soak: RSS flat within 1 %"
  exit 0
fi
echo "soak: FAILED (RSS spread above 1 % or the show did not end with 0)"
exit 1
