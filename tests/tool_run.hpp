// kvmtool run in the test's own process, as a program would be: its status
// and what it printed on each stream.
#pragma once

#include <string>
#include <vector>

#include "kvmtool/kvmtool.hpp"

namespace kvmc::test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline ToolRun run_tool(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  StringOut out;
  StringOut err;
  const int status = tool::run_kvmtool(argv, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace kvmc::test
