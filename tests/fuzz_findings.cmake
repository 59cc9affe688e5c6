# Regression tests for what the fuzz targets (tests/fuzz/) found, in the normal suites.
vex_test(unit_fuzz_findings
  SOURCES
    unit/client/http_forward_test.cpp
    unit/mux/duplicate_open_test.cpp
  DEPENDS vex_client vex_testsupport
  LABEL concurrency)
target_include_directories(unit_fuzz_findings PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/mux)
