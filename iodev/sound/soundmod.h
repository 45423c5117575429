// Host sound output: the back-end interface through which the sound card
// hands on its wave packets and MIDI events (also the silent back-end), and
// the controller in the sound-module slot that makes back-ends by name.
#ifndef KV_IODEV_SOUNDMOD_H
#define KV_IODEV_SOUNDMOD_H

#include <cstdint>

#include "iodev/iodev.h"

// Each operation answers 0 for success and 1 for failure; this class itself
// is the silent back-end, which accepts everything and plays nothing.
class kv_sound_output_c : public logfunctions {
 public:
  explicit kv_sound_output_c(logfunctions *dev);
  virtual ~kv_sound_output_c();

  virtual int waveready();
  virtual int midiready();
  virtual int openmidioutput(const char *mididev);
  virtual int sendmidicommand(int delta, int command, int length, const uint8_t data[]);
  virtual int closemidioutput();
  virtual int openwaveoutput(const char *wavedev);
  virtual int startwaveplayback(int frequency, int bits, int stereo, int format);
  virtual int sendwavepacket(int length, const uint8_t data[]);
  virtual int stopwaveplayback();
  virtual int closewaveoutput();

 protected:
  logfunctions *device;  // the owning device's logger
};

class kv_soundmod_ctl_c : public kv_soundmod_ctl_stub_c {
 public:
  virtual int init_module(const char *type, void **module, logfunctions *device) override;
};

extern kv_soundmod_ctl_c *theSoundModCtl;

int libsoundmod_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libsoundmod_LTX_plugin_fini();

#endif
