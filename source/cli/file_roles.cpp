// The roles are listed with the named files first, so that each pair is
// reported with the file the user named for it; the sieve files (native and
// formats) may share names among themselves (a run can read and rewrite one
// file), so only pairs with a named file are compared.
#include "cli/file_roles.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/abc_file.hpp"
#include "files/newpgen_file.hpp"
#include "messages/messages.hpp"
#include "run/progress_history.hpp"

namespace {

struct file_role {
  std::string name;  // as given
  std::string path;  // as compared
  const char* role;
};

std::string comparable_path(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
  return error ? name : path.string();
}

void add(std::vector<file_role>& roles, const std::string& name, const char* role) {
  roles.push_back({name, comparable_path(name), role});
}

}  // namespace

void check_file_roles_differ(const sequence_tables& sequences, const sieve_options& options) {
  std::vector<file_role> roles;
  if (options.checkpoint) add(roles, options.checkpoint_file, "checkpoint file");
  if (options.factors) add(roles, options.factors_file, "factors file");
  if (options.algebraic) add(roles, options.algebraic_file, "algebraic factors file");
  add(roles, options.log_path, "log file");
  if (options.status_file != nullptr) add(roles, options.status_file, "status file");
  if (options.chart_file != nullptr) {
    add(roles, options.chart_file, "chart");
    add(roles, history_file_name(sequences, options), "chart's history file");
  }
  const std::size_t named = roles.size();
  if (options.output != nullptr) add(roles, options.output, "sieve file");
  if (options.newpgen)
    for (const std::string& name : newpgen_file_names(sequences, options.output_directory)) add(roles, name, "NewPGen file");
  if (options.prp)
    for (const std::string& name : prp_file_names(sequences, options.output_directory)) add(roles, name, "PRP file");
  if (options.pfgw) add(roles, abc_file_name(sequences.base_b, options.output_directory), "ABC file");
  if (options.abcd) add(roles, abcd_file_name(sequences.base_b, options.output_directory), "ABCD file");
  for (std::size_t i = 0; i < named; ++i)
    for (std::size_t j = i + 1; j < roles.size(); ++j)
      if (roles[i].path == roles[j].path)
        fatal_error("`%s' cannot be both the %s and the %s.", roles[i].name.c_str(), roles[i].role, roles[j].role);
}
