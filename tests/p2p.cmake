# Tests of peer-to-peer setup: the port arithmetic, and hole punching on loopback against a
# scripted server and visitor, and the visitor's KCP session with its multiplexer streams.
# The punching shares one socket between several tasks, so CI also runs it under
# ThreadSanitizer.
vex_test(unit_p2p
  SOURCES
    unit/client/p2p/ports_test.cpp
  DEPENDS vex_client
  LABEL core)

vex_test(integration_p2p
  SOURCES
    integration/p2p/udp_peer.cpp
    integration/p2p/punch_test.cpp
    integration/p2p/kcp_visitor.cpp
    integration/p2p/serve_test.cpp
  DEPENDS vex_client vex_kcp vex_testserver vex_e2esupport vex_testsupport
  LABEL concurrency)
