// The include structure of source/: no cycle between units (a header and
// its .cpp are one unit), and every
// include points at the file's own folder or at a folder of a lower layer.
// The layers, from the top: the programs (the command line, the work-unit
// validator, the BOINC application), the library interface, run
// control, the sieve engine, factors, files, sequences, and at the bottom
// arithmetic, messages and the settings (with the top-level headers).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder -> layer; a higher number is a higher layer. Folders of one layer
// other than the bottom one may not include each other.
const std::map<std::string, int> layer_of_folder = {
    {"cli", 8},       {"validate", 8}, {"boinc", 8},    {"api", 7},      {"run", 6},       {"sieve", 5},
    {"factors", 4},   {"files", 3},    {"sequences", 2}, {"arith", 1},    {"messages", 1},  {"settings", 1},
    {"", 0},          {"tolvane", 0},
};

using include_graph = std::map<std::string, std::vector<std::string>>;

std::string folder_of(const std::string& file) {
  const auto slash = file.find('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

// The includes of every file under source/ and of the public headers under
// include/ (named "tolvane/...", as they are included).
include_graph read_includes(const fs::path& source_root) {
  include_graph graph;
  for (const fs::path& root : {source_root, source_root.parent_path() / "include"}) {
  const std::regex include_line(R"(^\s*#\s*include\s*\"([^\"]+)\")");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".in") continue;
    std::string name = fs::relative(entry.path(), root).generic_string();
    if (ext == ".in") name = name.substr(0, name.size() - 3);
    std::ifstream in(entry.path());
    std::string line;
    auto& edges = graph[name];
    std::smatch match;
    while (std::getline(in, line))
      if (std::regex_search(line, match, include_line)) edges.push_back(match[1]);
  }
  }
  return graph;
}

// The graph between units: "files/native_file.hpp" and "files/native_file.cpp"
// are both the unit "files/native_file".
include_graph unit_graph(const include_graph& files) {
  const auto unit = [](const std::string& f) { return f.substr(0, f.rfind('.')); };
  include_graph units;
  for (const auto& [file, includes] : files) {
    auto& edges = units[unit(file)];
    for (const std::string& target : includes)
      if (unit(target) != unit(file)) edges.push_back(unit(target));
  }
  return units;
}

// Depth-first search; returns one cycle as a list of units, or nothing.
bool find_cycle(const include_graph& graph, const std::string& file, std::map<std::string, int>& state,
                std::vector<std::string>& path) {
  state[file] = 1;
  path.push_back(file);
  auto it = graph.find(file);
  if (it != graph.end()) {
    for (const std::string& next : it->second) {
      if (graph.find(next) == graph.end()) continue;
      if (state[next] == 1) {
        path.push_back(next);
        return true;
      }
      if (state[next] == 0 && find_cycle(graph, next, state, path)) return true;
    }
  }
  path.pop_back();
  state[file] = 2;
  return false;
}

TEST(include_layers, every_include_names_an_existing_file_of_source) {
  const include_graph graph = read_includes(TOLVANE_SOURCE_DIR "/source");
  for (const auto& [file, includes] : graph)
    for (const std::string& target : includes)
      EXPECT_TRUE(graph.count(target)) << file << " includes " << target << ", which is in neither source/ nor include/";
}

TEST(include_layers, no_include_runs_against_the_layer_order) {
  const include_graph graph = read_includes(TOLVANE_SOURCE_DIR "/source");
  for (const auto& [file, includes] : graph) {
    const std::string from = folder_of(file);
    ASSERT_TRUE(layer_of_folder.count(from)) << "folder " << from << " of " << file << " has no layer";
    for (const std::string& target : includes) {
      const std::string to = folder_of(target);
      if (to == from || !layer_of_folder.count(to)) continue;
      const int from_layer = layer_of_folder.at(from);
      const int to_layer = layer_of_folder.at(to);
      EXPECT_TRUE(to_layer < from_layer || (to_layer == 1 && from_layer == 1 && to == "settings"))
          << file << " (" << from << ") includes " << target << " (" << to << ")";
    }
  }
}

TEST(include_layers, no_cycle_between_units) {
  const include_graph graph = unit_graph(read_includes(TOLVANE_SOURCE_DIR "/source"));
  std::map<std::string, int> state;
  for (const auto& entry : graph) {
    if (state[entry.first] != 0) continue;
    std::vector<std::string> path;
    if (find_cycle(graph, entry.first, state, path)) {
      std::string text;
      for (const std::string& f : path) text += (text.empty() ? "" : " -> ") + f;
      ADD_FAILURE() << "include cycle: " << text;
      return;
    }
  }
}

}  // namespace
