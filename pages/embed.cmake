# Writes the built-in pages as one C++ source: cmake -DOUT=<file.cpp> -DDIR=<pages folder> -P embed.cmake
# Each page carries its script inline, in place of its marker line.
function(inline_page name out)
  file(READ "${DIR}/${name}.html" html)
  file(READ "${DIR}/${name}.js" script)
  string(REPLACE "/*@${name}.js@*/\n" "${script}" html "${html}")
  set(${out} "${html}" PARENT_SCOPE)
endfunction()
inline_page(offline html)
inline_page(recording recording_html)
# The call island's page carries its module inline; node tests import the same file.
file(READ "${DIR}/call/island.html" island)
file(READ "${DIR}/call/island.mjs" island_script)
file(READ "${DIR}/shared/voice_motion.mjs" motion_script)
# One inline module: the shared motion first, then the island's own without its import of it.
string(REGEX REPLACE "import {[^}]*} from '../shared/voice_motion.mjs';\n" "" island_script "${island_script}")
string(REPLACE "/*@island.mjs@*/\n" "${motion_script}${island_script}" island "${island}")
inline_page(work work_html)
# The gadget page carries its modules inline, in dependency order, without their imports of each other; node tests
# import the same files.
set(gadget_script "")
foreach(module texts sections loop gadget)
  file(READ "${DIR}/gadget/${module}.mjs" module_script)
  string(REGEX REPLACE "import {[^}]*} from '\\./[a-z]+\\.mjs';\n" "" module_script "${module_script}")
  string(APPEND gadget_script "${module_script}")
endforeach()
file(READ "${DIR}/gadget/gadget.html" gadget_html)
string(REPLACE "/*@gadget.mjs@*/\n" "${gadget_script}" gadget_html "${gadget_html}")
file(WRITE "${OUT}.tmp" "// Generated from pages/ by embed.cmake; do not edit.
#include \"src/console/pages.hpp\"

namespace vantu::pages {

std::string_view connection_page() {
  return R\"vantu_page(${html})vantu_page\";
}

std::string_view recording_page() {
  return R\"vantu_page(${recording_html})vantu_page\";
}

std::string_view call_island_page() {
  return R\"vantu_page(${island})vantu_page\";
}

std::string_view work_island_page() {
  return R\"vantu_page(${work_html})vantu_page\";
}

std::string_view gadget_page() {
  return R\"vantu_page(${gadget_html})vantu_page\";
}

}  // namespace vantu::pages
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
