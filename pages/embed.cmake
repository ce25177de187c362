# Writes the built-in pages as one C++ source: cmake -DOUT=<file.cpp> -DDIR=<pages folder> -P embed.cmake
# Each page carries its script inline, in place of its marker line.
# Pages whose endless animations step at a low rate carry the shared pacing script in place of its marker.
file(READ "${DIR}/shared/pace.js" pace_script)
function(inline_page name out)
  file(READ "${DIR}/${name}.html" html)
  file(READ "${DIR}/${name}.js" script)
  string(REPLACE "/*@${name}.js@*/\n" "${script}" html "${html}")
  string(REPLACE "/*@pace.js@*/\n" "${pace_script}" html "${html}")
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
string(REPLACE "/*@pace.js@*/\n" "${pace_script}" island "${island}")
inline_page(work work_html)
# The palette page carries its modules in one inline module: each module becomes a function scope whose exports
# are the fields of one object, and its imports read those objects (node tests import the same files).
file(READ "${DIR}/palette/palette.html" palette)
set(palette_script "")
foreach(part shared/voice_motion palette/call palette/clips palette/palette)
  file(READ "${DIR}/${part}.mjs" text)
  get_filename_component(module "${part}" NAME)
  string(REGEX MATCHALL "import {[^}]*} from '[^']*'" imports "${text}")
  foreach(statement IN LISTS imports)
    string(REGEX REPLACE "^import ({[^}]*}) from '[^']*/([a-z_]+)\\.mjs'$" "const \\1 = __module_\\2" binding "${statement}")
    string(REPLACE " as " ": " binding "${binding}")
    string(REPLACE "${statement}" "${binding}" text "${text}")
  endforeach()
  set(names "")
  string(REGEX MATCHALL "\nexport (async )?function [A-Za-z_$][A-Za-z0-9_$]*" found "${text}")
  foreach(item IN LISTS found)
    string(REGEX REPLACE ".* ([A-Za-z_$][A-Za-z0-9_$]*)$" "\\1" item "${item}")
    list(APPEND names "${item}")
  endforeach()
  string(REGEX MATCHALL "\nexport (const|let) [A-Za-z_$][A-Za-z0-9_$]*" found "${text}")
  foreach(item IN LISTS found)
    string(REGEX REPLACE ".* ([A-Za-z_$][A-Za-z0-9_$]*)$" "\\1" item "${item}")
    list(APPEND names "${item}")
  endforeach()
  string(REGEX MATCHALL "\nexport {[^}]*}" found "${text}")
  foreach(item IN LISTS found)
    string(REGEX REPLACE "[\n{} ]|export" "" item "${item}")
    string(REPLACE "," ";" item "${item}")
    list(APPEND names ${item})
  endforeach()
  string(REGEX REPLACE "\nexport {[^}]*};" "" text "${text}")
  string(REGEX REPLACE "\nexport " "\n" text "${text}")
  list(REMOVE_DUPLICATES names)
  list(JOIN names ", " exported)
  string(APPEND palette_script "const __module_${module} = (() => {\n${text}\nreturn { ${exported} };\n})();\n")
endforeach()
string(REPLACE "/*@palette.mjs@*/\n" "${palette_script}" palette "${palette}")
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

std::string_view palette_page() {
  return R\"vantu_page(${palette})vantu_page\";
}

std::string_view gadget_page() {
  return R\"vantu_page(${gadget_html})vantu_page\";
}

}  // namespace vantu::pages
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
