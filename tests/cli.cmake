# Tests of the headless client's own code (the processes themselves run in
# faults_process_cli and the packaging checks).
vex_test(unit_cli
  SOURCES
    unit/cli/profile_arguments_test.cpp
    unit/cli/update_info_test.cpp
    unit/cli/user_service_test.cpp
  DEPENDS vex_cli vex_testsupport
  LABEL core)
