# Process-level faults: a server process killed mid-transfer, a data file that cannot be
# written, and what the headless client leaves behind of a verify key. Programs of the build
# run as child processes.
vex_test(faults_process_server
  SOURCES
    integration/faults_process/server_kill_test.cpp
  DEPENDS vex_app vex_client vex_testsupport vex_e2esupport
  LABEL core)
target_compile_definitions(faults_process_server PRIVATE
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>")
add_dependencies(faults_process_server vxc-testserver)

vex_test(faults_process_data_file
  SOURCES
    integration/faults_process/unwritable_data_file_test.cpp
  DEPENDS vex_app vex_testsupport
  LABEL core)

vex_test(faults_process_cli
  SOURCES
    integration/faults_process/cli_key_privacy_test.cpp
    integration/faults_process/cli_import_test.cpp
    integration/faults_process/cli_traffic_test.cpp
  DEPENDS vex_testsupport
  LABEL core)
target_compile_definitions(faults_process_cli PRIVATE
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>" VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(faults_process_cli vxc vxc-testserver)

# The client and the server in two network namespaces of the test's own (root only; skipped
# elsewhere): a path cut and restored.
vex_test(netns_path_change
  SOURCES
    integration/netns/path_change_test.cpp
  DEPENDS vex_testsupport
  LABEL core)
target_compile_definitions(netns_path_change PRIVATE
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>" VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(netns_path_change vxc vxc-testserver)

# The headless client's certificate pins, against an in-process test server that switches
# certificates.
vex_test(cli_pin
  SOURCES
    integration/cli/cli_pin_test.cpp
  DEPENDS vex_testserver vex_testsupport
  LABEL core)
target_compile_definitions(cli_pin PRIVATE VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(cli_pin vxc)
