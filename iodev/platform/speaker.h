// The PC speaker: the interval timer's channel 2 tone, played on the host
// console's tone generator when it can be opened, and on the display.
#ifndef KV_IODEV_SPEAKER_H
#define KV_IODEV_SPEAKER_H

#include "iodev/iodev.h"

class kv_speaker_c : public kv_speaker_stub_c, public logfunctions {
 public:
  kv_speaker_c();
  virtual ~kv_speaker_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void beep_on(float frequency) override;
  virtual void beep_off() override;

  float beep_frequency;
  int consolefd;
};

extern kv_speaker_c *theSpeaker;

int libspeaker_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libspeaker_LTX_plugin_fini();

#endif
