// What the page's visitor hears: a display and a sound server of the test's own (Xvfb and
// a PulseAudio server whose default sink is a null sink), the sink's output recorded with
// parec, and that recording set against the recorder's capture of the same show.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const OUTPUT_HZ = 48000;

function waitFor(check, what, ms = 10000) {
  const until = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const look = () => {
      if (check()) return resolve();
      if (Date.now() > until) return reject(new Error(`${what} did not start`));
      setTimeout(look, 50);
    };
    look();
  });
}

// A display of the displays given to these tests (BBSAD_TEST_DISPLAYS, "41-49"), the first
// that is free. Xvfb says on a pipe of its own when it serves it, so a display that another
// test's server took first is never mistaken for this one.
export async function startDisplay(t) {
  const [from, to] = (process.env.BBSAD_TEST_DISPLAYS || '41-49').split('-').map(Number);
  for (let n = from; n <= (to || from); ++n) {
    if (fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '3840x2160x24', '-nolisten', 'tcp',
      '-displayfd', '3'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    const served = await new Promise((resolve) => {
      let said = '';
      const timer = setTimeout(() => resolve(false), 10000);
      xvfb.stdio[3].on('data', (chunk) => {
        said += chunk;
        if (said.includes('\n')) {
          clearTimeout(timer);
          resolve(true);
        }
      });
      xvfb.on('exit', () => {
        clearTimeout(timer);
        resolve(false);
      });
    });
    if (!served) {
      xvfb.kill();
      continue;  // taken by another test first
    }
    t.after(() => xvfb.kill());
    return `:${n}`;
  }
  throw new Error('no free display');
}

// A PulseAudio server of this test's own, in its own runtime folder, whose default sink is
// a null sink at OUTPUT_HZ. Returns the environment a browser needs to play into it.
export async function startSound(t, dir) {
  const runtime = fs.mkdtempSync(path.join(dir, 'pulse-'));
  const script = path.join(runtime, 'server.pa');
  fs.writeFileSync(script, [
    `load-module module-null-sink sink_name=bbsad rate=${OUTPUT_HZ} channels=2`,
    'set-default-sink bbsad',
    'load-module module-native-protocol-unix auth-anonymous=1',
    '',
  ].join('\n'));
  const env = { ...process.env, PULSE_RUNTIME_PATH: runtime, HOME: runtime,
    XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${path.join(runtime, 'native')}` };
  const server = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n', '-F', script],
    { env, stdio: 'ignore' });
  t.after(() => server.kill());
  await waitFor(() => fs.existsSync(path.join(runtime, 'native')), 'PulseAudio');
  return { env, PULSE_SERVER: env.PULSE_SERVER, PULSE_RUNTIME_PATH: runtime };
}

// Records the sink's output, mono 16-bit at OUTPUT_HZ. stop() gives the samples and the
// wall-clock time (ms since the epoch) of the first one, from the earliest that each
// chunk's arrival allows.
export function record(sound) {
  const parec = spawn('parec', ['--device=bbsad.monitor', '--format=s16le', '--channels=1',
    `--rate=${OUTPUT_HZ}`, '--latency-msec=5', '--raw'], { env: sound.env,
    stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  let bytes = 0;
  let firstMs = Infinity;
  parec.stdout.on('data', (chunk) => {
    const nowMs = performance.timeOrigin + performance.now();
    chunks.push(chunk);
    bytes += chunk.length;
    firstMs = Math.min(firstMs, nowMs - (bytes / 2) * 1000 / OUTPUT_HZ);
  });
  return {
    stop() {
      parec.kill();
      const all = Buffer.concat(chunks);
      const samples = new Float32Array(all.length >> 1);
      for (let i = 0; i < samples.length; ++i) samples[i] = all.readInt16LE(2 * i) / 32768;
      return { samples, firstMs };
    },
  };
}

// The capture as the page's worklet plays it at OUTPUT_HZ: each 8-bit sample held for its
// 1/rate of a second from the music's start, silence around it; index 0 is show time 0.
export function heldCapture(capture, { musicStartUs, musicRate }, lengthUs) {
  const out = new Float32Array(Math.ceil(lengthUs * OUTPUT_HZ / 1e6));
  for (let j = 0; j < out.length; ++j) {
    const index = Math.floor((j * 1e6 / OUTPUT_HZ - musicStartUs) * musicRate / 1e6);
    out[j] = index >= 0 && index < capture.length ? (capture[index] - 128) / 128 : 0;
  }
  return out;
}

function correlation(a, b, aFrom, bFrom, count) {
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < count; ++i) {
    const x = a[aFrom + i] || 0;
    const y = b[bFrom + i] || 0;
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0;
}

// The lag (in recording samples) within `around` ± `span` at which `heard` from `at` best
// matches `expected` from `from`, over `count` samples, by correlation.
function bestLag(heard, expected, from, count, around, span, step = 1) {
  let best = { lag: around, value: -Infinity };
  for (let lag = around - span; lag <= around + span; lag += step) {
    const value = correlation(heard, expected, from + lag, from, count);
    if (value > best.value) best = { lag, value };
  }
  return best;
}

const WINDOW_MS = 50;
const JUMP_MS = 0.3;   // more than the worklet's slew moves its clock in a window
const SEARCH_MS = 5;

// Sets the recording against the expected sound of the show, whose time 0 was `showStartMs`
// on the wall clock. Finds where the music starts in the recording (searched ±`searchMs`
// around where the clocks put it), then follows it window by window (50 ms): each window's
// best lag near the last one's. A window whose lag jumps is a skip or a repeat; one that
// is silent where the capture sounds, a silence. `correlation` is over all windows at their
// own lags (the clocks may drift apart by a slow, unheard slew), `fixedCorrelation` at the
// first lag; `lateMs` the most the sound is off where the page's clock puts it.
export function compare(recording, expected, showStartMs, { musicStartUs, musicEndUs },
  searchMs = 150) {
  const { samples } = recording;
  const perMs = OUTPUT_HZ / 1000;
  const nominal = Math.round((showStartMs - recording.firstMs) * perMs);
  const from = Math.ceil(musicStartUs * OUTPUT_HZ / 1e6);
  const to = Math.min(expected.length, Math.floor(musicEndUs * OUTPUT_HZ / 1e6));
  // Coarsely over the first seconds, then finely over the first windows: the page's clock
  // may slew in its first second, so the start is where the following begins.
  const probe = Math.min(to - from, 2 * OUTPUT_HZ);
  let found = bestLag(samples, expected, from, probe, nominal, searchMs * perMs, 24);
  found = bestLag(samples, expected, from, Math.min(probe, 0.2 * OUTPUT_HZ), found.lag,
    SEARCH_MS * perMs);
  const window = WINDOW_MS * perMs;
  const faults = { moved: [], silent: [] };
  let lag = found.lag;
  let lateMs = 0;
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let at = from; at + window <= to; at += window) {
    let sounding = 0;
    for (let i = 0; i < window; ++i) sounding += expected[at + i] ** 2;
    const ms = Math.round(at / perMs);
    if (sounding / window > 1e-4) {
      let heardEnergy = 0;
      for (let i = 0; i < window; ++i) heardEnergy += (samples[at + lag + i] || 0) ** 2;
      if (heardEnergy < sounding * 0.01) {
        faults.silent.push(ms);
      } else {
        const local = bestLag(samples, expected, at, window, lag, SEARCH_MS * perMs);
        if (local.value > 0.5) {
          if (Math.abs(local.lag - lag) > JUMP_MS * perMs) {
            faults.moved.push({ ms, byMs: (local.lag - lag) / perMs });
          }
          lag = local.lag;
        }
      }
    }
    for (let i = 0; i < window; ++i) {
      const x = samples[at + lag + i] || 0;
      ab += x * expected[at + i];
      aa += x * x;
      bb += expected[at + i] ** 2;
    }
    if (Math.abs(lag - nominal) > Math.abs(lateMs * perMs)) lateMs = (lag - nominal) / perMs;
  }
  // Sound after the music stopped, in the second past the end.
  let after = 0;
  for (let i = to; i < Math.min(to + OUTPUT_HZ, samples.length - lag); ++i) {
    if (Math.abs(samples[i + lag]) > 1 / 64) after = (i - to) / perMs;
  }
  return { lateMs, startLateMs: (found.lag - nominal) / perMs,
    correlation: aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0,
    fixedCorrelation: correlation(samples, expected, from + found.lag, from, to - from),
    faults, soundAfterStopMs: after };
}
