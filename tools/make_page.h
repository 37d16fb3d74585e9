#pragma once

// The web page bbsad-make writes (--html): of a board, or of the made advert `program` names
// when no board folder is given. One file a system: the Windows build has no web page
// (make_page_windows.cpp refuses in one line).

#include <filesystem>
#include <optional>

struct BoardSources;
struct WebPage;

WebPage MakePage(const BoardSources& sources, const std::optional<std::filesystem::path>& program);
