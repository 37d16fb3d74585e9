/*
 * Decides whether a file is a four-channel, 31-instrument module the player can take, and gathers
 * the facts about it. CheckModule works from the signature through the header's counts to the
 * file's size, each step relying on those before it. The first failure throws a BoardError naming
 * the file; facts are returned only when every check has passed.
 */
#include "board/module_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "board/board_error.h"
#include "formats/module_format.h"

namespace {

namespace mf = module_format;

// False when the bytes end before the text would, so it can be asked of a file of any size, even
// an empty one.
bool StartsWith(std::span<const uint8_t> bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() &&
         std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// Formats that a sysop may well try, named so the refusal says what the file is.
void RefuseOtherFormats(std::span<const uint8_t> module, const std::string& name) {
  if (StartsWith(module, 0, "Extended Module:")) {
    throw BoardError(name + ": an XM module; the player plays 31-instrument four-channel modules");
  }
  if (StartsWith(module, 44, "SCRM")) {
    throw BoardError(name + ": an S3M module; the player plays 31-instrument four-channel modules");
  }
  if (StartsWith(module, 0, "IMPM")) {
    throw BoardError(name + ": an IT module; the player plays 31-instrument four-channel modules");
  }
}

// The channel count a signature of another tracker stands for, 0 when it names none.
int ChannelsOf(std::string_view signature) {
  // `signature` must hold four characters, as the tests below index it directly.
  if (signature == "OKTA" || signature == "CD81" || signature == "FLT8") {
    return 8;
  }
  if (signature[0] >= '1' && signature[0] <= '9' && signature.substr(1) == "CHN") {
    return signature[0] - '0';
  }
  // Two digits before the letters: "16CH" gives 1 * 10 + 6 = 16.
  if (signature[0] >= '1' && signature[0] <= '9' && signature[1] >= '0' && signature[1] <= '9' &&
      (signature.substr(2) == "CH" || signature.substr(2) == "CN")) {
    return (signature[0] - '0') * 10 + (signature[1] - '0');
  }
  if (signature == "TDZ1" || signature == "TDZ2" || signature == "TDZ3") {
    return signature[3] - '0';
  }
  return 0;
}

std::string Title(std::span<const uint8_t> module) {
  std::string title;
  // The title ends at its first zero byte or fills the whole field. The header's size must have
  // been checked before this reads it.
  for (int i = 0; i < mf::kTitleBytes && module[static_cast<std::size_t>(i)] != 0; ++i) {
    const auto c = static_cast<char>(module[static_cast<std::size_t>(i)]);
    // Bytes outside printable ASCII become '?', whether char is signed or not: a high byte is
    // either negative or above 0x7E.
    title += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return title;
}

}  // namespace

ModuleFacts CheckModule(std::span<const uint8_t> module, const std::string& name) {
  // Comes before the size check, so that a short file in another format is still refused by its
  // format's name.
  RefuseOtherFormats(module, name);
  // From here on the whole header is known to be present, and the fixed offsets below can be read
  // without further checks.
  if (module.size() < static_cast<std::size_t>(mf::kPatternsOffset)) {
    throw BoardError(name + ": " + std::to_string(module.size()) +
                     " bytes is too short for a 31-instrument module's header (" +
                     std::to_string(mf::kPatternsOffset) + " bytes)");
  }
  const std::string signature(reinterpret_cast<const char*>(module.data()) + mf::kSignatureOffset,
                              4);
  // Asked before ChannelsOf, which would also match "4CHN" and have it refused as a module of 4
  // channels.
  if (!mf::FourChannelSignature(module.data() + mf::kSignatureOffset)) {
    if (const int channels = ChannelsOf(signature); channels > 0) {
      throw BoardError(name + ": a module of " + std::to_string(channels) + " channels (\"" +
                       signature + "\"); the player plays four");
    }
    throw BoardError(name +
                     ": no 31-instrument signature (M.K., M!K!, FLT4 or 4CHN) at offset 1080; "
                     "an old 15-instrument module, or not a module at all");
  }
  ModuleFacts facts;
  facts.title = Title(module);
  facts.signature = signature;
  facts.song_length = module[mf::kSongLengthOffset];
  if (facts.song_length < 1 || facts.song_length > mf::kOrderEntries) {
    throw BoardError(name + ": the song length " + std::to_string(facts.song_length) +
                     " is outside 1-128 positions");
  }
  // Every one of the 128 order entries counts, as the players count them.
  facts.patterns = static_cast<int>(mf::StoredPatterns(module.data() + mf::kOrderOffset));
  // Patterns are numbered from 0, so a count of 129 means that the table names pattern 128.
  // Passing this also bounds the multiplication below.
  if (facts.patterns > mf::kOrderEntries) {
    throw BoardError(name + ": the order table names pattern " +
                     std::to_string(facts.patterns - 1) + "; a module holds at most 128");
  }
  uint32_t sample_bytes = 0;
  for (int i = 0; i < mf::kInstrumentRecords; ++i) {
    // The header gives sample lengths in 16-bit words: 100 words are 200 bytes. An instrument of
    // length 0 adds nothing and is not counted as used.
    const uint32_t bytes =
        2u * mf::Word(module.data() + mf::InstrumentOffset(i) + mf::Record::LengthWords);
    sample_bytes += bytes;
    facts.instruments_used += bytes > 0 ? 1 : 0;
  }
  // Header, patterns and samples follow one another: with 1084 bytes of header, 2 patterns of 1024
  // bytes and 200 bytes of samples, 3332 bytes are expected.
  facts.expected_bytes = static_cast<uint32_t>(mf::kPatternsOffset) +
                         static_cast<uint32_t>(facts.patterns * mf::kPatternBytes) + sample_bytes;
  // Only a shortfall is refused; bytes after the last sample are let through.
  if (module.size() < facts.expected_bytes) {
    throw BoardError(name + ": truncated: its header promises " +
                     std::to_string(facts.expected_bytes) + " bytes (" +
                     std::to_string(facts.patterns) + " patterns and " +
                     std::to_string(sample_bytes) + " bytes of samples), the file holds " +
                     std::to_string(module.size()));
  }
  // The limit is held against the file's real size, so such trailing bytes count towards it.
  if (module.size() > module_check::kMaxModuleBytes) {
    throw BoardError(name + ": " + std::to_string(module.size()) +
                     " bytes is more than the player can take from DOS memory beside the show (" +
                     std::to_string(module_check::kMaxModuleBytes) + " bytes)");
  }
  return facts;
}
