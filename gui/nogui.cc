// The headless display and its installation.
#include "gui/nogui.h"

#include "pc_system.h"

// Creates the headless display object, publishes it as kv_gui and theGui, and routes the
// simulator's display hooks to it. The hook functions go through kv_gui and do nothing while it is
// null. Installing and destroying form a pair: the latter shuts the display down, unhooks and
// deletes it, after which a new install can run.
kv_nogui_gui_c *theGui = nullptr;

namespace {

void display_set_mode(disp_mode_t mode) {
  if (kv_gui) kv_gui->set_display_mode(mode);
}

void display_handle_events() {
  if (kv_gui) kv_gui->handle_events();
}

void display_shutdown() {
  if (!kv_gui) return;
  kv_gui->cleanup();
  kv_gui->exit();
}

}  // namespace

void kv_nogui_gui_c::specific_init(int, char **, unsigned, unsigned, unsigned) {
  guilog.put("NGUI");
  kv_param_bool_c *p = SIM ? SIM->get_param_bool("display.private_colormap") : nullptr;
  if (p && p->get()) guilog.info("private_colormap option ignored.");
}

void kv_nogui_gui_c::exit() { guilog.info("kv_nogui_gui_c::exit() not implemented yet."); }

int libnogui_LTX_plugin_init(plugin_t *, plugintype_t, int, char *[]) {
  if (genlog) genlog->info("installing %s module as the Kavro GUI", "nogui");
  theGui = new kv_nogui_gui_c();
  kv_gui = theGui;
  kv_sim_display_ops_t ops = {display_set_mode, display_handle_events, nullptr};
  kv_sim_set_display_ops(&ops);
  kv_display_shutdown = display_shutdown;
  return 0;
}

void libnogui_LTX_plugin_fini() {}

int kv_install_headless_display() {
  if (!kv_gui) libnogui_LTX_plugin_init(nullptr, PLUGTYPE_OPTIONAL, 0, nullptr);
  return kv_gui ? 1 : 0;
}

void kv_destroy_display() {
  if (!kv_gui) return;
  // Shutdown needs the live object, and the hooks are dropped before the delete so that none is
  // left behind for a display that is gone.
  display_shutdown();
  kv_display_shutdown = nullptr;
  kv_sim_set_display_ops(nullptr);
  delete kv_gui;
  kv_gui = nullptr;
  theGui = nullptr;
}
