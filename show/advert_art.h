#pragma once

// The advertisement in the form its artist edits: one layer of characters and, beside it,
// one layer of foreground colours, row for row and column for column. A colour is one hex
// digit (0-F); every drawn character needs a digit under it, while digits under blanks are
// ignored, so the colour layer can paint whole areas. A row shorter than 80 columns is blank
// to its end; an empty row is blank. Row 22 must stay empty: the scroller runs along it.

#include <array>
#include <string_view>

#include "pc/screen_cell.h"

namespace AdvertArt {

using Layer = std::array<std::string_view, TextScreen::kRows>;

// clang-format off
inline constexpr Layer kCharacters = {
    R"()",
    R"()",
    R"()",
    R"()",
    R"(    Skipper: Barnacle      _____    ____   ____   ____  Reef Guild)",
    R"(    Crewmen: Driftwood    |  _  \  | ___| | ___| | ___| Tidepool HQ)",
    R"(             Saltwire     | |_| /  | __|  | __|  | __|)",
    R"(                          |_|  \_\ |____| |____| |_|)",
    R"(          __  __  ______  ______  ___  _  ____  _    _  ____  _     _)",
    R"(         |  \/  |/  __  \/  __  \|   \| |/ ___|| |__| || ___|| |   | |)",
    R"(         | |\/| || |__| || |__| || |\   |\___ \|  __  || __| | |__ | |__)",
    R"(         |_|  |_|\______/\______/|_| \__||____/|_|  |_||____||____||____|)",
    R"()",
    R"(                (555)555-0142  Node 1  28.8k  V.34/V.42bis    24hrs)",
    R"(                Closed                    System password required.)",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
};

inline constexpr Layer kColours = {
    R"()",
    R"()",
    R"()",
    R"()",
    R"(    FFFFFFFFFFFFFFFFFFFF  EEEEEEEE 222222 555555 999999 FFFFFFFFFFFF)",
    R"(    FFFFFFFFFFFFFFFFFFFF  EEEEEEEE 222222 555555 999999 FFFFFFFFFFFF)",
    R"(    FFFFFFFFFFFFFFFFFFFF  EEEEEEEE 222222 555555 999999)",
    R"(                          EEEEEEEE 222222 555555 999999)",
    R"(         CCCCCCCCBBBBBBBBAAAAAAAA66666666DDDDDDFFFFFFFFEEEEEECCCCCCBBBBBB)",
    R"(         CCCCCCCCBBBBBBBBAAAAAAAA66666666DDDDDDFFFFFFFFEEEEEECCCCCCBBBBBB)",
    R"(         CCCCCCCCBBBBBBBBAAAAAAAA66666666DDDDDDFFFFFFFFEEEEEECCCCCCBBBBBB)",
    R"(         CCCCCCCCBBBBBBBBAAAAAAAA66666666DDDDDDFFFFFFFFEEEEEECCCCCCBBBBBB)",
    R"()",
    R"(                FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)",
    R"(                FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
    R"()",
};
// clang-format on

}  // namespace AdvertArt
