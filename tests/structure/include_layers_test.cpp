// The include structure of source/: no cycle between units (a header and
// its .cpp are one unit), and every include of a project header, quoted or
// in angle brackets, points at the file's own folder or at a folder below
// it in the graph of layers that source/README.md draws.
#include <gtest/gtest.h>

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

// Folder -> the folders directly below it. A folder may include its own
// files and those of every folder it reaches through these edges; the
// top-level headers (tuning.hpp, version.hpp) and the public headers
// ("tolvane/...", and tolvane.h, the C interface) lie below every folder.
const std::map<std::string, std::set<std::string>> folders_below = {
    {"cli", {"run"}},
    {"validate", {"run"}},
    {"boinc", {"run"}},
    {"api", {"run"}},
    {"run", {"sieve", "factors"}},
    {"sieve", {"sequences"}},
    {"factors", {"files"}},
    {"files", {"sequences"}},
    {"sequences", {"arith", "messages"}},
    {"arith", {}},
    {"messages", {"settings"}},
    {"settings", {}},
    {"", {}},
    {"tolvane", {}},
};
const std::set<std::string> below_every_folder = {"", "tolvane"};

using include_graph = std::map<std::string, std::vector<std::string>>;

std::string folder_of(const std::string& file) {
  const auto slash = file.find('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

bool reaches(const std::string& from, const std::string& to) {
  const auto edges = folders_below.find(from);
  if (edges == folders_below.end()) return false;
  for (const std::string& next : edges->second)
    if (next == to || reaches(next, to)) return true;
  return false;
}

// The includes of one file's text that name project headers: every quoted
// one (so that one naming no file is seen), and those in angle brackets
// that name one of project_files (any other is a system header).
std::vector<std::string> project_includes(std::istream& text, const std::set<std::string>& project_files) {
  static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> includes;
  std::string line;
  std::smatch match;
  while (std::getline(text, line))
    if (std::regex_search(line, match, include_line) && (match[1] == "\"" || project_files.count(match[2])))
      includes.push_back(match[2]);
  return includes;
}

// The includes of every file under source/ and of the public headers under
// include/ (named "tolvane/...", as they are included).
include_graph read_includes(const fs::path& source_root) {
  std::map<std::string, fs::path> files;
  for (const fs::path& root : {source_root, source_root.parent_path() / "include"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".in") continue;
      std::string name = fs::relative(entry.path(), root).generic_string();
      if (ext == ".in") name = name.substr(0, name.size() - 3);
      files[name] = entry.path();
    }
  }
  std::set<std::string> names;
  for (const auto& [name, path] : files) names.insert(name);
  include_graph graph;
  for (const auto& [name, path] : files) {
    std::ifstream in(path);
    graph[name] = project_includes(in, names);
  }
  return graph;
}

// One line for every include that runs up or sideways in the graph of
// layers, and for every file in a folder the graph does not hold.
std::vector<std::string> layer_violations(const include_graph& graph) {
  std::vector<std::string> violations;
  for (const auto& [file, includes] : graph) {
    const std::string from = folder_of(file);
    if (!folders_below.count(from)) {
      violations.push_back("folder " + from + " of " + file + " has no layer");
      continue;
    }
    for (const std::string& target : includes) {
      const std::string to = folder_of(target);
      if (to != from && !below_every_folder.count(to) && !reaches(from, to))
        violations.push_back(file + " (" + from + ") includes " + target + " (" + to + ")");
    }
  }
  return violations;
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
  for (const std::string& violation : layer_violations(read_includes(TOLVANE_SOURCE_DIR "/source")))
    ADD_FAILURE() << violation;
}

// The checker itself on a small tree: a project header in angle brackets is
// an include like a quoted one, a system header is none; an include up,
// sideways or into a folder of no layer is told, one down is not.
TEST(include_layers, the_checker_sees_includes_of_either_form) {
  const std::set<std::string> project = {"run/saves.hpp", "sieve/hashtable.hpp", "files/native_file.hpp"};
  std::istringstream text(
      "#include <vector>\n"
      "#include <run/saves.hpp>\n"
      "  #  include \"sieve/hashtable.hpp\"\n"
      "#include <files/native_file.hpp>  // a comment\n"
      "// #include <run/timers.hpp> is no project header here\n");
  EXPECT_EQ(project_includes(text, project),
            (std::vector<std::string>{"run/saves.hpp", "sieve/hashtable.hpp", "files/native_file.hpp"}));

  const include_graph tree = {
      {"sieve/hashtable.cpp", {"run/saves.hpp", "sequences/bit_array.hpp", "tuning.hpp"}},
      {"files/native_file.cpp", {"sieve/hashtable.hpp", "messages/messages.hpp", "tolvane/error.hpp"}},
      {"run/saves.cpp", {"sieve/hashtable.hpp", "files/native_file.hpp", "arith/arith64.hpp"}},
      {"extra/thing.cpp", {}},
  };
  EXPECT_EQ(layer_violations(tree), (std::vector<std::string>{
                                        "folder extra of extra/thing.cpp has no layer",
                                        "files/native_file.cpp (files) includes sieve/hashtable.hpp (sieve)",
                                        "sieve/hashtable.cpp (sieve) includes run/saves.hpp (run)",
                                    }));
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
