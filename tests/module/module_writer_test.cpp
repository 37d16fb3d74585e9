// The writer refuses any module that would not come out in the show's layout.

#include "tools/module_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tools/music/song.h"

namespace {

using module_writer::Module;

// A function that returns a value cannot use ASSERT_TRUE, so a failed composition is reported here
// and the caller still goes on with whatever the module holds.
Module Song() {
  Module module;
  std::string error;
  EXPECT_TRUE(music::ComposeSong(module, error)) << error;
  return module;
}

// Returns a reference into the module, so resizing it changes the module itself. The module needs
// at least one instrument; of equally long samples the first is taken.
std::vector<int8_t>& Largest(Module& module) {
  return std::max_element(
             module.instruments.begin(), module.instruments.end(),
             [](const auto& a, const auto& b) { return a.sample.size() < b.sample.size(); })
      ->sample;
}

// Counterpart of Largest, with the same precondition and the same choice among equals. A case that
// shrinks this sample by 2 also needs it to hold at least 2 bytes.
std::vector<int8_t>& Smallest(Module& module) {
  return std::min_element(
             module.instruments.begin(), module.instruments.end(),
             [](const auto& a, const auto& b) { return a.sample.size() < b.sample.size(); })
      ->sample;
}

// Ties the composed tune to kModuleBytes, the fixed length that the written module must have.
TEST(ModuleWriter, WritesTheTuneAtTheProgramsLength) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(module_writer::Write(Song(), bytes, error)) << error;
  EXPECT_EQ(bytes.size(), static_cast<size_t>(show_module::kModuleBytes));
}

// Starting from a module the writer accepts, each case makes one change, so a refusal can be put
// down to that change.
TEST(ModuleWriter, RefusesWhatDoesNotFitTheLayout) {
  struct Case {
    const char* name;
    std::function<void(Module&)> change;
  };
  const Case cases[] = {
      {"a sample of an odd length", [](Module& m) { m.instruments[1].sample.push_back(0); }},
      {"samples longer in all",
       [](Module& m) { m.instruments[1].sample.resize(m.instruments[1].sample.size() + 2); }},
      {"the largest sample shrunk for the smallest",
       [](Module& m) {
         // Moving two bytes from one sample to another keeps the total and both lengths even. A
         // writer that checked only the sum would let this pass.
         Largest(m).resize(Largest(m).size() - 2);
         Smallest(m).resize(Smallest(m).size() + 2);
       }},
      {"the smallest sample shrunk for the largest",
       [](Module& m) {
         Smallest(m).resize(Smallest(m).size() - 2);
         Largest(m).resize(Largest(m).size() + 2);
       }},
      {"an instrument fewer", [](Module& m) { m.instruments.pop_back(); }},
      {"an instrument more",
       [](Module& m) {
         // The added instrument has its sample emptied so that the sample bytes in all stay the
         // same and only the number of instruments is wrong.
         m.instruments.push_back(m.instruments.back());
         m.instruments.back().sample.clear();
       }},
      {"a volume above 64", [](Module& m) { m.instruments[0].volume = 65; }},
      {"a name of 23 bytes", [](Module& m) { m.instruments[0].name = std::string(23, 'n'); }},
      {"a title of 21 bytes", [](Module& m) { m.title = std::string(21, 't'); }},
      {"a pattern fewer", [](Module& m) { m.patterns.pop_back(); }},
      {"a song position more", [](Module& m) { m.orders.push_back(0); }},
      {"a position beyond the patterns", [](Module& m) { m.orders[3] = 6; }},
      {"a pattern never played",
       [](Module& m) { std::replace(m.orders.begin(), m.orders.end(), uint8_t{4}, uint8_t{0}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Composed anew for each case, so that changes do not add up.
    Module module = Song();
    c.change(module);
    std::vector<uint8_t> bytes;
    std::string error;
    // A refusal must also give a reason: false with an empty error fails the test.
    EXPECT_FALSE(module_writer::Write(module, bytes, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
