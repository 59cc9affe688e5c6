# Tests of peer-to-peer setup: the port arithmetic, and hole punching on loopback against a
# scripted server and visitor. The punching shares one socket between several tasks, so CI
# also runs it under ThreadSanitizer.
vex_test(unit_p2p
  SOURCES
    unit/client/p2p_ports_test.cpp
  DEPENDS vex_client
  LABEL core)

vex_test(integration_p2p
  SOURCES
    integration/p2p/udp_peer.cpp
    integration/p2p/punch_test.cpp
  DEPENDS vex_client vex_testsupport
  LABEL concurrency)
