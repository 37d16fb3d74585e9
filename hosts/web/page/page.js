'use strict';
// The page's side of the show: it unpacks the show's module, the program's file and the
// font, runs the show on the page's clock a refresh at a time, draws the picture the
// module makes, and passes the music's samples to the audio worklet, which plays them at
// their place on the same clock. ?autoplay starts at once; ?test drives the show from a
// test's virtual clock instead (window.bbsadTest). ?framelog keeps the frame log
// (docs/frame-log.md) of the pictures shown, its lines from bbsadPage.frameLog() or
// bbsadTest.frameLog().
(() => {
  const REFRESH_HZ = 70;
  const WIDTH = 720;
  const HEIGHT = 400;
  const SPACE_KEY = 0x3920;   // a click or a tap types the space bar
  const ENTER_KEY = 0x1C0D;
  const LEAD_US = 500000;     // music mixed ahead of the show's time
  const HIDDEN_LEAD_US = 3000000;  // a hidden tab's timers may wait a second or more
  const TICK_MS = 50;

  const root = document.getElementById('bbsad');
  const still = root.querySelector('img');
  const canvas = root.querySelector('canvas');
  const play = root.querySelector('.play');
  const sorry = root.querySelector('.sorry');
  const params = new URLSearchParams(location.search);
  const testMode = params.has('test');

  // The picture in device pixels: a VGA's 720x400 dots shown 4:3, every dot column and line
  // kept. Best, a whole number of pixels for each dot both ways with the aspect kept (3x4,
  // 6x8, ...); else the largest 4:3 whose width is a whole multiple of 720 (even columns,
  // lines 1.35 pixels or more); where not even 720x540 fits, 720x400 (1x, the aspect let go)
  // and, where that does not fit either, scrolled rather than squeezed.
  function pictureSize(w, h) {
    const crisp = Math.floor(Math.min(w / (WIDTH * 3), h / (HEIGHT * 4)));
    if (crisp >= 1) return { width: WIDTH * 3 * crisp, height: HEIGHT * 4 * crisp };
    const columns = Math.floor(Math.min(w, h * 4 / 3) / WIDTH);
    if (columns >= 1) return { width: WIDTH * columns, height: WIDTH * columns * 3 / 4 };
    return { width: WIDTH, height: HEIGHT };
  }
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(root.clientWidth * ratio);
    const h = Math.round(root.clientHeight * ratio);
    const { width, height } = pictureSize(w, h);
    root.style.overflow = width > w || height > h ? 'auto' : 'hidden';
    for (const element of [still, canvas]) {
      element.style.width = width / ratio + 'px';
      element.style.height = height / ratio + 'px';
      element.style.left = Math.max(0, Math.floor((w - width) / 2)) / ratio + 'px';
      element.style.top = Math.max(0, Math.floor((h - height) / 2)) / ratio + 'px';
    }
  }
  window.addEventListener('resize', layout);
  layout();

  const audioClass = window.AudioContext || window.webkitAudioContext;
  if (typeof WebAssembly !== 'object' || typeof DecompressionStream !== 'function' ||
      (!testMode && (!audioClass || !('audioWorklet' in audioClass.prototype)))) {
    sorry.hidden = false;
    root.style.cursor = 'default';
    return;
  }

  function base64Bytes(id) {
    const text = document.getElementById(id).textContent.trim();
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  async function gunzip(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  let wasm = null;
  let asyncifyData = 0;
  let rewinding = false;
  let started = false;
  const imports = {
    env: {
      bbsad_yield() {
        if (rewinding) {
          wasm.asyncify_stop_rewind();
          rewinding = false;
          return;
        }
        wasm.asyncify_start_unwind(asyncifyData);
      },
    },
    // The C library's file calls, which only an abort message would make.
    wasi_snapshot_preview1: {
      fd_close: () => 8, fd_seek: () => 8, fd_write: () => 8,
    },
  };

  function put(bytes) {
    const at = wasm.bbsad_input(bytes.length);
    new Uint8Array(wasm.memory.buffer, at, bytes.length).set(bytes);
  }

  const loading = (async () => {
    const [show, board, program, font] = await Promise.all(
      ['bbsad-show', 'bbsad-board', 'bbsad-program', 'bbsad-font'].map(
        (id) => gunzip(base64Bytes(id))));
    const { instance } = await WebAssembly.instantiate(show, imports);
    wasm = instance.exports;
    wasm._initialize();
    asyncifyData = wasm.bbsad_asyncify_data();
    if (board.length !== wasm.bbsad_board_bytes()) throw new Error('the board is not one');
    new Uint8Array(wasm.memory.buffer, wasm.bbsad_board(), board.length).set(board);
    put(program);
    if (!wasm.bbsad_take_program()) throw new Error('the program is too large');
    put(font);
    if (!wasm.bbsad_take_font()) throw new Error('the font is not a PSF1 8x16 font');
  })();

  // Runs the show until everything up to `refresh` has happened.
  function runTo(refresh) {
    if (wasm.bbsad_ended()) return;
    if (!started) {
      started = true;
      wasm.bbsad_run(refresh);
    } else {
      wasm.bbsad_set_refresh(refresh);
      wasm.asyncify_start_rewind(asyncifyData);
      rewinding = true;
      wasm.bbsad_run(refresh);
    }
    wasm.asyncify_stop_unwind();
  }

  const context2d = canvas.getContext('2d');
  const imageData = context2d.createImageData(WIDTH, HEIGHT);
  function draw(refresh) {
    const at = wasm.bbsad_picture(refresh);
    if (!at) return;
    imageData.data.set(new Uint8Array(wasm.memory.buffer, at, WIDTH * HEIGHT * 4));
    context2d.putImageData(imageData, 0, 0);
    canvas.style.display = 'block';
    still.style.visibility = 'hidden';
  }

  // The music as the show has mixed it: every sample, for a test, and what goes on to the
  // worklet.
  const captured = [];
  let capturedCount = 0;
  const capture = testMode || params.has('capture');
  function mixMusic(untilUs, send) {
    const count = wasm.bbsad_music_mix(untilUs);
    if (count === 0) return;
    const first = wasm.bbsad_music_first();
    const samples = new Uint8Array(wasm.memory.buffer, wasm.bbsad_music_samples(), count).slice();
    if (capture) {
      captured.push(samples);
      capturedCount += count;
    }
    if (send) send({ first, samples });
  }
  // What the worklet plays: the samples before the stop, mixed ahead or not.
  function capturedMusic() {
    const stop = wasm ? wasm.bbsad_music_stop_count() : -1;
    const all = new Uint8Array(capturedCount);
    let at = 0;
    for (const piece of captured) {
      all.set(piece, at);
      at += piece.length;
    }
    return stop >= 0 ? all.subarray(0, stop) : all;
  }
  function state() {
    return {
      ended: !!wasm.bbsad_ended(), exitCode: wasm.bbsad_exit_code(), nowUs: wasm.bbsad_now_us(),
      endUs: wasm.bbsad_end_us(), keyUs: wasm.bbsad_key_us(),
      musicStartUs: wasm.bbsad_music_start_us(), musicRate: wasm.bbsad_music_rate(),
      musicStopCount: wasm.bbsad_music_stop_count(),
    };
  }

  // The frame log: a line for each picture as it goes up, on the show's clock and the
  // page's (performance.now(), from when the visitor sees the show's time 0).
  const frameLog = params.has('framelog') ? [] : null;
  let loggedPicture = null;
  function framePicture() {
    const at = wasm.bbsad_frame_picture();
    const bytes = new Uint8Array(wasm.memory.buffer, at);
    return { text: new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0))),
      cursor: wasm.bbsad_frame_cursor() };
  }
  function logFrame(picture, showUs, wallUs) {
    if (!frameLog || picture.text === loggedPicture) return;
    loggedPicture = picture.text;
    frameLog.push(`{"frame":${frameLog.length},"show_us":${Math.round(showUs)},` +
      `"wall_us":${Math.round(wallUs)},"cursor_column":${picture.cursor >> 8},` +
      `"cursor_row":${picture.cursor & 255},${picture.text}}`);
  }
  function frameLogLines() {
    const lines = ['{"frame_log":1,"host":"page","fonts":true}', ...(frameLog || [])];
    const keyUs = wasm.bbsad_key_found_us();
    if (keyUs > 0) lines.push(`{"key":1,"show_us":${keyUs},"wall_us":${keyUs}}`);
    return lines.join('\n') + '\n';
  }

  function keyOf(event) {
    if (event.key && event.key.length === 1 && event.key.charCodeAt(0) < 128) {
      return event.key.charCodeAt(0);
    }
    return ENTER_KEY;
  }

  if (testMode) {
    window.bbsadTest = {
      ready: loading.then(() => true),
      runTo(refresh) { runTo(refresh); mixMusic(wasm.bbsad_now_us()); return state(); },
      draw(refresh) {
        draw(refresh);
        if (frameLog) logFrame(framePicture(), refresh * 1e6 / REFRESH_HZ, refresh * 1e6 / REFRESH_HZ);
      },
      frameLog: frameLogLines,
      keyAt(us) { wasm.bbsad_key_at(SPACE_KEY, us); },
      state,
      music() { mixMusic(wasm.bbsad_now_us()); return Array.from(capturedMusic()); },
    };
    return;
  }

  // The real page: a still and the play button until a gesture (or ?autoplay) starts it.
  // The show runs `aheadMs` ahead of what the visitor sees and hears: the audio output's
  // lead (how long before the speaker the worklet is asked for a sample) and a margin for
  // the page's own steps. So the music's stop is known before a sample after it is asked
  // for, and the pictures, kept in a queue until their time, stay with the sound.
  let audio = null;
  let worklet = null;
  let startMs = 0;  // when the visitor sees and hears the show's time 0
  let aheadMs = 0;
  let running = false;
  const stats = { frames: 0, dropped: 0, firstFrameMs: 0, clickMs: 0, startMs: 0, endMs: 0,
    aheadMs: 0, maps: 0, soundError: '', runningMs: 0, outputMs: 0 };
  let seenRefresh = -1;
  window.bbsadPage = {
    stats, state: () => (wasm ? state() : null), music: capturedMusic, frameLog: frameLogLines,
    // The refresh the visitor sees and the page's clock, in microseconds of the show.
    clock: () => ({ presentUs: Math.max(seenRefresh, 0) * 1e6 / REFRESH_HZ, pageUs: seenUs() }),
  };

  // One line at the top of the page, for what went wrong.
  function say(text) {
    sorry.querySelector('span').textContent = text;
    sorry.hidden = false;
  }

  function seenUs() {
    return (performance.now() - startMs) * 1000;
  }
  function computeUs() {
    return seenUs() + aheadMs * 1000;
  }
  function send(message) {
    if (worklet) worklet.port.postMessage(message);
  }

  // The audio output's clock against the page's: when the sample of context time c reaches
  // the speaker, as c * 1000 + offset. An output timestamp says so where it describes the
  // speaker now (Chromium's); where its time lies back by about the output's lead (Firefox's
  // is the last render's), the render's time plus the output latency says it instead. The
  // readings jitter (Firefox's by 5-27 ms, late and never early), so the map is their low
  // tenth over the last seconds, sent on only when that moves by more than it wanders: for
  // real drift of the two clocks, a few ms a minute. The worklet slews to it, so no sample
  // is skipped or played twice.
  const CLOCK_SAMPLES = 250;
  const CLOCK_EVERY_MS = 20;
  const CLOCK_DEAD_MS = 3;
  const offsets = [];
  let sentOffset = null;
  // The output's clock runs once its first samples reach the speaker (Chromium may take a
  // second or more to open the device): until then there is nothing to measure.
  function outputRuns() {
    if (!audio || audio.state !== 'running') return false;
    if (!audio.getOutputTimestamp) return audio.currentTime > 0;
    const stamp = audio.getOutputTimestamp();
    return stamp.performanceTime > 0 && stamp.contextTime > 0;
  }
  let sampledMs = -Infinity;
  function sampleClock(always) {
    const nowMs = performance.now();
    if (!always && nowMs - sampledMs < CLOCK_EVERY_MS) return;
    if (!outputRuns()) return;
    sampledMs = nowMs;
    const renderedMs = audio.currentTime * 1000;
    let offset = nowMs - renderedMs +
      ((audio.outputLatency || 0) + (audio.baseLatency || 0)) * 1000;
    if (audio.getOutputTimestamp) {
      const stamp = audio.getOutputTimestamp();
      const leadMs = renderedMs - stamp.contextTime * 1000;
      if (nowMs - stamp.performanceTime < leadMs / 2) {
        offset = stamp.performanceTime - stamp.contextTime * 1000;
      }
    }
    offsets.push(offset);
    if (offsets.length > CLOCK_SAMPLES) offsets.shift();
  }
  function clockOffset() {
    const sorted = offsets.slice().sort((x, y) => x - y);
    return sorted[Math.floor((sorted.length - 1) / 10)];
  }
  function sendClockMap() {
    sampleClock();
    // Before the show's time 0 is set there is nothing to map to.
    if (!offsets.length || !stats.startMs) return;
    const offset = clockOffset();
    if (sentOffset !== null && Math.abs(offset - sentOffset) < CLOCK_DEAD_MS) return;
    sentOffset = offset;
    ++stats.maps;
    // The show's time in ms at context time c is c * 1000 + showOffsetMs.
    send({ showOffsetMs: offset - startMs });
  }

  // The pictures the show has made and the visitor is still to see, one for each refresh
  // whose picture changed. Behind another tab nobody sees them: only the last is kept.
  const queue = [];
  let computedRefresh = -1;
  function compute() {
    const target = Math.floor(computeUs() * REFRESH_HZ / 1e6);
    if (target <= computedRefresh) return;
    const from = document.hidden ? target : computedRefresh + 1;
    for (let refresh = from; refresh <= target; ++refresh) {
      runTo(refresh);
      const at = wasm.bbsad_picture(refresh);
      if (!at) continue;
      if (document.hidden) queue.length = 0;
      queue.push({ refresh, pixels: new Uint8Array(wasm.memory.buffer, at, WIDTH * HEIGHT * 4)
        .slice(), picture: frameLog ? framePicture() : null });
    }
    computedRefresh = target;
  }

  let musicAnnounced = false;
  let stopAnnounced = false;
  function step() {
    if (!running) return;
    compute();
    const s = wasm;
    if (!musicAnnounced && s.bbsad_music_start_us() >= 0) {
      musicAnnounced = true;
      send({ startUs: s.bbsad_music_start_us(), rate: s.bbsad_music_rate() });
    }
    mixMusic(computeUs() + (document.hidden ? HIDDEN_LEAD_US : LEAD_US), send);
    if (!stopAnnounced && s.bbsad_music_stop_count() >= 0) {
      stopAnnounced = true;
      send({ stop: s.bbsad_music_stop_count() });
    }
    if (s.bbsad_ended() && !stats.measuredEndMs && seenUs() >= s.bbsad_end_us()) {
      stats.endMs = startMs + s.bbsad_end_us() / 1000;
      stats.measuredEndMs = performance.now();
    }
    sendClockMap();
  }
  function frame() {
    step();
    const refresh = Math.floor(seenUs() * REFRESH_HZ / 1e6);
    let picture = null;
    while (queue.length && queue[0].refresh <= refresh) picture = queue.shift();
    if (picture) {
      imageData.data.set(picture.pixels);
      context2d.putImageData(imageData, 0, 0);
      if (frameLog) {
        logFrame(picture.picture, picture.refresh * 1e6 / REFRESH_HZ,
          (performance.now() - startMs) * 1000);
      }
      canvas.style.display = 'block';
      still.style.visibility = 'hidden';
      if (!stats.firstFrameMs) stats.firstFrameMs = performance.now();
    }
    if (refresh >= 0 && refresh !== seenRefresh) {
      if (seenRefresh >= 0 && refresh - seenRefresh > Math.ceil(REFRESH_HZ / 60) &&
          !stats.measuredEndMs) {
        stats.dropped += refresh - seenRefresh - Math.ceil(REFRESH_HZ / 60);
      }
      ++stats.frames;
      seenRefresh = refresh;
    }
    requestAnimationFrame(frame);
  }

  // The worklet's script from a data: URL: a page opened from disk has an opaque origin,
  // whose blob: URLs Chromium refuses to a worklet, and a sandboxed iframe has one too; a
  // blob: URL is the second try, for a host whose policy refuses data: scripts. A sound
  // that cannot start is said on the page in one line, and the show plays on, silent.
  async function addWorklet() {
    const source = document.getElementById('bbsad-worklet').textContent;
    try {
      await audio.audioWorklet.addModule(
        'data:text/javascript;charset=utf-8,' + encodeURIComponent(source));
    } catch (first) {
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      try {
        await audio.audioWorklet.addModule(url);
      } catch {
        throw first;
      } finally {
        URL.revokeObjectURL(url);
      }
    }
  }
  async function openAudio() {
    try {
      audio = new audioClass({ latencyHint: 'interactive' });
      await addWorklet();
      stats.workletMs = performance.now();
      worklet = new AudioWorkletNode(audio, 'bbsad-sound-blaster', { outputChannelCount: [1] });
      worklet.connect(audio.destination);
      audio.addEventListener('statechange', sendClockMap);
    } catch (error) {
      if (audio) audio.close().catch(() => {});
      audio = null;
      worklet = null;
      stats.soundError = String((error && error.message) || error);
      say('The sound could not start (' + stats.soundError + '): the show plays silent.');
    }
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const AHEAD_MARGIN_MS = 30;  // a frame or two of the page's steps
  const CLOCK_WARMUP_MS = 120;
  const OUTPUT_WAIT_MS = 5000;
  const RESUME_WAIT_MS = 5000;       // after a gesture: the output may take seconds to open
  const HELD_BACK_WAIT_MS = 300;     // ?autoplay with no gesture: likely held back
  // Once the output runs, how far ahead of the speaker the worklet renders, from the
  // output timestamps of a short warm-up. An output held back (no gesture yet) or that
  // never runs is waited for only so long: its sound joins when it comes.
  async function settleAudio(byGesture) {
    if (!audio) return;
    if (audio.state !== 'running') audio.resume().catch(() => {});
    for (let waited = 0; audio.state !== 'running' &&
      waited < (byGesture ? RESUME_WAIT_MS : HELD_BACK_WAIT_MS); waited += 10) {
      await sleep(10);
    }
    stats.runningMs = performance.now();
    for (let waited = 0; audio.state === 'running' && !outputRuns() && waited < OUTPUT_WAIT_MS;
      waited += 10) {
      await sleep(10);
    }
    if (!outputRuns()) return;
    stats.outputMs = performance.now();
    for (let waited = 0; waited < CLOCK_WARMUP_MS; waited += 10) {
      sampleClock(true);
      await sleep(10);
    }
    const quantumMs = 128 / audio.sampleRate * 1000;
    const leadMs = audio.currentTime * 1000 + clockOffset() - performance.now() + quantumMs;
    aheadMs = Math.max(0, leadMs) + AHEAD_MARGIN_MS;
  }

  async function start(byGesture) {
    if (running) return;
    running = true;
    stats.clickMs = performance.now();
    // The output may take a second to open in a browser's first page: say it is coming.
    play.querySelector('span').textContent = 'Starting…';
    await Promise.all([loading.then(() => { stats.loadedMs = performance.now(); }), openAudio()]);
    await settleAudio(byGesture);
    play.hidden = true;
    stats.aheadMs = aheadMs;
    // The show's time 0 reaches the visitor `aheadMs` from now: the first sample is asked
    // of the worklet no sooner than it can be played.
    startMs = performance.now() + aheadMs;
    stats.startMs = startMs;
    sendClockMap();
    setInterval(step, TICK_MS);
    requestAnimationFrame(frame);
  }

  function gesture(event) {
    // In an iframe the page takes the keyboard at the visitor's first gesture, so that the
    // next key reaches the show rather than the page around it.
    window.focus();
    if (!running) {
      if (event.type === 'keydown') event.preventDefault();
      start(true);
      return;
    }
    // A page opened with ?autoplay may have had its sound held back until now: this
    // gesture lets it in, and is no key for the show.
    if (audio && audio.state !== 'running') {
      audio.resume();
      return;
    }
    if (wasm && started) {
      wasm.bbsad_key(event.type === 'keydown' ? keyOf(event) : SPACE_KEY);
    }
  }
  window.addEventListener('keydown', (event) => { if (!event.repeat) gesture(event); });
  root.addEventListener('pointerdown', gesture);
  // Firefox lets sound in at the end of a click, not at its start.
  const letSoundIn = () => { if (audio && audio.state !== 'running') audio.resume().catch(() => {}); };
  root.addEventListener('click', letSoundIn);
  window.addEventListener('keyup', letSoundIn);

  loading.catch((error) => say('The show could not start: ' + error.message));
  if (params.has('autoplay')) {
    start(false);
  } else {
    play.hidden = false;
  }
})();
