# Writes the launcher's page as one C++ source: cmake -DOUT=<file.cpp> -DDIR=<pages/launcher> -P embed.cmake
# Its modules go inline, in import order, as one module script without their imports of each other.
file(READ "${DIR}/launcher.html" html)
set(script "")
foreach(module blanks texts launcher)
  file(READ "${DIR}/${module}.mjs" text)
  string(REGEX REPLACE "import {[^}]*} from '\\./[a-z_]+\\.mjs';\n" "" text "${text}")
  string(APPEND script "${text}")
endforeach()
string(REPLACE "/*@launcher.mjs@*/\n" "${script}" html "${html}")
file(WRITE "${OUT}.tmp" "// Generated from pages/launcher/ by its embed.cmake; do not edit.
#include \"src/palette/launcher.hpp\"

namespace vantu::launcher {

std::string_view page() {
  return R\"vantu_page(${html})vantu_page\";
}

}  // namespace vantu::launcher
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
