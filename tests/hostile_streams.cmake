# Hostile peers against the client's tunnel streams over loopback: a server that floods
# opens without links, dials that exhaust their slots or the process's descriptors, and
# outside parties whose HTTP requests cannot be framed.
vex_library(vex_hostilestreamsupport
  SOURCES
    integration/hostile_streams/hostile_tunnel.cpp
  DEPENDS vex_muxfaultsupport)

vex_test(hostile_streams
  SOURCES
    integration/hostile_streams/link_flood_test.cpp
    integration/hostile_streams/dial_slots_test.cpp
    integration/hostile_streams/descriptor_exhaustion_test.cpp
    integration/hostile_streams/http_coding_test.cpp
  DEPENDS vex_hostilestreamsupport
  LABEL core)


# At full size, run by hand against `vxc` itself: it prints what it measures.
add_executable(hostile_streams_full integration/hostile_streams/flood_cycles_full.cpp)
target_link_libraries(hostile_streams_full PRIVATE vex_hostilestreamsupport GTest::gtest
  GTest::gtest_main)
vex_configure_target(hostile_streams_full)
target_compile_definitions(hostile_streams_full PRIVATE VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(hostile_streams_full vxc)
