# The soak's verdict logic (bench/soak/), built from its sources: the tests run in every
# preset, the soak itself only where the benchmarks are built.
vex_test(unit_soak_verdict
  SOURCES
    unit/soak/soak_verdict_test.cpp
    ${CMAKE_SOURCE_DIR}/bench/soak/server_phase.cpp
    ${CMAKE_SOURCE_DIR}/bench/soak/trend.cpp
  # Only for the compile settings the shared precompiled header was built with.
  DEPENDS vex_common
  LABEL core)
