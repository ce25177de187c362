# Writes a C++ source whose one function answers a file's bytes as text:
#   cmake -DIN=<file> -DOUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -P embed_text.cmake
# The function, std::string_view NAMESPACE::FUNCTION(), is declared in a header of its user.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
const char kText[] = {${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() { return {kText, ${size}}; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
