# The libraries a cross build takes from the build machine: the header-only Boost and
# nlohmann-json of Debian, and GoogleTest compiled from Debian's sources for the target.
#
# The host headers are reached through a folder holding only links to them: adding
# /usr/include itself would mix the build machine's C library headers into the target's.
set(VEX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(name boost nlohmann)
  if(NOT EXISTS /usr/include/${name})
    message(FATAL_ERROR "/usr/include/${name} is missing: run scripts/install-deps.sh")
  endif()
  file(MAKE_DIRECTORY ${VEX_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${name} ${VEX_HOST_HEADERS}/${name} SYMBOLIC)
endforeach()

# Boost.System is header-only in Boost 1.81; Asio needs the Windows socket libraries.
add_library(Boost::system INTERFACE IMPORTED)
target_include_directories(Boost::system SYSTEM INTERFACE ${VEX_HOST_HEADERS})
target_link_libraries(Boost::system INTERFACE ws2_32 mswsock)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${VEX_HOST_HEADERS})

if(VEX_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its CMake project defines the GTest:: names that find_package(GTest) gives natively.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
