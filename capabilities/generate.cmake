# Turns the capability declarations (*.json here) into a C++ data table, so the program parses nothing at
# start-up. Run as: cmake -DOUT=<file.cpp> -DINPUTS=<a.json;b.json;...> -P generate.cmake
cmake_minimum_required(VERSION 3.25)

function(require_plain value where)
  if(value MATCHES "[\"\\\\]" OR value MATCHES "[\r\n]")
    message(FATAL_ERROR "${where}: quotes, backslashes and line breaks are not allowed: ${value}")
  endif()
endfunction()

# Emits `static constexpr std::string_view <name>[] = {...};` for a JSON array (or nothing when empty) and
# sets <out_ref> to the expression naming it as a span.
function(emit_list json member name where out_code out_ref)
  string(JSON kind ERROR_VARIABLE err TYPE "${json}" ${member})
  if(err)
    set(${out_code} "" PARENT_SCOPE)
    set(${out_ref} "{}" PARENT_SCOPE)
    return()
  endif()
  if(NOT kind STREQUAL "ARRAY")
    message(FATAL_ERROR "${where}: ${member} must be a list")
  endif()
  string(JSON count LENGTH "${json}" ${member})
  if(count EQUAL 0)
    set(${out_code} "" PARENT_SCOPE)
    set(${out_ref} "{}" PARENT_SCOPE)
    return()
  endif()
  math(EXPR last "${count} - 1")
  set(code "constexpr std::string_view ${name}[] = {\n")
  foreach(i RANGE ${last})
    string(JSON item GET "${json}" ${member} ${i})
    require_plain("${item}" "${where}")
    string(APPEND code "    \"${item}\",\n")
  endforeach()
  string(APPEND code "};\n")
  set(${out_code} "${code}" PARENT_SCOPE)
  set(${out_ref} "${name}" PARENT_SCOPE)
endfunction()

set(lists "")
set(entries "")
set(n 0)
list(SORT INPUTS)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" json)
  get_filename_component(where "${input}" NAME)
  string(JSON identifier ERROR_VARIABLE err GET "${json}" identifier)
  if(err)
    message(FATAL_ERROR "${where}: ${err}")
  endif()
  require_plain("${identifier}" "${where}")
  string(JSON local ERROR_VARIABLE err GET "${json}" local)
  if(err)
    set(local OFF)
  endif()
  if(local)
    set(local_text "true")
  else()
    set(local_text "false")
  endif()
  emit_list("${json}" windows "k${n}_windows" "${where}" code_w ref_w)
  emit_list("${json}" "remote;urls" "k${n}_remote" "${where}" code_r ref_r)
  emit_list("${json}" permissions "k${n}_permissions" "${where}" code_p ref_p)
  string(APPEND lists "// ${where}\n${code_w}${code_r}${code_p}\n")
  string(APPEND entries "    CapabilityDecl{\"${identifier}\", ${ref_w}, ${local_text}, ${ref_r}, ${ref_p}},\n")
  math(EXPR n "${n} + 1")
endforeach()

set(text "// Generated from capabilities/*.json by capabilities/generate.cmake; edit the JSON files instead.
#include \"src/config/capabilities.hpp\"

namespace vantu::config {
namespace {

${lists}constexpr CapabilityDecl kDecls[] = {
${entries}};

}  // namespace

std::span<const CapabilityDecl> builtin_capabilities() { return kDecls; }

}  // namespace vantu::config
")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
