# Tests of the application's logging.
vex_test(unit_app_logging
  SOURCES
    unit/app/logging_test_env.cpp
    unit/app/ring_buffer_test.cpp
    unit/app/rotating_file_writer_test.cpp
    unit/app/local_time_test.cpp
    unit/app/app_log_test.cpp
    unit/app/run_log_test.cpp
    unit/app/client_log_store_test.cpp
    unit/app/reopen_log_files_test.cpp
  DEPENDS vex_app_core vex_testsupport
  LABEL core)

# The session logger writes for the client library, which needs OpenSSL and Snappy.
if(VEX_CORE_ONLY)
  return()
endif()
target_sources(unit_app_logging PRIVATE unit/app/trpc_logger_test.cpp)
target_link_libraries(unit_app_logging PRIVATE vex_app)

vex_test(unit_app_logging_concurrency
  SOURCES
    unit/app/logging_test_env.cpp
    unit/app/logging_concurrency_test.cpp
  DEPENDS vex_app vex_testsupport
  LABEL concurrency)
