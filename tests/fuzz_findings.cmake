# Regression tests for what the fuzz targets (tests/fuzz/) found, in the normal suites.
vex_test(unit_fuzz_findings
  SOURCES
    unit/client/http_forward_test.cpp
  DEPENDS vex_client vex_testsupport
  LABEL core)
