#pragma once

namespace framework::gtk {

// Keeps the UI process off GL. Its web views paint without the engine's
// compositor, so it only ever shows pixels the web process drew; yet GTK and
// the engine open a GL display at start-up to look for GPU features that only
// the compositor uses, which loads the GL driver (with a software driver, a
// compiler library of tens of megabytes). Call before GTK starts.
void paint_ui_in_software();

}  // namespace framework::gtk
