// The outcome of one save: the names of the files it was to put in place
// and could not (each has had its warning already, and keeps its old
// content). A save succeeded when there are none.
#pragma once

#include <string>
#include <vector>

struct save_outcome {
  std::vector<std::string> unsaved;  // in the order the save wrote them

  bool succeeded() const { return unsaved.empty(); }
  // Notes the result of one file of the save; returns committed.
  bool note(bool committed, const std::string& path) {
    if (!committed) unsaved.push_back(path);
    return committed;
  }
};
