#pragma once
// Files built into the dev service: the test console's sources under "console/" and the test users under "data/".

#include <string_view>
#include <vector>

namespace vantu::devservice {

struct EmbeddedFile {
  std::string_view name;  // relative to tools/devservice
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& embedded_files();

}  // namespace vantu::devservice
