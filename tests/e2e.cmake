# End-to-end tests: outside program, test server, client, target.
vex_library(vex_e2esupport
  SOURCES
    integration/e2e/recording_logger.cpp
    integration/e2e/session.cpp
    integration/e2e/targets.cpp
  DEPENDS
    vex_client vex_testserver vex_testsupport)

vex_test(e2e_tcp
  SOURCES
    integration/e2e/tcp_relay_test.cpp
    integration/e2e/wrapping_test.cpp
  DEPENDS vex_client vex_testserver vex_testsupport vex_e2esupport
  LABEL concurrency)

vex_test(e2e_session
  SOURCES
    integration/e2e/session_test.cpp
    integration/e2e/bad_link_test.cpp
  DEPENDS vex_client vex_testserver vex_testsupport vex_e2esupport
  LABEL core)

vex_test(e2e_kinds
  SOURCES
    integration/e2e/http_relay_test.cpp
    integration/e2e/udp_relay_test.cpp
    integration/e2e/proxy_protocol_test.cpp
  DEPENDS vex_client vex_testserver vex_testsupport vex_e2esupport
  LABEL core)

vex_test(unit_testserver
  SOURCES
    unit/testserver/link_json_test.cpp
  DEPENDS vex_testserver
  LABEL core)

# Its own program: the application's logging is process-wide.
vex_test(e2e_app
  SOURCES
    integration/e2e/key_privacy_test.cpp
    integration/e2e/supervisor_server_test.cpp
    integration/e2e/certificate_pin_test.cpp
  DEPENDS vex_app vex_testserver vex_testsupport vex_e2esupport
  LABEL core)
