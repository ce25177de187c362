#pragma once
// Asking a dunst started by the test what it holds, through dunstctl on the test's bus.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/private_bus.hpp"

namespace vantu::testing {

// dunstctl's standard output for the arguments; empty when it failed.
inline std::string dunstctl(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
  static int seq = 0;
  const auto out = std::filesystem::temp_directory_path() /
                   ("vantu-dunstctl-" + std::to_string(::getpid()) + "-" + std::to_string(++seq));
  std::vector<std::string> argv{"dunstctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child ctl = Child::spawn(argv, env, out);
  const bool ok = ctl.wait() == 0;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  return ok ? text.str() : std::string();
}

// How many notifications dunst has "displayed", "waiting" or in its "history"; -1 when it cannot say.
inline int dunst_count(const std::map<std::string, std::string>& env, const std::string& what) {
  const std::string text = dunstctl(env, {"count", what});
  if (text.empty()) return -1;
  return std::stoi(text);
}

}  // namespace vantu::testing
