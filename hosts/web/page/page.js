'use strict';
// The page's side of the show: it unpacks the show's module, the program's file and the
// font, runs the show on the page's clock a refresh at a time, draws the picture the
// module makes, and passes the music's samples to the audio worklet, which plays them at
// their place on the same clock. ?autoplay starts at once; ?test drives the show from a
// test's virtual clock instead (window.bbsadTest).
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

  // The picture is 4:3 with its 400 lines a whole multiple where there is room, letterboxed
  // otherwise; the canvas keeps its 720x400 dots and the browser scales them sharp.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const w = root.clientWidth * ratio;
    const h = root.clientHeight * ratio;
    const multiple = Math.floor(Math.min(h / HEIGHT, w / (HEIGHT * 4 / 3)));
    let height = multiple >= 1 ? multiple * HEIGHT : Math.min(h, w * 3 / 4);
    const width = Math.round(height * 4 / 3);
    for (const element of [still, canvas]) {
      element.style.width = width / ratio + 'px';
      element.style.height = height / ratio + 'px';
      element.style.left = (w - width) / 2 / ratio + 'px';
      element.style.top = (h - height) / 2 / ratio + 'px';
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
      draw(refresh) { draw(refresh); },
      keyAt(us) { wasm.bbsad_key_at(SPACE_KEY, us); },
      state,
      music() { mixMusic(wasm.bbsad_now_us()); return Array.from(capturedMusic()); },
    };
    return;
  }

  // The real page: a still and the play button until a gesture (or ?autoplay) starts it.
  let audio = null;
  let worklet = null;
  let startMs = 0;
  let running = false;
  let lastRefresh = -1;
  const stats = { frames: 0, dropped: 0, firstFrameMs: 0, clickMs: 0, startMs: 0, endMs: 0 };
  let presentRefresh = 0;
  window.bbsadPage = {
    stats, state: () => (wasm ? state() : null), music: capturedMusic,
    // The show's time the page has run it to, and the page's clock, both in microseconds.
    clock: () => ({ presentUs: presentRefresh * 1e6 / REFRESH_HZ, pageUs: showUs() }),
  };

  function showUs() {
    return (performance.now() - startMs) * 1000;
  }
  function refreshNow() {
    return Math.floor(showUs() * REFRESH_HZ / 1e6);
  }
  function send(message) {
    if (worklet) worklet.port.postMessage(message);
  }
  // Where the audio clock stands against the show's: the worklet places each sample by it.
  let lastMap = null;
  function sendClockMap() {
    if (!audio || audio.state !== 'running') return;
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    const contextTime = stamp && stamp.contextTime ? stamp.contextTime : audio.currentTime;
    const perfMs = stamp && stamp.performanceTime ? stamp.performanceTime : performance.now();
    const map = { contextTime, showUs: (perfMs - startMs) * 1000 };
    if (lastMap) {
      const expected = lastMap.showUs + (contextTime - lastMap.contextTime) * 1e6;
      if (Math.abs(expected - map.showUs) < 2000) return;
    }
    lastMap = map;
    send({ map });
  }

  let musicAnnounced = false;
  let stopAnnounced = false;
  function step() {
    if (!running) return;
    const refresh = refreshNow();
    runTo(refresh);
    presentRefresh = refresh;
    const s = wasm;
    if (!musicAnnounced && s.bbsad_music_start_us() >= 0) {
      musicAnnounced = true;
      send({ startUs: s.bbsad_music_start_us(), rate: s.bbsad_music_rate() });
    }
    mixMusic(showUs() + (document.hidden ? HIDDEN_LEAD_US : LEAD_US), send);
    if (!stopAnnounced && s.bbsad_music_stop_count() >= 0) {
      stopAnnounced = true;
      send({ stop: s.bbsad_music_stop_count() });
    }
    if (s.bbsad_ended() && !stats.endMs) {
      stats.endMs = startMs + s.bbsad_end_us() / 1000;
      stats.measuredEndMs = performance.now();
    }
    sendClockMap();
    return refresh;
  }
  function frame() {
    const refresh = step();
    if (refresh !== undefined && refresh !== lastRefresh) {
      if (lastRefresh >= 0 && refresh - lastRefresh > Math.ceil(REFRESH_HZ / 60) && !stats.endMs) {
        stats.dropped += refresh - lastRefresh - Math.ceil(REFRESH_HZ / 60);
      }
      draw(refresh);
      ++stats.frames;
      if (!stats.firstFrameMs) stats.firstFrameMs = performance.now();
      lastRefresh = refresh;
    }
    requestAnimationFrame(frame);
  }

  async function openAudio() {
    try {
      audio = new audioClass({ latencyHint: 'interactive' });
      const source = document.getElementById('bbsad-worklet').textContent;
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      await audio.audioWorklet.addModule(url);
      URL.revokeObjectURL(url);
      worklet = new AudioWorkletNode(audio, 'bbsad-sound-blaster', { outputChannelCount: [1] });
      worklet.connect(audio.destination);
      audio.addEventListener('statechange', sendClockMap);
    } catch (error) {
      audio = null;
      worklet = null;
    }
  }

  async function start() {
    if (running) return;
    running = true;
    stats.clickMs = performance.now();
    play.hidden = true;
    await Promise.all([loading, openAudio()]);
    if (audio && audio.state !== 'running') audio.resume();
    startMs = performance.now();
    stats.startMs = startMs;
    setInterval(step, TICK_MS);
    requestAnimationFrame(frame);
  }

  function gesture(event) {
    if (!running) {
      event.preventDefault();
      start();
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

  loading.catch((error) => {
    sorry.querySelector('span').textContent = 'The show could not start: ' + error.message;
    sorry.hidden = false;
  });
  if (params.has('autoplay')) {
    start();
  } else {
    play.hidden = false;
  }
})();
