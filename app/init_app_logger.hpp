// Setting up every log outlet of the application, first thing at start-up.
#pragma once

namespace vex {

// Routes the leveled facility into the run log alone (call sites on, every level passes),
// opens the run log's file and the app log's "vxc-gui.log" in the logs folder, and turns
// every line of the plain process-wide logger into an INFO record of the app log.
void initAppLogger();

}  // namespace vex
