// Setting up every log outlet of the application, first thing at start-up.
#pragma once

namespace vex {

// Routes the leveled facility into the run log alone (call sites on, every level passes),
// opens the run log's file and the app log's "vxc-gui.log" in the logs folder, and turns
// every line of the plain process-wide logger into an INFO record of the app log.
void initAppLogger();

// Takes a changed logs folder into use at once: the run log, the app log and every profile's
// store close their files and go on in the new folder. Nothing is lost in the move: each entry
// is written whole to the old file or the new one, and a file that cannot be opened in the
// new folder leaves its log writing to the old one.
void reopenLogFiles();

}  // namespace vex
