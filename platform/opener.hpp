#pragma once
// Opens a URL with the desktop's default handler (the browser for web addresses). The Linux implementation is in
// platform/linux/opener.hpp; tests use a recording fake.

#include <string_view>

#include "base/error.hpp"

namespace vantu::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands the URL over; an error when the handler could not be started or reported a failure.
  virtual Status open(std::string_view url) = 0;
};

// Opens nothing: every call fails. For an assembly given no opener.
class UnavailableOpener final : public Opener {
 public:
  Status open(std::string_view) override { return Error("no opener on this assembly"); }
};

}  // namespace vantu::platform
