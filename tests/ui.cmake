# Tests of the desktop application: the view-models against a scripted core, every QML file
# loaded and drawn offscreen (screenshots in build/screenshots/), qmllint, and the shell's
# window, tray and single-instance behaviour. Built only when Qt is.
if(NOT TARGET vex_ui)
  return()
endif()

function(vex_ui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ui/ui_test_main.cpp ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${name} PRIVATE vex_ui Qt6::Test GTest::gtest GTest::gmock)
  vex_compile_settings(${name})
  # The test main picks the offscreen platform itself. Under AddressSanitizer the leak check is
  # off: Qt's raster paint engine and image caches of the offscreen platform are never freed
  # at exit and are reported as (indirect) leaks with no frame of ours.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS core TIMEOUT 120
               ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endfunction()

vex_ui_test(unit_ui SOURCES ui/view_models_test.cpp ui/qml_test.cpp ui/process_test.cpp
  ui/single_instance_test.cpp ui/core_backend_test.cpp ui/language_test.cpp)
target_compile_definitions(unit_ui PRIVATE
  VEX_SCREENSHOT_DIR="${PROJECT_SOURCE_DIR}/build/screenshots"
  VEX_DESKTOP_PATH="$<TARGET_FILE:vex-desktop>"
  VEX_TESTSERVER_PATH="$<TARGET_FILE:vxc-testserver>")
add_dependencies(unit_ui vex-desktop vxc-testserver)

# qmllint over every QML file of the application, against the module's generated type
# information; any warning fails.
set(VEX_QML_SOURCES)
foreach(file IN LISTS VEX_QML_FILES)
  list(APPEND VEX_QML_SOURCES ${PROJECT_SOURCE_DIR}/ui/${file})
endforeach()
add_test(NAME ui_qmllint
  COMMAND $<TARGET_FILE:Qt6::qmllint> -I ${CMAKE_BINARY_DIR}/qml ${VEX_QML_SOURCES})
set_tests_properties(ui_qmllint PROPERTIES LABELS core)

# The English translation holds every text of the sources, each translated.
add_test(NAME ui_translations_complete
  COMMAND ${CMAKE_COMMAND} -DLUPDATE=$<TARGET_FILE:Qt6::lupdate> -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DTS_FILE=${PROJECT_SOURCE_DIR}/ui/translations/vex_en.ts
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/translations_check
          -P ${CMAKE_CURRENT_SOURCE_DIR}/ui/translations_check.cmake)
set_tests_properties(ui_translations_complete PROPERTIES LABELS core)
