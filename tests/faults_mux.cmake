# Fault tests of the client's multiplexer and tunnel over real loopback sockets: a stalled
# server process, a target that never reads, half-closed targets, and a server that writes
# frames that break the rules (a burst of opens, lying window reports).
vex_library(vex_muxfaultsupport
  SOURCES
    integration/faults/fault_support.cpp
    integration/faults/raw_tunnel.cpp
  DEPENDS vex_client vex_testserver vex_testsupport vex_e2esupport)

vex_test(faults_mux
  SOURCES
    integration/faults/stalled_server_test.cpp
    integration/faults/unread_target_test.cpp
    integration/faults/half_close_test.cpp
    integration/faults/open_flood_test.cpp
    integration/faults/window_lies_test.cpp
  DEPENDS vex_muxfaultsupport
  LABEL core)
target_compile_definitions(faults_mux PRIVATE
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>")
add_dependencies(faults_mux vxc-testserver)
