#include "hosts/terminal/terminal_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Changes are undone newest first, each once; one made again keeps its place and its
// newest undo; one undone another way is not undone again.
TEST(TerminalUndo, UndoesNewestFirstEachOnce) {
  TerminalUndo undo;
  std::vector<std::string> done;
  undo.Record("palette", "P");
  undo.Record("modes", "", [&] { done.push_back("modes"); });
  undo.Record("alt-screen", "A");
  undo.Record("cursor", "c");
  undo.Record("palette", "P2");  // made again: same place, the newer undo
  undo.Forget("cursor");         // shown again by the show itself
  EXPECT_TRUE(undo.Holds("alt-screen"));
  EXPECT_FALSE(undo.Holds("cursor"));
  EXPECT_EQ(undo.Bytes(), "AP2") << "what a crash writes";

  std::string written;
  undo.Run([&](std::string_view bytes) {
    written += bytes;
    done.push_back(std::string(bytes));
  });
  EXPECT_EQ(written, "AP2");
  EXPECT_EQ(done, (std::vector<std::string>{"A", "modes", "P2"}));
  EXPECT_TRUE(undo.Empty());
  undo.Run([&](std::string_view) { ADD_FAILURE() << "undone twice"; });
}

}  // namespace
