#!/usr/bin/env bash
# The show in wine's console, as a Windows user starts it from the shell: a console of its
# own in a tmux pane (wine's console draws on the pane), a key once the message runs; the
# show ends with its closing line and exit code 0, the console's modes and code page are
# the shell's again, and the key is still in the console's input for the shell.
#
#   console_show.sh WINE CONSOLE_SHELL BBSAD_EXE WORK
set -uo pipefail
wine=$1 shell=$2 program=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
socket="$work/tmux"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null; }
trap cleanup EXIT
# No sound drivers: with no sound server, wine's would print their complaints on the pane.
cat > "$work/run.sh" <<RUN
#!/usr/bin/env bash
export WINEDLLOVERRIDES="\${WINEDLLOVERRIDES:-};winealsa.drv,winepulse.drv="
cd "$work"
"$wine" "$shell" "$program" "$work/shell.out"
echo "wine ended with \$?" >> "$work/shell.out"
sleep 60
RUN
chmod +x "$work/run.sh"
tmux -S "$socket" new-session -d -x 80 -y 25 -s show "$work/run.sh"
# The message scrolls from a few seconds in; wine's console draws it on the pane.
for _ in $(seq 1 100); do
  sleep 0.2
  tmux -S "$socket" capture-pane -p -t show | grep -q 'member board' && break
done
sleep 1
tmux -S "$socket" send-keys -t show x
for _ in $(seq 1 100); do
  sleep 0.2
  grep -q 'wine ended' "$work/shell.out" 2>/dev/null && break
done
tmux -S "$socket" capture-pane -p -t show > "$work/pane.txt"
cat "$work/shell.out"
failed=0
grep -q 'the program ended with 0; left for the shell: \[x\]' "$work/shell.out" ||
  { echo "FAIL: the show did not end with 0 and leave the key"; failed=1; }
grep -q "the console's modes are back" "$work/shell.out" ||
  { echo "FAIL: the console's modes were not given back"; failed=1; }
tr -d '\n' < "$work/pane.txt" | grep -q 'Thanks for watching' ||
  { echo "FAIL: no closing line on the console"; failed=1; }
[ -z "$(ls "$work" | grep -i tempmod)" ] || { echo "FAIL: tempmod.mod left"; failed=1; }
exit $failed
