# Tests of peer-to-peer setup: the port arithmetic, the probe targets, address resolving,
# and hole punching on loopback against a scripted server and visitor, the visitor's KCP
# session with its multiplexer streams, and strangers who try to take the visitor's place.
# The punching shares one socket between several tasks, so CI also runs it under
# ThreadSanitizer.
vex_test(unit_p2p
  SOURCES
    unit/client/p2p/ports_test.cpp
    unit/client/p2p/probe_targets_test.cpp
    unit/client/p2p/socket_test.cpp
  DEPENDS vex_client vex_testsupport
  LABEL core)

vex_test(integration_p2p
  SOURCES
    integration/p2p/udp_peer.cpp
    integration/p2p/punch_test.cpp
    integration/p2p/kcp_visitor.cpp
    integration/p2p/serve_test.cpp
  DEPENDS vex_client vex_kcp vex_testserver vex_e2esupport vex_testsupport
  LABEL concurrency)
