// The whole show on a virtual PC on the virtual clock, written as a frame log (the format
// of docs/frame-log.md, host "vpc") with its sound capture, by the same program built for
// Linux and for Windows so that the two can be laid side by side.
//
//   show_log PROGRAM_FILE DIRECTORY KEY_MS LOG WAV
//
// PROGRAM_FILE is a made advert: the show copies its module from that file's end into
// DIRECTORY's tempmod.mod. KEY_MS is when the key (Return) is typed. The exit code is the
// show's.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: show_log PROGRAM_FILE DIRECTORY KEY_MS LOG WAV\n", stderr);
    return 2;
  }
  MachineConfig config;
  config.program_path = argv[1];
  config.current_directory = argv[2];
  VirtualClock clock;
  Machine machine(clock, config);
  machine.player.SetCapture(std::filesystem::path(argv[5]));
  FrameLog log(argv[4], "vpc");
  FrameLogHooks hooks(machine.display, clock, machine.keyboard, log,
                      std::strtoull(argv[3], nullptr, 10) * 1000);
  const ScopedHostHooks presenting(machine.host_hooks, hooks);
  return machine.Run(&ProgramMain);
}
