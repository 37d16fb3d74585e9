/*
 * Plays 8-bit mono sound through waveOut without callbacks. Write copies the caller's samples into
 * a block, queues it on the device and returns without waiting for it to play. Finished blocks are
 * noticed only by polling, at the next Write or in Close, so played memory stays held until then.
 */
#include "hosts/audio/wave_out_audio_output.h"

#include <windows.h>

#include <mmsystem.h>

#include <deque>
#include <vector>

namespace {

// A block the device holds until it has played it.
struct Block {
  std::vector<uint8_t> samples;
  WAVEHDR header{};
};

}  // namespace

struct WaveOutAudioOutput::Device {
  HWAVEOUT handle = nullptr;
  std::deque<Block> queued;  // oldest first; a deque keeps each header where it is

  // Gives back the blocks the device has played.
  void Reclaim() {
    // Stops at the first block still playing, since blocks finish in the order they were written.
    while (!queued.empty() && (queued.front().header.dwFlags & WHDR_DONE) != 0) {
      waveOutUnprepareHeader(handle, &queued.front().header, sizeof(WAVEHDR));
      queued.pop_front();
    }
  }
};

WaveOutAudioOutput::WaveOutAudioOutput() : device_(std::make_unique<Device>()) {}

WaveOutAudioOutput::~WaveOutAudioOutput() {
  Close();
}

bool WaveOutAudioOutput::Open(uint32_t rate_hz) {
  Close();
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = rate_hz;
  format.wBitsPerSample = 8;
  // Channels times bits over 8: 1 * 8 / 8 = 1 byte a frame, so bytes per second equal the rate.
  format.nBlockAlign = 1;
  format.nAvgBytesPerSec = rate_hz;
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    return false;
  }
  device_->handle = handle;
  return true;
}

void WaveOutAudioOutput::Write(const uint8_t* samples, std::size_t count) {
  if (device_->handle == nullptr || count == 0) {
    return;
  }
  device_->Reclaim();
  // Built in place in the queue, because the device keeps the header's address and reads the
  // samples through it until done.
  Block& block = device_->queued.emplace_back();
  block.samples.assign(samples, samples + count);
  block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
  block.header.dwBufferLength = static_cast<DWORD>(count);
  if (waveOutPrepareHeader(device_->handle, &block.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    device_->queued.pop_back();
    return;
  }
  if (waveOutWrite(device_->handle, &block.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    // The header was already prepared, so it is unprepared before its memory goes.
    waveOutUnprepareHeader(device_->handle, &block.header, sizeof(WAVEHDR));
    device_->queued.pop_back();
  }
}

void WaveOutAudioOutput::Close() {
  if (device_->handle == nullptr) {
    return;
  }
  // Must come first: waveOutClose fails while blocks are still queued.
  waveOutReset(device_->handle);  // every queued block comes back done
  device_->Reclaim();
  device_->queued.clear();
  waveOutClose(device_->handle);
  device_->handle = nullptr;
}
