'use strict';
// The Sound Blaster's converter on the page: it holds each 8-bit sample the show mixed
// for its 1/rate of a second, at its place on the show's clock (as the card's DAC holds
// it), and leaves the rest of the sound silent. The browser resamples the result to the
// output's rate.
class SoundBlaster extends AudioWorkletProcessor {
  constructor() {
    super();
    this.pieces = [];  // { first, samples }, in stream order
    this.startUs = -1;
    this.rate = 11000;
    this.stop = Infinity;
    this.map = null;  // { contextTime, showUs }
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.samples) this.pieces.push(m);
      if (m.startUs !== undefined) { this.startUs = m.startUs; this.rate = m.rate; }
      if (m.stop !== undefined) this.stop = m.stop;
      if (m.map) this.map = m.map;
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
    if (!this.map || this.startUs < 0) {
      out.fill(0);
      return true;
    }
    const showUs = (currentTime - this.map.contextTime) * 1e6 + this.map.showUs;
    const usPerFrame = 1e6 / sampleRate;
    for (let i = 0; i < out.length; ++i) {
      const index = Math.floor((showUs + i * usPerFrame - this.startUs) * this.rate / 1e6);
      out[i] = index >= 0 && index < this.stop ? (this.sample(index) - 128) / 128 : 0;
    }
    return true;
  }
}
registerProcessor('bbsad-sound-blaster', SoundBlaster);
