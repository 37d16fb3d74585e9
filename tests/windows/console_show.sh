#!/usr/bin/env bash
# The show in wine's console, as a Windows user starts it from the shell: a console of its
# own in a tmux pane (wine's console draws on the pane), a key once the message runs. The
# show ends with its closing line and exit code 0, the console's modes and code page are
# the shell's again, and the key is still in the console's input for the shell. Ctrl-C,
# which wine's console turns into the console's Ctrl-C event, ends the show with 130, the
# modes back as well, and no tempmod.mod left.
#
#   console_show.sh WINE CONSOLE_SHELL BBSAD_EXE WORK
set -uo pipefail
wine=$1 shell=$2 program=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

show() {  # show NAME KEY: a run in $work/NAME with KEY sent once the message runs
  local name=$1 key=$2 dir="$work/$1"
  mkdir -p "$dir"
  local socket="$dir/tmux"
  # No sound drivers: with no sound server, wine's would print their complaints on the pane.
  cat > "$dir/run.sh" <<RUN
#!/usr/bin/env bash
export WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-};winealsa.drv,winepulse.drv="
cd "$dir"
"$wine" "$shell" "$program" "$dir/shell.out"
echo "wine ended with \$?" >> "$dir/shell.out"
sleep 60
RUN
  chmod +x "$dir/run.sh"
  tmux -S "$socket" new-session -d -x 80 -y 25 -s show "$dir/run.sh"
  for _ in $(seq 1 100); do
    sleep 0.2
    tmux -S "$socket" capture-pane -p -t show | grep -q 'member board' && break
  done
  sleep 1
  tmux -S "$socket" send-keys -t show "$key"
  for _ in $(seq 1 100); do
    sleep 0.2
    grep -q 'wine ended' "$dir/shell.out" 2>/dev/null && break
  done
  # tmux draws what the console wrote as it reads the pty, which on a loaded machine can
  # trail the program's end: after a key, read the pane until the closing line is there.
  local reads=1
  [ "$name" = key ] && reads=25
  for _ in $(seq 1 "$reads"); do
    tmux -S "$socket" capture-pane -p -t show > "$dir/pane.txt"
    tr -d '\n' < "$dir/pane.txt" | grep -q 'Thanks for watching' && break
    sleep 0.2
  done
  tmux -S "$socket" kill-server 2>/dev/null
  echo "$name:"; cat "$dir/shell.out"
  grep -q "the console's modes are back" "$dir/shell.out" ||
    fail "$name: the console's modes were not given back"
  [ -z "$(ls "$dir" | grep -i tempmod)" ] || fail "$name: tempmod.mod left"
}

show key x
grep -q 'the program ended with 0; left for the shell: \[x\]' "$work/key/shell.out" ||
  fail "key: the show did not end with 0 and leave the key"
tr -d '\n' < "$work/key/pane.txt" | grep -q 'Thanks for watching' ||
  fail "key: no closing line on the console"

show interrupt C-c
grep -q 'the program ended with 130;' "$work/interrupt/shell.out" ||
  fail "interrupt: Ctrl-C did not end the show with 130"
exit $failed
