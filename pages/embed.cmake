# Writes the built-in pages as one C++ source: cmake -DOUT=<file.cpp> -DDIR=<pages folder> -P embed.cmake
# The connection page carries its script inline, in place of the marker line.
file(READ "${DIR}/offline.html" html)
file(READ "${DIR}/offline.js" script)
string(REPLACE "/*@offline.js@*/\n" "${script}" html "${html}")
file(WRITE "${OUT}.tmp" "// Generated from pages/ by embed.cmake; do not edit.
#include \"src/console/pages.hpp\"

namespace vantu::pages {

std::string_view connection_page() {
  return R\"vantu_page(${html})vantu_page\";
}

}  // namespace vantu::pages
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
