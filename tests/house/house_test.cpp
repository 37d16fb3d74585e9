// The source tree's own shape: includes form no circle, between files, rooms or top-level
// folders; every include from one room into another is an edge of the build's table of
// rooms; no part of the machine reaches back up to the machine, and only the binding of the
// program's calls looks up the running machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BBSAD_SOURCE_DIR;

// Every source and header file under the given top-level folders, relative to the root.
std::vector<std::string> SourceFiles(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    if (!fs::exists(kRoot / folder)) {
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
        files.push_back(fs::relative(entry.path(), kRoot).generic_string());
      }
    }
  }
  return files;
}

std::string Text(const std::string& file) {
  std::ifstream in(kRoot / file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text without its line comments, which may well speak of the machine.
std::string Code(const std::string& file) {
  static const std::regex kLineComment("//[^\n]*");
  return std::regex_replace(Text(file), kLineComment, "");
}

std::vector<std::string> QuotedIncludes(const std::string& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> includes;
  std::istringstream lines(Text(file));
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, kInclude)) {
      includes.push_back(match[1]);
    }
  }
  return includes;
}

// Every top-level folder of the tree but the build trees.
std::vector<std::string> Rooms() {
  std::vector<std::string> rooms;
  for (const auto& entry : fs::directory_iterator(kRoot)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && !name.starts_with(".") && !name.starts_with("build")) {
      rooms.push_back(name);
    }
  }
  return rooms;
}

// Finds a circle through `file` by depth-first search; `path` holds the way in.
bool FindCircle(const std::string& file,
                const std::map<std::string, std::vector<std::string>>& graph,
                std::map<std::string, int>& state,
                std::vector<std::string>& path) {
  state[file] = 1;
  path.push_back(file);
  const auto edges = graph.find(file);
  if (edges != graph.end()) {
    for (const std::string& next : edges->second) {
      if (state[next] == 1) {
        path.push_back(next);
        return true;
      }
      if (state[next] == 0 && FindCircle(next, graph, state, path)) {
        return true;
      }
    }
  }
  state[file] = 2;
  path.pop_back();
  return false;
}

TEST(House, IncludesFormNoCircle) {
  std::map<std::string, std::vector<std::string>> graph;
  for (const std::string& file : SourceFiles(Rooms())) {
    for (const std::string& include : QuotedIncludes(file)) {
      // Includes name files from the root; a name beside the file is also looked for.
      const std::string beside = (fs::path(file).parent_path() / include).generic_string();
      if (fs::exists(kRoot / include)) {
        graph[file].push_back(include);
      } else if (fs::exists(kRoot / beside)) {
        graph[file].push_back(beside);
      }
    }
  }
  ASSERT_GT(graph.size(), 50u) << "the scan found too few files under " << kRoot;
  std::map<std::string, int> state;
  for (const auto& [file, edges] : graph) {
    std::vector<std::string> path;
    if (state[file] == 0 && FindCircle(file, graph, state, path)) {
      std::string shown;
      for (const std::string& step : path) {
        shown += (shown.empty() ? "" : " -> ") + step;
      }
      ADD_FAILURE() << "include circle: " << shown;
    }
  }
}

// The room a file is in: vpc/, hosts/, tests/ and bench/ hold one room per sub-folder, as
// the build's table of rooms has them.
std::string RoomOf(const std::string& file) {
  const fs::path path(file);
  auto part = path.begin();
  const std::string top = part->string();
  if ((top == "vpc" || top == "hosts" || top == "tests" || top == "bench") &&
      std::distance(path.begin(), path.end()) > 2) {
    return top + "/" + (++part)->string();
  }
  return top;
}

// The file an include names, found from the root or beside the including file, or empty.
std::string Resolve(const std::string& file, const std::string& include) {
  const std::string beside = (fs::path(file).parent_path() / include).generic_string();
  if (fs::exists(kRoot / include)) {
    return include;
  }
  if (fs::exists(kRoot / beside)) {
    return beside;
  }
  return "";
}

// A room's row: the rooms its headers include, and those only its sources include.
struct Row {
  std::set<std::string> headers;
  std::set<std::string> sources;

  std::set<std::string> All() const {
    std::set<std::string> all = headers;
    all.insert(sources.begin(), sources.end());
    return all;
  }
  bool contains(const std::string& room) const {
    return headers.contains(room) || sources.contains(room);
  }
};

// Room -> its row, as the build wrote its table.
std::map<std::string, Row> Table() {
  std::map<std::string, Row> table;
  std::ifstream in(BBSAD_ROOMS_FILE);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    const auto bar = line.find('|');
    if (colon == std::string::npos || bar == std::string::npos) {
      continue;
    }
    Row& row = table[line.substr(0, colon)];
    std::istringstream headers(line.substr(colon + 1, bar - colon - 1));
    for (std::string room; headers >> room;) {
      row.headers.insert(room);
    }
    std::istringstream sources(line.substr(bar + 1));
    for (std::string room; sources >> room;) {
      row.sources.insert(room);
    }
  }
  return table;
}

// The graph of includes between groups of files (`Group` maps a file to its group), with
// each edge's first include as its witness.
template <typename Group>
std::map<std::string, std::map<std::string, std::string>> GroupGraph(Group group,
                                                                     bool headers_only = false) {
  std::map<std::string, std::map<std::string, std::string>> graph;
  for (const std::string& file : SourceFiles(Rooms())) {
    if (headers_only && !file.ends_with(".h")) {
      continue;
    }
    for (const std::string& include : QuotedIncludes(file)) {
      const std::string target = Resolve(file, include);
      if (!target.empty() && group(file) != group(target)) {
        graph[group(file)].emplace(group(target), file + " includes " + include);
      }
    }
  }
  return graph;
}

std::string ShownCircle(const std::map<std::string, std::map<std::string, std::string>>& graph) {
  std::map<std::string, std::vector<std::string>> edges;
  for (const auto& [from, to] : graph) {
    for (const auto& [next, witness] : to) {
      edges[from].push_back(next);
    }
  }
  std::map<std::string, int> state;
  for (const auto& [node, unused] : edges) {
    std::vector<std::string> path;
    if (state[node] == 0 && FindCircle(node, edges, state, path)) {
      // The path holds the way in, then the circle from its first node back to it.
      const auto start = std::find(path.begin(), path.end(), path.back());
      std::string shown;
      for (size_t i = start - path.begin(); i + 1 < path.size(); ++i) {
        shown += path[i] + " -> " + path[i + 1] + " (" + graph.at(path[i]).at(path[i + 1]) + ")\n";
      }
      return shown;
    }
  }
  return "";
}

TEST(House, TheTableOfRoomsHasNoCircle) {
  const auto table = Table();
  ASSERT_GT(table.size(), 20u) << "the table of rooms was not found: " << BBSAD_ROOMS_FILE;
  std::map<std::string, std::vector<std::string>> edges;
  for (const auto& [room, row] : table) {
    const std::set<std::string> uses = row.All();
    edges[room].assign(uses.begin(), uses.end());
    for (const std::string& used : uses) {
      EXPECT_TRUE(table.contains(used)) << room << " may include " << used << ", which has no row";
    }
  }
  std::map<std::string, int> state;
  for (const auto& [room, row] : table) {
    std::vector<std::string> path;
    EXPECT_FALSE(state[room] == 0 && FindCircle(room, edges, state, path))
        << "the table runs in a circle through " << room;
  }
}

// Also for the files this build does not compile (the DOS platform in the virtual PC's build,
// and the other way round): the rows are the includes between rooms, edge for edge. An
// include from a header is in the row's first part, which the room passes on to the rooms
// that include it; every edge of a row is some file's include.
TEST(House, TheRowsAreTheIncludesBetweenRooms) {
  const auto table = Table();
  const auto graph = GroupGraph(RoomOf);
  const auto from_headers = GroupGraph(RoomOf, /*headers_only=*/true);
  ASSERT_GT(graph.size(), 20u);
  for (const auto& [room, to] : graph) {
    ASSERT_TRUE(table.contains(room)) << room << " has no row in the table of rooms";
    for (const auto& [used, witness] : to) {
      EXPECT_TRUE(table.at(room).contains(used)) << witness << ", outside its row";
    }
  }
  for (const auto& [room, to] : from_headers) {
    for (const auto& [used, witness] : to) {
      EXPECT_TRUE(table.at(room).headers.contains(used))
          << witness << ": a header's include, so before PRIVATE in its row";
    }
  }
  for (const auto& [room, row] : table) {
    for (const std::string& used : row.All()) {
      const auto found = graph.find(room);
      EXPECT_TRUE(found != graph.end() && found->second.contains(used))
          << "the row of " << room << " names " << used << ", which none of its files include";
    }
    for (const std::string& used : row.headers) {
      const auto found = from_headers.find(room);
      EXPECT_TRUE(found != from_headers.end() && found->second.contains(used))
          << "the row of " << room << " passes on " << used
          << ", which none of its headers include";
    }
  }
}

// The rooms in the table's order, lowest first.
std::vector<std::string> TableOrder() {
  std::vector<std::string> order;
  std::ifstream in(BBSAD_ROOMS_FILE);
  for (std::string line; std::getline(in, line);) {
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      order.push_back(line.substr(0, colon));
    }
  }
  return order;
}

// The developer's manual draws the house's floors from the table: a room stands one floor
// above the highest room of its row. The tests', benchmarks' and fuzz targets' rooms, on
// top, are left out of the picture.
TEST(House, TheArchitectureDrawsTheHouse) {
  const auto table = Table();
  std::map<std::string, int> floor;
  std::map<int, std::vector<std::string>> floors;
  for (const std::string& room : TableOrder()) {
    int level = 0;
    for (const std::string& used : table.at(room).All()) {
      level = std::max(level, floor.at(used) + 1);
    }
    floor[room] = level;
    if (!room.starts_with("tests/") && !room.starts_with("bench/") && room != "fuzz") {
      floors[level].push_back(room);
    }
  }
  std::string drawn = "```\n";
  for (auto it = floors.rbegin(); it != floors.rend(); ++it) {
    drawn += "floor " + std::to_string(it->first);
    for (const std::string& room : it->second) {
      drawn += "  " + room;
    }
    drawn += "\n";
  }
  drawn += "```\n";
  const std::string text = Text("docs/architecture.md");
  const std::string from = "<!-- house: drawn from cmake/rooms.cmake -->\n";
  const std::string to = "<!-- end of house -->";
  const auto start = text.find(from);
  const auto end = text.find(to);
  ASSERT_NE(start, std::string::npos) << "docs/architecture.md has no picture of the house";
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(text.substr(start + from.size(), end - start - from.size()), drawn);
}

// The README's table of folders shows each room's row as the build's table has it.
TEST(House, TheReadmesLayoutShowsTheRows) {
  const auto table = Table();
  static const std::regex kRow(R"(^\| `([a-z/]+)/` \| [^|]* \| ([^|]*) \| ([^|]*) \|)");
  static const std::regex kRoom("`([a-z/]+)`");
  std::istringstream lines(Text("README.md"));
  int shown = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kRow) || !table.contains(match[1])) {
      continue;
    }
    ++shown;
    const Row& row = table.at(match[1]);
    auto rooms = [&](const std::string& cell) {
      std::set<std::string> found;
      for (auto it = std::sregex_iterator(cell.begin(), cell.end(), kRoom);
           it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1]);
      }
      return found;
    };
    EXPECT_EQ(rooms(match[2]), row.headers) << "README's row of " << match[1] << ", headers";
    EXPECT_EQ(rooms(match[3]), row.sources) << "README's row of " << match[1] << ", sources";
  }
  EXPECT_GT(shown, 20);
}

// Rooms, the top-level folders that hold them, and the units within a room (a header with
// its source file): no arrow runs back up, so the house can be drawn in floors.
TEST(House, UnitsRoomsAndFoldersFormNoCircle) {
  EXPECT_EQ(ShownCircle(GroupGraph([](const std::string& file) {
              return fs::path(file).replace_extension().generic_string();
            })),
            "");
  EXPECT_EQ(ShownCircle(GroupGraph(RoomOf)), "");
  EXPECT_EQ(ShownCircle(GroupGraph(
                [](const std::string& file) { return fs::path(file).begin()->string(); })),
            "");
}

TEST(House, MachinePartsDoNotReachBackUpToTheMachine) {
  const std::set<std::string> machine = {"vpc/machine/machine.h", "vpc/machine/machine.cpp",
                                         "vpc/machine/pc_binding.cpp"};
  static const std::regex kBackReference(
      R"(\bMachine\s*[&*]|\bclass\s+Machine\s*;|\bMachine::|"vpc/machine/machine\.h")");
  int checked = 0;
  for (const std::string& file : SourceFiles({"vpc", "pc"})) {
    if (machine.contains(file)) {
      continue;
    }
    ++checked;
    EXPECT_FALSE(std::regex_search(Code(file), kBackReference))
        << file << " refers to the whole machine";
  }
  EXPECT_GT(checked, 20);
}

TEST(House, OnlyTheBindingLooksUpTheRunningMachine) {
  std::vector<std::string> rooms = Rooms();
  std::erase_if(rooms, [](const std::string& room) { return room == "tests" || room == "bench"; });
  for (const std::string& file : SourceFiles(rooms)) {
    const bool calls = Code(file).find("Machine::Current()") != std::string::npos;
    const bool allowed = file == "vpc/machine/pc_binding.cpp" || file == "vpc/machine/machine.h";
    EXPECT_TRUE(!calls || allowed) << file << " looks up the running machine";
  }
}

// The include wall holds for names from an include root; a name that climbs out of the
// file's own folder would get round it.
TEST(House, ProgramFilesIncludeNothingByClimbingOut) {
  for (const std::string& file : SourceFiles({"show", "screen", "palette", "pc"})) {
    for (const std::string& include : QuotedIncludes(file)) {
      EXPECT_EQ(include.find(".."), std::string::npos) << file << " includes " << include;
    }
  }
}

// A host presents what the monitor shows, the display's frame, and reads nothing of the PC
// behind it: not video memory, not the BIOS's state, not the DAC.
TEST(House, HostsReadOnlyTheDisplaysFrame) {
  static const std::regex kBehindTheMonitor(
      R"(\.memory\b|\bPhysicalMemory\b|\bCellAt\(|\bActiveTextSegment\(|\.dac\.|)"
      R"(\.bios\.(Cursor|Rows|Columns|VideoMode|CursorColumn0|CursorRow0|TextSegment)\()");
  const std::vector<std::string> files = SourceFiles({"hosts"});
  ASSERT_GT(files.size(), 20u);
  for (const std::string& file : files) {
    std::smatch found;
    const std::string code = Code(file);
    EXPECT_FALSE(std::regex_search(code, found, kBehindTheMonitor))
        << file << " reads " << found.str() << " behind the display";
  }
}

// Nor anywhere else: the walls are include roots, which a climbing name would get round.
TEST(House, NoFileIncludesByClimbingOut) {
  const std::vector<std::string> files = SourceFiles(Rooms());
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    for (const std::string& include : QuotedIncludes(file)) {
      EXPECT_EQ(include.find(".."), std::string::npos) << file << " includes " << include;
    }
  }
}

}  // namespace
