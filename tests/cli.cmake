# Tests of the headless client's own code (the processes themselves run in
# faults_process_cli and the packaging checks).
vex_test(unit_cli
  SOURCES
    unit/cli/profile_arguments_test.cpp
    unit/cli/update_info_test.cpp
    unit/cli/user_service_test.cpp
  DEPENDS vex_cli vex_testsupport
  LABEL core)

vex_test(integration_cli_service
  SOURCES
    integration/cli/user_service_process_test.cpp
  DEPENDS vex_testsupport
  LABEL core)
target_compile_definitions(integration_cli_service PRIVATE
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>" VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(integration_cli_service vxc vxc-testserver)
