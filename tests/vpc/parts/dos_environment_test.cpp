/*
 * Checks the lookup of environment variables, first on a DosEnvironment filled by SetBlock, then
 * from inside a program that calls GetEnv on a configured machine. The name asked for is
 * upper-cased and must then equal the stored name exactly; whatever is not found comes back as an
 * empty string.
 */
#include "vpc/parts/dos_environment.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "tests/support/test_pc.h"

namespace {

std::string Text(const ShortString& s) {
  return std::string(reinterpret_cast<const char*>(s.Data()), s.Length());
}

TEST(DosEnvironment, LooksUpTheUpperCasedNameExactly) {
  DosEnvironment environment;
  // The entries ahead of SOUND would be returned by a lookup that ignored the stored case or
  // accepted a longer name. LONG exceeds the 255 characters a ShortString can hold, and A=B=C must
  // split at its first equals sign.
  environment.SetBlock({"COMSPEC=C:\\COMMAND.COM", "sound=lower", "SOUNDX=other",
                        "EMPTY=", "SOUND=A220 I5", "LONG=" + std::string(300, 'v'), "A=B=C"});
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {.name = "SOUND", .value = "A220 I5"},
      {.name = "sound", .value = "A220 I5"},  // the name asked for is upper-cased
      {.name = "SoUnD", .value = "A220 I5"},
      {.name = "SOUN", .value = ""},  // a prefix of a name is not the name
      {.name = "EMPTY", .value = ""},
      {.name = "ABSENT", .value = ""},
      {.name = "", .value = ""},
      {.name = "A", .value = "B=C"},
      {.name = "LONG", .value = std::string(255, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(environment.Get(c.name)), c.value);
  }
}

TEST(DosEnvironment, AnEntryStoredUnderALowerCaseNameIsNeverFound) {
  DosEnvironment environment;
  environment.SetBlock({"blaster=A220"});
  EXPECT_TRUE(environment.Get("blaster").Empty());
  EXPECT_TRUE(environment.Get("BLASTER").Empty());
}

TEST(DosEnvironment, TheProgramSeesTheConfiguredBlock) {
  TestPc pc(MachineConfig{.environment = {"PATH=C:\\DOS", "BLASTER=A220"}});
  // The program hands its result out as the exit code: 3 for a match, 4 otherwise.
  const int exit_code = pc.Run([] { runtime::Halt(dos::GetEnv("blaster") == "A220" ? 3 : 4); });
  EXPECT_EQ(exit_code, 3);
}

}  // namespace
