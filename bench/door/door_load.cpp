// Many callers at once: N door sessions of the built bbsad over loopback DOOR32.SYS
// sockets, each on a node of its own, as a board with N lines runs them. It checks that
// every session completes (the closing line on its caller's screen, exit code 0), that
// each node's tempmod.mod is its own (a private directory per node, no file shared) and
// that nothing is left behind, and reports each session's peak resident memory and CPU.
//
//   door_load [--sessions N] [--key-at SECONDS] [--program PATH] [--music audio|ansi]
//
// With --music each caller is taken for a CTerm terminal that plays that tune (the show's
// own sound as audio commands, or its melody as music strings).

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/door/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One door process and the caller at the other end of its socket. The start loop fills it in, the
// polling loop records its end and the last loop judges it; a session that never ends keeps done
// false and exit_code -1, so it counts as incomplete.
struct Session {
  int node = 0;
  // The parent holds this end open until the results are read, even after the door has exited.
  int board_fd = -1;
  std::unique_ptr<loopback::Caller> caller;
  loopback::Child door;
  Clock::time_point started;
  bool key_sent = false;
  bool done = false;
  int exit_code = -1;
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kb = 0;
};

// Every node's module file seen at one moment: its directory, and the file's identity.
struct ModuleFile {
  fs::path directory;
  // stat follows links, so two paths that lead to one file show the same inode.
  ino_t inode = 0;
  uintmax_t bytes = 0;
  bool private_directory = false;
};

// Looks only at the direct children of the given directory and leaves out any without a module
// file, so a missing file shows up as a short list.
std::vector<ModuleFile> ModuleFiles(const fs::path& under) {
  std::vector<ModuleFile> files;
  for (const auto& entry : fs::directory_iterator(under)) {
    // Searching at position 0 alone makes this a prefix test; the "node1" style drop file
    // directories don't match.
    if (entry.path().filename().string().rfind("bbsad-node", 0) != 0) {
      continue;
    }
    struct stat directory {};
    struct stat file {};
    const fs::path module = entry.path() / "tempmod.mod";
    // The doors run during the scan, so an entry may be half made or already going; it is skipped,
    // not treated as an error.
    if (::stat(entry.path().c_str(), &directory) != 0 || ::stat(module.c_str(), &file) != 0) {
      continue;
    }
    // The mask keeps the nine permission bits, so 0700 passes and 0750 does not.
    files.push_back({entry.path(), file.st_ino, static_cast<uintmax_t>(file.st_size),
                     (directory.st_mode & 0777) == 0700});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  int sessions = 32;
  double key_at_s = 7.0;
  std::string program = BBSAD_PROGRAM;
  std::string music;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--sessions") {
      sessions = std::atoi(argv[i + 1]);
    } else if (arg == "--key-at") {
      key_at_s = std::atof(argv[i + 1]);
    } else if (arg == "--program") {
      program = argv[i + 1];
    } else if (arg == "--music") {
      music = argv[i + 1];
    } else {
      std::fprintf(stderr,
                   "usage: door_load [--sessions N] [--key-at SECONDS] [--program PATH] "
                   "[--music audio|ansi]\n");
      return 2;
    }
  }

  loopback::TemporaryDirectory run;
  loopback::Listener listener;
  std::vector<Session> all(static_cast<std::size_t>(sessions));
  for (int i = 0; i < sessions; ++i) {
    Session& session = all[static_cast<std::size_t>(i)];
    session.node = i + 1;
    // Connecting before accepting works in one thread because the kernel completes the connection
    // in the listen queue. Handling one pair per turn ties each accepted descriptor to its own
    // caller.
    const int caller_fd = loopback::Connect(listener.Port());
    session.board_fd = listener.Accept(10s);
    if (caller_fd < 0 || session.board_fd < 0) {
      std::fprintf(stderr, "door_load: no loopback connection for node %d\n", session.node);
      return 1;
    }
    session.caller = std::make_unique<loopback::Caller>(caller_fd, caller_fd, false);
    const fs::path node = run.Path() / ("node" + std::to_string(session.node));
    fs::create_directories(node);
    // The 5 on the second line names the descriptor that Spawn must give the child below; change
    // both together. The last line is the node number, different for each session.
    loopback::WriteFile(node / "DOOR32.SYS", "2\r\n5\r\n115200\r\nLoad Board\r\n1\r\nCaller " +
                                                 std::to_string(session.node) +
                                                 "\r\ncaller\r\n20\r\n60\r\n1\r\n" +
                                                 std::to_string(session.node) + "\r\n");
    session.started = Clock::now();
    std::vector<std::string> door_argv = {program, "--door", (node / "DOOR32.SYS").string()};
    if (!music.empty()) {
      door_argv.insert(door_argv.end(), {"--terminal", "cterm", "--music", music});
    }
    // TMPDIR is the run directory itself because ModuleFiles searches directly under it.
    session.door = loopback::Spawn(door_argv, {{session.board_fd, 5}},
                                   {"TMPDIR=" + run.Path().string()}, node);
  }

  bool isolated = false;
  bool looked = false;
  std::vector<ModuleFile> seen;
  // One deadline covers all the sessions, so a hung door cannot keep the bench waiting forever.
  const auto limit = Clock::now() + 180s;
  while (Clock::now() < limit &&
         std::any_of(all.begin(), all.end(), [](const Session& s) { return !s.done; })) {
    for (Session& session : all) {
      // A zero wait empties each socket in turn without holding up the others; left unread, a full
      // socket could stall its door and distort the timings.
      session.caller->ReadFor(0ms);
      const double age = std::chrono::duration<double>(Clock::now() - session.started).count();
      if (!session.key_sent && age >= key_at_s) {
        session.caller->Send("x");
        session.key_sent = true;
      }
      // Wait comes only once the door has stopped, so it does not block the loop, and done keeps
      // it to one call per child.
      if (!session.done && !session.door.Running()) {
        rusage usage{};
        session.exit_code = session.door.Wait(&usage);
        session.wall_s = age;
        // User and system time together: 1 s + 0 s and 600,000 + 500,000 us give 2.1 s.
        session.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        session.peak_rss_kb = usage.ru_maxrss;
        session.done = true;
      }
    }
    // Halfway to the key every session is well into its show, its module file in place.
    if (!looked &&
        std::chrono::duration<double>(Clock::now() - all.back().started).count() >= key_at_s / 2) {
      // The last session started is the youngest, so its age decides: 3.5 s with the default key
      // time. If all sessions end before that, no look is taken and isolated stays false.
      looked = true;
      seen = ModuleFiles(run.Path());
      std::set<fs::path> directories;
      std::set<ino_t> inodes;
      bool all_private = true;
      for (const ModuleFile& file : seen) {
        directories.insert(file.directory);
        inodes.insert(file.inode);
        all_private = all_private && file.private_directory && file.bytes > 0;
      }
      // Sets drop duplicates, so 32 files sharing one inode between two of them give 31 inodes and
      // fail.
      isolated = static_cast<int>(seen.size()) == sessions &&
                 static_cast<int>(directories.size()) == sessions &&
                 static_cast<int>(inodes.size()) == sessions && all_private;
    }
    ::usleep(5000);
  }

  int complete = 0;
  double cpu_share_max = 0;
  double cpu_share_sum = 0;
  long rss_max = 0;
  long rss_sum = 0;
  for (Session& session : all) {
    // Output sent just before the door's exit may still be in the socket, the closing line
    // included.
    session.caller->ReadUntilQuiet(50ms, 2s);
    const Art screen = loopback::Screen(loopback::WithoutSound(session.caller->Got().bytes));
    std::string first_row;
    // An empty screen has no row to read; first_row then stays empty.
    for (int column0 = 0; screen.rows > 0 && column0 < TextScreen::kColumns; ++column0) {
      first_row += static_cast<char>(screen.At(0, column0).character);
    }
    while (!first_row.empty() && first_row.back() == ' ') {
      first_row.pop_back();
    }
    const bool ok = session.done && session.exit_code == 0 && first_row == loopback::ClosingLine();
    if (!ok) {
      std::fprintf(stderr, "node %d: exit %d, first row [%s]\n", session.node, session.exit_code,
                   first_row.c_str());
    }
    complete += ok ? 1 : 0;
    // 0.35 s of CPU over 7 s is 0.05, printed as 5.00 %. An unfinished session has wall_s 0 and
    // adds a share of 0.
    const double share = session.wall_s > 0 ? session.cpu_s / session.wall_s : 0;
    cpu_share_max = std::max(cpu_share_max, share);
    cpu_share_sum += share;
    rss_max = std::max(rss_max, session.peak_rss_kb);
    rss_sum += session.peak_rss_kb;
    ::close(session.board_fd);
  }
  // The second scan also catches a directory left behind without its module, which ModuleFiles
  // skips.
  const bool clean =
      ModuleFiles(run.Path()).empty() &&
      std::none_of(fs::directory_iterator(run.Path()), fs::directory_iterator(),
                   [](const fs::directory_entry& entry) {
                     return entry.path().filename().string().rfind("bbsad-node", 0) == 0;
                   });
  std::printf("door sessions at once:      %d (%s%s%s)\n", sessions, program.c_str(),
              music.empty() ? "" : ", music ", music.c_str());
  std::printf("complete:                   %d of %d\n", complete, sessions);
  std::printf("own tempmod.mod each:       %s (%zu files in %d private directories seen)\n",
              isolated ? "yes" : "NO", seen.size(), isolated ? sessions : -1);
  std::printf("left behind:                %s\n", clean ? "nothing" : "SOMETHING");
  // Linux gives ru_maxrss in kilobytes, so 20,480 prints as 20.0 MB.
  std::printf("peak RSS per session:       %.1f MB at most, %.1f MB on average\n", rss_max / 1024.0,
              static_cast<double>(rss_sum) / sessions / 1024.0);
  // The show length printed is the first session's alone.
  std::printf(
      "CPU per session:            %.2f %% of a core at most, %.2f %% on average "
      "(over each show, %.1f s)\n",
      cpu_share_max * 100, cpu_share_sum / sessions * 100, all.front().wall_s);
  // CPU and memory figures are only reported; they do not affect the exit code.
  return complete == sessions && isolated && clean ? 0 : 1;
}
