# Tests of lib/kcp: the protocol engine and FEC on their own, sessions over loopback UDP
# (with the multiplexer on top), and interoperability with kcp-go through a lossy relay.
vex_test(unit_kcp
  SOURCES
    unit/kcp/engine_test.cpp
    unit/kcp/fec_test.cpp
  DEPENDS vex_kcp
  LABEL core)

vex_test(integration_kcp
  SOURCES
    unit/kcp/session_test.cpp
  DEPENDS vex_kcp vex_mux vex_testsupport
  LABEL concurrency)

# The kcp-go peer is a program of the build machine.
if(VEX_CORE_ONLY)
  return()
endif()

# The kcp-go peer, built from Debian's Go packages in GOPATH mode. Without a Go toolchain
# the interoperability test reports itself skipped.
find_program(GO_PROGRAM go)
set(KCP_PEER "")
if(GO_PROGRAM AND EXISTS /usr/share/gocode/src/github.com/xtaci/kcp-go)
  set(KCP_PEER ${CMAKE_CURRENT_BINARY_DIR}/kcp-peer)
  add_custom_command(OUTPUT ${KCP_PEER}
    COMMAND ${CMAKE_COMMAND} -E env GOPATH=/usr/share/gocode GO111MODULE=off
            GOCACHE=${CMAKE_CURRENT_BINARY_DIR}/gocache HOME=${CMAKE_CURRENT_BINARY_DIR}
            ${GO_PROGRAM} build -o ${KCP_PEER} peer.go
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/interop/kcp
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/interop/kcp/peer.go
    COMMENT "Building the kcp-go peer")
  add_custom_target(kcp_peer ALL DEPENDS ${KCP_PEER})
endif()
# The benchmark runs the same peer.
set(VEX_KCP_PEER "${KCP_PEER}" CACHE INTERNAL "the kcp-go peer program")

vex_test(interop_kcp
  SOURCES
    interop/kcp/interop_test.cpp
  DEPENDS vex_kcp vex_testsupport
  LABEL core)
target_include_directories(interop_kcp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/kcp)
target_compile_definitions(interop_kcp PRIVATE VEX_KCP_PEER="${KCP_PEER}")
if(KCP_PEER)
  add_dependencies(interop_kcp kcp_peer)
endif()
