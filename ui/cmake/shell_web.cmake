# The WebAssembly build of the shell with emscripten (a toolchain of its own, not the host compiler), the
# artwork, and the embedded asset table generated from both.

# Global, so the tests can reach them too.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED)
set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_GLOBAL TRUE)

if(VANTU_SHELL_FROM AND EXISTS ${VANTU_SHELL_FROM}/shell_assets.cpp)
  set(_web ${VANTU_SHELL_FROM})
  set(_table ${_web}/shell_assets.cpp)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/shell_build.cmake)
endif()
# Where the packed shell is, for the tests that read its files.
set(VANTU_SHELL_WEB_DIR ${_web} CACHE INTERNAL "")

# The table type, its lookup and the serving rules of the application scheme.
add_library(vantu_assets STATIC ${PROJECT_SOURCE_DIR}/src/config/assets.cpp)
vantu_defaults(vantu_assets)
target_link_libraries(vantu_assets PUBLIC vantu_base PRIVATE PkgConfig::BROTLI)

# The shell as embedded in the executable.
add_library(vantu_shell_assets STATIC ${_table})
vantu_defaults(vantu_shell_assets)
target_link_libraries(vantu_shell_assets PUBLIC vantu_assets)
