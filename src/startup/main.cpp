#include "base/log.hpp"

int main() {
  vantu::log::info("vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});
  return 0;
}
