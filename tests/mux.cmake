# Tests of the stream multiplexer. All of them exercise concurrent code, so CI also runs
# them under ThreadSanitizer and AddressSanitizer.
vex_test(unit_mux
  SOURCES
    unit/mux/frame_test.cpp
    unit/mux/buf_chain_test.cpp
    unit/mux/priority_queue_test.cpp
    unit/mux/rates_test.cpp
    unit/mux/session_test.cpp
    unit/mux/stream_test.cpp
    unit/mux/peer_limits_test.cpp
  DEPENDS vex_mux vex_testsupport
  LABEL concurrency)

vex_library(vex_mux_traffic
  SOURCES
    integration/mux_traffic.cpp
  DEPENDS vex_mux vex_testsupport)

vex_test(integration_mux
  SOURCES
    integration/mux_loopback_test.cpp
  DEPENDS vex_mux_traffic
  LABEL concurrency)

# Full-size traffic, too slow for the sanitizer builds: label "load" runs in `make test` only.
vex_test(integration_mux_load
  SOURCES
    integration/mux_load_test.cpp
  DEPENDS vex_mux_traffic
  LABEL load)
