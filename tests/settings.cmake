# Tests of the settings, start at login and the self-updater.
vex_test(unit_app_settings
  SOURCES
    unit/app/settings_test.cpp
  DEPENDS vex_app_core vex_testsupport
  LABEL core)
if(WIN32)
  target_sources(unit_app_settings PRIVATE unit/app/startup_service_windows_test.cpp)
else()
  target_sources(unit_app_settings PRIVATE unit/app/startup_service_linux_test.cpp)
endif()

# The updater needs libcurl and libzip.
if(VEX_CORE_ONLY)
  return()
endif()
find_package(libzip CONFIG REQUIRED)

vex_test(unit_app_updater
  SOURCES
    unit/app/updater_rules_test.cpp
    unit/app/package_owner_test.cpp
  DEPENDS vex_app
  LABEL core)

# Against a local HTTPS server with a test authority; the ZIP packages are made by the tests.
vex_test(integration_updater
  SOURCES
    unit/app/updater_https_test.cpp
  DEPENDS vex_app vex_testsupport libzip::zip OpenSSL::Crypto
  LABEL core)
target_compile_definitions(integration_updater PRIVATE VEX_VXC_PATH="$<TARGET_FILE:vxc>")
add_dependencies(integration_updater vxc)
