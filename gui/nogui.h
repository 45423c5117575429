// The headless display: every drawing operation does nothing, so the display
// base's handlers, snapshot check and tile functions are what remains.
#ifndef KV_GUI_NOGUI_H
#define KV_GUI_NOGUI_H

#include "gui/gui.h"
#include "plugin.h"

class kv_nogui_gui_c : public kv_gui_c {
 public:
  void specific_init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize,
                     unsigned header_bar_y) override;
  void text_update(uint8_t *, uint8_t *, unsigned long, unsigned long,
                   kv_vga_tminfo_t *) override {}
  void graphics_tile_update(uint8_t *, unsigned, unsigned) override {}
  void handle_events() override {}
  void flush() override {}
  void clear_screen() override {}
  bool palette_change(uint8_t, uint8_t, uint8_t, uint8_t) override { return false; }
  void dimension_update(unsigned, unsigned, unsigned, unsigned, unsigned) override {}
  unsigned create_bitmap(const unsigned char *, unsigned, unsigned) override { return 0; }
  unsigned headerbar_bitmap(unsigned, unsigned, void (*)()) override { return 0; }
  void replace_bitmap(unsigned, unsigned) override {}
  void show_headerbar() override {}
  bool get_clipboard_text(uint8_t **, int32_t *) override { return false; }
  bool set_clipboard_text(char *, uint32_t) override { return false; }
  void mouse_enabled_changed_specific(bool) override {}
  void exit() override;
};

// The headless display object; null while none is installed.
extern kv_nogui_gui_c *theGui;

// Creates the headless display and makes it kv_gui and theGui; also routes
// SIM's display calls and the timer service's shutdown to it. 0.
int libnogui_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libnogui_LTX_plugin_fini();

// For the machine's build-up and teardown: installs the headless display
// once per pass (1 when one is in place), and destroys it again (cleanup,
// exit, delete; nothing without one).
int kv_install_headless_display();
void kv_destroy_display();

#endif
