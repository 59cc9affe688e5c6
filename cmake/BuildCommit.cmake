# The commit a build was configured from, for the programs' --version: `git describe` of the
# source tree when it is a git checkout (with "-dirty" for uncommitted changes), "unknown"
# otherwise (a source archive). Read at configure time: re-run CMake to refresh it.
find_package(Git QUIET)
set(VEX_BUILD_COMMIT "unknown")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} describe --always --dirty --abbrev=12
    OUTPUT_VARIABLE described
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(status EQUAL 0 AND NOT described STREQUAL "")
    set(VEX_BUILD_COMMIT "${described}")
  endif()
endif()
message(STATUS "Build commit: ${VEX_BUILD_COMMIT}")
# configure_file rewrites the file only when the text changes, so an unchanged commit
# rebuilds nothing.
configure_file(${CMAKE_SOURCE_DIR}/lib/common/build_commit.cpp.in
               ${CMAKE_BINARY_DIR}/generated/build_commit.cpp @ONLY)
