// The program as built: the module at the end of the executable, found where the program
// looks for it, and none of the stored texts in plain form anywhere in the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "screen/unscramble.h"
#include "show/board_block.h"
#include "show/embedded_module.h"
#include "show/stored_texts.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::ModuleBytes;
using program_test::ReadBytes;
using program_test::RunPiece;

std::vector<std::string> PlainTexts() {
  std::vector<std::string> texts;
  for (const ShortString* stored :
       {&kSoundVariableName, &kMessageFirstHalf, &kMessageSecondHalf, &kClosingLine}) {
    const ShortString plain = Unscramble(*stored);
    texts.emplace_back(reinterpret_cast<const char*>(plain.Data()), plain.Length());
  }
  return texts;
}

void ExpectNoPlainText(const std::vector<uint8_t>& file) {
  ASSERT_FALSE(file.empty());
  std::vector<std::string> texts = PlainTexts();
  texts.push_back("BLASTER");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Any piece of a text would give it away as well as the whole.
    const std::string piece = text.substr(0, std::min<size_t>(text.size(), 12));
    EXPECT_EQ(std::search(file.begin(), file.end(), piece.begin(), piece.end()), file.end());
  }
}

TEST(ProgramLibrary, HoldsTheStoredTextsOnlyScrambled) {
  for (const char* library : {BBSAD_SHOW_LIBRARY, BBSAD_BOARD_LIBRARY}) {
    SCOPED_TRACE(library);
    ExpectNoPlainText(ReadBytes(library));
  }
}

// The board the program was compiled with is the one bbsad-make put into the file: the
// marker stands once, and the block holds what the program reads.
TEST(BuiltProgram, CarriesTheProgramsBoardBlockOnce) {
  const std::vector<uint8_t> program = ReadBytes(BBSAD_BUILT_PROGRAM);
  const std::size_t at = FindBlock(program, "bbsad");
  EXPECT_EQ(std::memcmp(program.data() + at, &kBoard, sizeof kBoard), 0);
  EXPECT_EQ(kBoard.ModuleLength(), static_cast<int32_t>(ModuleBytes().size()));
}

TEST(BuiltProgram, EndsWithTheModuleWhichExtractModuleFindsThere) {
  const std::vector<uint8_t> program = ReadBytes(BBSAD_BUILT_PROGRAM);
  ASSERT_GT(program.size(), static_cast<size_t>(kBoard.ModuleLength()));
  const std::vector<uint8_t> tail(program.end() - kBoard.ModuleLength(), program.end());
  EXPECT_TRUE(tail == ModuleBytes());

  MachineConfig config;
  config.program_path = BBSAD_BUILT_PROGRAM;
  TestPc pc(config);
  ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), 0);
  EXPECT_TRUE(ReadBytes(pc.PathOf("tempmod.mod")) == tail);
}

TEST(BuiltProgram, HoldsTheStoredTextsOnlyScrambled) {
  ExpectNoPlainText(ReadBytes(BBSAD_BUILT_PROGRAM));
}

}  // namespace
