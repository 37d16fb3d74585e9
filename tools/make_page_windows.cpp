#include "tools/make_page.h"

#include "board/board.h"
#include "hosts/web/web_page.h"

#include "board/board_error.h"

// The page needs zlib and libpng, which Debian does not build for mingw-w64.
WebPage MakePage(const BoardSources& /*sources*/,
                 const std::optional<std::filesystem::path>& /*program*/) {
  throw BoardError(
      "the web page is not made by the Windows bbsad-make; make it with bbsad-make "
      "on Linux");
}
