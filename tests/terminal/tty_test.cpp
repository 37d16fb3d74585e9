// The real terminal's owner on a pseudo-terminal of the test's own: who may take it, what
// it puts back, what it leaves unread, and what it does when the terminal goes.

#include "hosts/terminal/tty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

void MarkUsr1(int) {}

struct PseudoTerminal {
  PseudoTerminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PseudoTerminal() {
    if (master >= 0) {
      ::close(master);
    }
    ::close(slave);
  }
  int Waiting() const {
    int count = -1;
    ::ioctl(slave, FIONREAD, &count);
    return count;
  }
  int master = -1;
  int slave = -1;
};

TEST(Tty, OneOwnerAtATimeAndTheEarlierHandlersAndModesComeBack) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  struct sigaction mine {};
  mine.sa_handler = MarkUsr1;
  sigemptyset(&mine.sa_mask);
  struct sigaction usr1_saved {};
  struct sigaction hup_saved {};
  ASSERT_EQ(::sigaction(SIGUSR1, &mine, &usr1_saved), 0);
  ::signal(SIGHUP, SIG_IGN);
  ::sigaction(SIGHUP, nullptr, &hup_saved);
  auto handler = [](int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };

  Tty first(pty.slave, pty.slave);
  Tty second(pty.slave, pty.slave);
  ASSERT_TRUE(first.Begin());
  EXPECT_FALSE(second.Begin()) << "the first owns the terminal";
  EXPECT_FALSE(first.Begin()) << "and takes it only once";
  EXPECT_NE(handler(SIGUSR1), MarkUsr1);
  EXPECT_EQ(handler(SIGHUP), SIG_IGN) << "ignored as the process was started";
  termios raw{};
  ::tcgetattr(pty.slave, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0U);

  first.End();
  EXPECT_EQ(handler(SIGUSR1), MarkUsr1);
  termios after{};
  ::tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ASSERT_TRUE(second.Begin()) << "free again";
  second.End();
  EXPECT_EQ(handler(SIGUSR1), MarkUsr1);
  ::sigaction(SIGUSR1, &usr1_saved, nullptr);
  ::sigaction(SIGHUP, &hup_saved, nullptr);
  ::signal(SIGHUP, SIG_DFL);
}

// Keys typed ahead of the show are the user's: nothing is asked and nothing read.
TEST(Tty, KeysWaitingAtStartUpAreNeitherReadNorAskedPast) {
  PseudoTerminal pty;
  ASSERT_EQ(::write(pty.master, "cd sub\r", 7), 7);
  ASSERT_EQ(::tcdrain(pty.master), 0);
  while (pty.Waiting() < 7) {
    ::usleep(1000);
  }
  Tty tty(pty.slave, pty.slave);
  ASSERT_TRUE(tty.Begin());
  const TerminalReplies replies = tty.Query(std::chrono::milliseconds(50));
  EXPECT_FALSE(replies.cursor_row);
  EXPECT_FALSE(replies.device_attributes);
  EXPECT_EQ(pty.Waiting(), 7);
  EXPECT_TRUE(tty.InputPending());
  EXPECT_EQ(pty.Waiting(), 7) << "looked at, not read";
  ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
  char sent[64];
  const ssize_t n = ::read(pty.master, sent, sizeof sent);
  EXPECT_EQ(std::string(sent, n > 0 ? static_cast<size_t>(n) : 0).find('\x1b'), std::string::npos)
      << "no query went out, only the echo";
  tty.End();
}

// In a child, which the hang-up ends: the terminal's window is closed under the show.
TEST(Tty, ATerminalThatHasGoneEndsTheShowAsAHangUp) {
  PseudoTerminal pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Tty tty(pty.slave, pty.slave);
    if (!tty.Begin()) {
      ::_exit(10);
    }
    ::close(pty.master);
    for (int tries = 0; tries < 2000 && tty.TakeEvents().terminate == 0; ++tries) {
      if (tty.InputPending()) {
        ::_exit(11);
      }
      ::usleep(1000);
    }
    tty.End();  // ends by SIGHUP
    ::_exit(12);
  }
  ::close(pty.master);  // the last holder of the terminal's other side
  pty.master = -1;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

}  // namespace
