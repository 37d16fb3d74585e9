#!/usr/bin/env bash
# The tune through waveOut, under wine: bbsad.exe in wine's console (a tmux pane) plays to a
# PulseAudio server of the test's own, whose null sink's monitor is recorded; the recording
# must hold the tune (sound, not silence) and the show must end on its key with 0.
#
#   wave_out_tune.sh WINE BBSAD_EXE WORK
set -uo pipefail
wine=$1 program=$2 work=$3
for tool in pulseaudio parec tmux; do
  command -v $tool >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
rm -rf "$work" && mkdir -p "$work/pulse"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
cat > "$work/test.pa" <<PA
load-module module-null-sink sink_name=capture rate=44100
set-default-sink capture
load-module module-native-protocol-unix
PA
pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$work/test.pa" > "$work/pulse.log" 2>&1 &
pulse_pid=$!
socket="$work/tmux"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  [ -n "${record_pid:-}" ] && kill "$record_pid" 2>/dev/null
  kill "$pulse_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 50); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done
parec -d capture.monitor --format=u8 --channels=1 --rate=11025 --raw > "$work/heard.raw" &
record_pid=$!
cat > "$work/run.sh" <<RUN
#!/usr/bin/env bash
cd "$work"
"$wine" "$program"
echo "exit=\$?" > "$work/exit.txt"
sleep 60
RUN
chmod +x "$work/run.sh"
tmux -S "$socket" new-session -d -x 80 -y 25 -s show "$work/run.sh"
# Six seconds of the show: the fade, the strobe and the message, all with the tune.
sleep 6
tmux -S "$socket" send-keys -t show x
for _ in $(seq 1 100); do [ -f "$work/exit.txt" ] && break; sleep 0.2; done
kill "$record_pid"; wait "$record_pid" 2>/dev/null; record_pid=
failed=0
grep -qx 'exit=0' "$work/exit.txt" 2>/dev/null || { echo "FAIL: the show did not end with 0"; failed=1; }
# Samples away from the 8-bit silence (128): the PC speaker's pulses or the mixed tune.
sounding=$(od -An -v -tu1 "$work/heard.raw" | tr -s ' ' '\n' | awk '$1 != "" && ($1 < 120 || $1 > 136)' | wc -l)
total=$(stat -c %s "$work/heard.raw")
echo "heard: $total samples at 11025 Hz, $sounding of them sounding"
[ "$sounding" -gt 11025 ] || { echo "FAIL: less than a second of sound came out"; failed=1; }
exit $failed
