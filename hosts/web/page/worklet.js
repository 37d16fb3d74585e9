'use strict';
// The Sound Blaster's converter on the page: it holds each 8-bit sample the show mixed
// for its 1/rate of a second, at its place on the show's clock (as the card's DAC holds
// it), and leaves the rest of the sound silent. The browser resamples the result to the
// output's rate.
const SLEW = 0.002;  // at most 0.2% faster or slower: a few cents, heard by nobody

class SoundBlaster extends AudioWorkletProcessor {
  constructor() {
    super();
    this.pieces = [];  // { first, samples }, in stream order
    this.startUs = -1;
    this.rate = 11000;
    this.stop = Infinity;
    // The show's time in ms at context time c is c * 1000 + offsetMs; offsetMs slews to
    // the page's latest map, by SLEW of the time that passes, so no sample is skipped or
    // said twice.
    this.offsetMs = null;
    this.targetMs = null;
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.samples) this.pieces.push(m);
      if (m.startUs !== undefined) { this.startUs = m.startUs; this.rate = m.rate; }
      if (m.stop !== undefined) this.stop = m.stop;
      if (m.showOffsetMs !== undefined) {
        this.targetMs = m.showOffsetMs;
        if (this.offsetMs === null) this.offsetMs = m.showOffsetMs;
      }
    };
  }
  sample(index) {
    while (this.pieces.length > 1 &&
           this.pieces[0].first + this.pieces[0].samples.length <= index) {
      this.pieces.shift();
    }
    for (const piece of this.pieces) {
      const at = index - piece.first;
      if (at >= 0 && at < piece.samples.length) return piece.samples[at];
    }
    return 128;
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.offsetMs === null || this.startUs < 0) {
      out.fill(0);
      return true;
    }
    const quantumMs = out.length * 1000 / sampleRate;
    const slewMs = Math.max(-SLEW * quantumMs, Math.min(SLEW * quantumMs,
      this.targetMs - this.offsetMs));
    const rate = 1 + slewMs / quantumMs;
    const showUs = (currentTime * 1000 + this.offsetMs) * 1000;
    this.offsetMs += slewMs;
    const usPerFrame = 1e6 / sampleRate * rate;
    for (let i = 0; i < out.length; ++i) {
      const index = Math.floor((showUs + i * usPerFrame - this.startUs) * this.rate / 1e6);
      out[i] = index >= 0 && index < this.stop ? (this.sample(index) - 128) / 128 : 0;
    }
    return true;
  }
}
registerProcessor('bbsad-sound-blaster', SoundBlaster);
