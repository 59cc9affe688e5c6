# Hostile servers against the headless client process: floods of what a server can send,
# with the client's memory, log lines, reconnect and descriptors checked. VEX_HOSTILE_FRAMES
# sets the flood size (`make hostile` runs them at full size).
vex_library(vex_hostilesupport
  SOURCES
    integration/hostile/vxc_under_attack.cpp
  DEPENDS vex_muxfaultsupport)
target_compile_definitions(vex_hostilesupport PUBLIC VEX_VXC_PATH="$<TARGET_FILE:vxc>")

vex_test(hostile_peers
  SOURCES
    integration/hostile/hostile_peer_test.cpp
  DEPENDS vex_hostilesupport
  LABEL core)
add_dependencies(hostile_peers vxc)
