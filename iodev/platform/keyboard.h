// The 8042 keyboard controller at ports 0x60/0x64 with the PS/2 keyboard and
// the PS/2 mouse behind it. Both devices queue their bytes in internal rings;
// the controller's timer moves one byte per period into the output buffer,
// and only into an empty one, so data arrives paced like a serial line.
#ifndef KV_IODEV_KEYBOARD_H
#define KV_IODEV_KEYBOARD_H

#include <cstdint>

#include "iodev/iodev.h"

#define KV_KBD_ELEMENTS 16
#define KV_MOUSE_BUFF_SIZE 48
#define KV_KBD_CONTROLLER_QSIZE 5

#define KV_MOUSE_MODE_RESET 10
#define KV_MOUSE_MODE_STREAM 11
#define KV_MOUSE_MODE_REMOTE 12
#define KV_MOUSE_MODE_WRAP 13

struct mouseStruct {
  uint8_t type;  // keyboard_mouse.mouse.type
  uint8_t sample_rate;
  uint8_t resolution_cpmm;  // 1, 2, 4 or 8
  uint8_t scaling;          // 1 or 2
  uint8_t mode;             // KV_MOUSE_MODE_...
  uint8_t saved_mode;       // mode to go back to when wrap mode ends
  uint32_t enable;          // data reporting
  uint8_t button_status;    // bit 0 left, bit 1 right, bit 2 middle
  int16_t delayed_dx, delayed_dy, delayed_dz;  // motion not yet packed
  uint8_t im_request;       // progress of the 200, 100, 80 wheel request
  uint32_t im_mode;         // wheel mode: 4-byte packets
};

// Flags are 32-bit 0/1 values so that the saved state can point at them.
struct kv_kbd_state_t {
  struct {
    uint32_t pare, tim, auxb, keyl, c_d, sysf, inpb, outb;
    uint32_t kbd_clock_enabled, aux_clock_enabled;
    uint32_t allow_irq1, allow_irq12;
    uint8_t kbd_output_buffer, aux_output_buffer;
    uint8_t last_comm;
    uint8_t expecting_port60h;
    uint8_t expecting_mouse_parameter;
    uint8_t last_mouse_command;
    uint32_t timer_pending;  // timer periods until the next transfer; 0 none
    uint32_t irq1_requested, irq12_requested;
    uint32_t scancodes_translate;
    uint32_t expecting_scancodes_set;
    uint8_t current_scancodes_set;  // 0, 1, 2 for sets 1, 2, 3
    uint32_t bat_in_progress;
  } kbd_controller;

  mouseStruct mouse;

  struct {
    int32_t num_elements;
    uint8_t buffer[KV_KBD_ELEMENTS];
    int32_t head;
    uint32_t expecting_typematic, expecting_led_write;
    uint8_t delay, repeat_rate;
    uint8_t led_status;  // bit 0 scroll, bit 1 num, bit 2 caps
    uint32_t scanning_enabled;
  } kbd_internal_buffer;

  struct {
    int32_t num_elements;
    uint8_t buffer[KV_MOUSE_BUFF_SIZE];
    int32_t head;
  } mouse_internal_buffer;

  uint8_t controller_Q[KV_KBD_CONTROLLER_QSIZE];
  uint32_t controller_Qsize;
  uint32_t controller_Qsource;  // 0 keyboard, 1 mouse; recorded only
};

class kv_keyb_c : public kv_keyb_stub_c, public logfunctions {
 public:
  kv_keyb_c();
  virtual ~kv_keyb_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;
  // key: an emulated key code, with KV_KEY_RELEASED for a release.
  virtual void gen_scancode(uint32_t key) override;
  // Takes over data, allocated with new[].
  virtual void paste_bytes(uint8_t *data, int32_t length) override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void timer_handler(void *this_ptr);
  static void mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                               unsigned button_state);
  static void mouse_enabled_changed_static(void *dev, bool enabled);

  // Bit 0 asks for IRQ 1, bit 1 for IRQ 12.
  unsigned periodic(uint32_t usec_delta);
  void controller_enQ(uint8_t data, unsigned source);
  void activate_timer();
  void set_kbd_clock_enable(uint8_t value);
  void set_aux_clock_enable(uint8_t value);
  uint8_t get_kbd_enable();

  // The keyboard.
  void kbd_ctrl_to_kbd(uint8_t value);
  void kbd_enQ(uint8_t scancode);
  void kbd_enQ_imm(uint8_t val);
  void service_paste_buf();
  void paste_delay_changed(uint32_t value);

  // The mouse.
  void kbd_ctrl_to_mouse(uint8_t value);
  void mouse_enQ(uint8_t mouse_data);
  bool mouse_enQ_packet(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
  void create_mouse_packet(bool force_enq);
  void mouse_motion(int delta_x, int delta_y, int delta_z, unsigned button_state);
  void mouse_enabled_changed(bool enabled);

  kv_kbd_state_t s;

  uint8_t *pastebuf;
  uint32_t pastebuf_len;
  uint32_t pastebuf_ptr;
  uint32_t pastedelay;  // timer periods between paste steps
  bool paste_service;
  bool stop_paste;

  int timer_handle;
  int statusbar_id[3];  // num lock, caps lock, scroll lock

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint8_t value);
  void write_data(uint8_t value);
  void write_command(uint8_t value);
  void resetinternals(bool powerup);
  void init_mouse(uint8_t type);
  void show_leds();
  bool mouse_present() const;
  void sanitize_restored_state();

  uint32_t paste_ticks;  // timer periods since the last paste step
};

extern kv_keyb_c *theKeyboard;

int libkeyboard_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libkeyboard_LTX_plugin_fini();

#endif
