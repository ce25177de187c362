# Warnings as errors on our own code only; third-party headers come in as SYSTEM.
function(vantu_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable whose cases are registered with CTest under one label.
function(vantu_test name label)
  add_executable(${name} ${ARGN})
  vantu_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
