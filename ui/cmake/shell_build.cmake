# Builds the shell: emscripten compiles and links the page's module, the artwork is drawn, and the packer turns
# both into the asset table (sets _table).

find_program(VANTU_EMXX em++ REQUIRED)
find_program(VANTU_RSVG rsvg-convert REQUIRED)
find_program(VANTU_CWEBP cwebp REQUIRED)
find_program(VANTU_WOFF2 woff2_compress REQUIRED)

set(_web ${CMAKE_CURRENT_BINARY_DIR}/web)
# emscripten has its own system headers; the one library the shell shares with the host is header-only.
find_path(VANTU_NLOHMANN_INCLUDE nlohmann/json.hpp REQUIRED)
file(MAKE_DIRECTORY ${_web}/include)
file(CREATE_LINK ${VANTU_NLOHMANN_INCLUDE}/nlohmann ${_web}/include/nlohmann SYMBOLIC)

set(_em_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
# Release code with no build paths inside, so every build tree gives the same bytes and the same file names.
set(_em_cflags -std=c++20 -Os -DNDEBUG -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR} -isystem ${_web}/include
    -ffile-prefix-map=${_web}/include=include -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# One object per source, so an edit recompiles only its own file.
set(_objects)
foreach(_src IN LISTS VANTU_SHELL_LOGIC_SOURCES ITEMS src/web/main.cpp)
  string(REPLACE "/" "_" _name ${_src})
  set(_obj ${_web}/obj/${_name}.o)
  add_custom_command(
    OUTPUT ${_obj}
    COMMAND ${_em_env} ${VANTU_EMXX} ${_em_cflags} -MD -MF ${_obj}.d -c ${CMAKE_CURRENT_SOURCE_DIR}/${_src} -o ${_obj}
    DEPENDS ${_src}
    DEPFILE ${_obj}.d
    COMMENT "em++ ${_src}"
    VERBATIM)
  list(APPEND _objects ${_obj})
endforeach()

set(_glue ${_web}/out/vantu-desktop-ui.js)
set(_wasm ${_web}/out/vantu-desktop-ui.wasm)
add_custom_command(
  OUTPUT ${_glue} ${_wasm}
  COMMAND ${_em_env} ${VANTU_EMXX} -Os -lembind -sMODULARIZE=1 -sEXPORT_NAME=createVantuModule -sENVIRONMENT=web
          -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 -sALLOW_MEMORY_GROWTH=1
          --extern-post-js ${CMAKE_CURRENT_SOURCE_DIR}/web/esm-wrapper.js ${_objects} -o ${_glue}
  DEPENDS ${_objects} web/esm-wrapper.js
  COMMENT "Linking the shell's WebAssembly module"
  VERBATIM)

set(_art_sources art/build-art.sh art/bix.svg art/wren.svg art/lyra.svg art/universe.svg art/vantu-symbol.svg)
set(_art ${_web}/art)
set(_art_outputs
  ${_art}/characters/bix.webp ${_art}/characters/wren.webp ${_art}/characters/lyra.webp ${_art}/universe.webp
  ${_art}/vantu-symbol.svg ${_art}/fonts/caveat-latin.woff2 ${_art}/fonts/OFL-Caveat.txt)
add_custom_command(
  OUTPUT ${_art_outputs}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/art/build-art.sh ${_art}
  DEPENDS ${_art_sources}
  COMMENT "Drawing the shell's artwork"
  VERBATIM)

add_executable(vantu_shell_pack tools/pack.cpp)
vantu_defaults(vantu_shell_pack)
target_link_libraries(vantu_shell_pack PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(_table ${_web}/shell_assets.cpp)
add_custom_command(
  OUTPUT ${_table} ${_web}/dist/index.html
  COMMAND vantu_shell_pack --template ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html.in --glue ${_glue} --wasm ${_wasm}
          --css ${CMAKE_CURRENT_SOURCE_DIR}/web/styles.css --art ${_art} --readme ${CMAKE_CURRENT_SOURCE_DIR}/art/README.md
          --out-dir ${_web}/dist --out-cpp ${_table}
  DEPENDS vantu_shell_pack ${_glue} ${_wasm} ${_art_outputs} web/index.html.in web/styles.css art/README.md
  COMMENT "Packing the shell into the asset table"
  VERBATIM)

