# Shared settings for every target of the project: the warnings (errors with VEX_WERROR),
# the Asio configuration (separately compiled, no deprecated names) and the precompiled
# header that keeps coroutine-heavy files affordable on small machines.
#
# The precompiled header is built once, by vex_pch, and reused by every other target: a
# header of Asio with debug information is a few hundred megabytes, one per target would
# fill a small build machine's disk.

function(vex_compile_settings target)
  # GCC 12 mistakes Asio's coroutine-frame allocator for a mismatched new/delete pair when
  # optimising, reports array bounds falsely inside inlined std::string and std::copy code at
  # -O2 (array-bounds, stringop-overread and -overflow: known false positives of that release),
  # and counts members left to their default member initialisers in designated initialisers
  # ({.limit = 1s}) as missing.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wno-missing-field-initializers)
  if(VEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete -Wno-array-bounds
      -Wno-stringop-overread -Wno-stringop-overflow)
  endif()
  target_compile_definitions(${target} PUBLIC
    BOOST_ASIO_SEPARATE_COMPILATION
    BOOST_ASIO_NO_DEPRECATED
    BOOST_ASIO_DISABLE_BOOST_COROUTINE)
endfunction()

add_library(vex_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
vex_compile_settings(vex_pch)
target_link_libraries(vex_pch PUBLIC Boost::system)
target_precompile_headers(vex_pch PRIVATE ${CMAKE_SOURCE_DIR}/lib/common/pch.hpp)
if(NOT VEX_CORE_ONLY)
  target_link_libraries(vex_pch PUBLIC OpenSSL::SSL)
  target_precompile_headers(vex_pch PRIVATE ${CMAKE_SOURCE_DIR}/lib/common/pch_with_tls.hpp)
endif()
if(WIN32)
  target_precompile_headers(vex_pch PRIVATE ${CMAKE_SOURCE_DIR}/lib/common/pch_windows.hpp)
endif()

function(vex_configure_target target)
  vex_compile_settings(${target})
  target_precompile_headers(${target} REUSE_FROM vex_pch)
endfunction()

# vex_library(NAME SOURCES... [DEPENDS targets...])
function(vex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  vex_configure_target(${name})
endfunction()

# vex_test(NAME SOURCES... DEPENDS targets... [LABEL label])
function(vex_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  vex_configure_target(${name})
  # ThreadSanitizer builds only what it runs: the tests labelled "concurrency".
  if(ARG_LABEL STREQUAL "concurrency")
    add_dependencies(concurrency_tests ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 120)
endfunction()
