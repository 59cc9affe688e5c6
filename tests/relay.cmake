# Tests of link wrapping and relaying.
vex_test(unit_snappy_framing
  SOURCES
    unit/relay/snappy_framing_test.cpp
  DEPENDS vex_relay
  LABEL core)

vex_test(unit_relay
  SOURCES
    unit/relay/snappy_conn_test.cpp
    unit/relay/copy_buffer_test.cpp
    unit/relay/copy_wait_group_test.cpp
    unit/relay/traffic_test.cpp
  DEPENDS vex_relay vex_testsupport
  LABEL concurrency)

vex_test(integration_relay
  SOURCES
    integration/relay_tcp_test.cpp
  DEPENDS vex_relay vex_testserver vex_testsupport
  LABEL concurrency)

vex_test(interop_snappy
  SOURCES
    interop/snappy_interop_test.cpp
  DEPENDS vex_relay vex_testsupport
  LABEL core)
target_compile_definitions(interop_snappy PRIVATE
  VEX_SNAPPY_PEER="${CMAKE_CURRENT_SOURCE_DIR}/interop/snappy_framing_peer.py")
