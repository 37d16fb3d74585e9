// The door's session on a virtual clock, against a socket the test reads: when frames come
// faster than the caller's refresh, a screen held back for the refresh still goes within
// the wait it came before, not a whole wait later.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "hosts/door/door_line.h"
#include "hosts/door/door_picture.h"
#include "hosts/door/door_session.h"
#include "vpc/machine/machine.h"

namespace {

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

TEST(DoorSession, AScreenHeldForTheRefreshGoesWithinItsWait) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  VirtualClock clock;
  Machine machine(clock);
  {
    DoorLine line(fds[0], fds[0], 0, clock);
    DoorPicture picture(DoorCharset::kCp437, false);
    DoorSession session(
        machine, line, picture, [] {}, [] {});
    session.Start();
    machine.memory.SetByte(Segment::kColourText, 0, 'A');
    session.BeforeWait(5);
    clock.AdvanceUs(5'000);
    ReadAll(fds[1]);
    // 5 ms after the last, the next screen waits for the refresh, 14 ms after the last;
    // the program then waits 100 ms, as between two steps of the message.
    machine.memory.SetByte(Segment::kColourText, 0, 'B');
    session.BeforeWait(100);
    EXPECT_LT(clock.NowUs(), 105'000U) << "the door slept through the program's wait";
    EXPECT_NE(ReadAll(fds[1]).find('B'), std::string::npos) << "B waited for the next look";
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
