#pragma once
// The cost tools' one option: how long each measured phase lasts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vantu::bench {

// `--seconds S` (at least 1), else `fallback`; none, after printing the usage, for anything else.
inline std::optional<int> seconds_arg(int argc, char** argv, int fallback) {
  int seconds = fallback;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
      return std::nullopt;
    }
  }
  return seconds;
}

}  // namespace vantu::bench
