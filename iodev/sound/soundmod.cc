// The silent back-end and the sound-module controller.
#include "iodev/sound/soundmod.h"

#include <cstring>

#include "iodev/sound/soundlnx.h"

// Provides the controller that makes sound back-ends by name, and the silent back-end, whose
// operations do nothing and return 0. Plugin start creates one controller and puts it in the
// device table's slot; plugin end puts the stub back there before deleting it, so that the slot
// does not point at a freed object.
kv_soundmod_ctl_c *theSoundModCtl = nullptr;

int libsoundmod_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (!theSoundModCtl) theSoundModCtl = new kv_soundmod_ctl_c();
  kv_devices.pluginSoundModCtl = theSoundModCtl;
  pluginRegisterDeviceDevmodel(plugin, type, theSoundModCtl, "soundmod");
  return 0;
}

void libsoundmod_LTX_plugin_fini() {
  // The slot is restored only if it still holds this controller, which leaves another one in
  // place.
  if (kv_devices.pluginSoundModCtl == theSoundModCtl)
    kv_devices.pluginSoundModCtl = &kv_devices.stubSoundModCtl;
  delete theSoundModCtl;
  theSoundModCtl = nullptr;
}

int kv_soundmod_ctl_c::init_module(const char *type, void **module, logfunctions *device) {
  kv_sound_output_c *made = nullptr;
  if (type && !strcmp(type, "default")) {
    made = new kv_sound_linux_c(device);
  } else if (type && !strcmp(type, "dummy")) {
    made = new kv_sound_output_c(device);
  } else if (device) {
    device->panic("unknown sound module type '%s'", type ? type : "");
  }
  // An unknown type stores null and still returns 0, so callers must look at the pointer. It was a
  // kv_sound_output_c pointer when it became untyped and must be cast back to that type.
  if (module) *module = made;
  return 0;
}

kv_sound_output_c::kv_sound_output_c(logfunctions *dev) : logfunctions(), device(dev) {}
kv_sound_output_c::~kv_sound_output_c() {}

int kv_sound_output_c::waveready() { return 0; }
int kv_sound_output_c::midiready() { return 0; }
int kv_sound_output_c::openmidioutput(const char *) { return 0; }
int kv_sound_output_c::sendmidicommand(int, int, int, const uint8_t[]) { return 0; }
int kv_sound_output_c::closemidioutput() { return 0; }
int kv_sound_output_c::openwaveoutput(const char *) { return 0; }
int kv_sound_output_c::startwaveplayback(int, int, int, int) { return 0; }
int kv_sound_output_c::sendwavepacket(int, const uint8_t[]) { return 0; }
int kv_sound_output_c::stopwaveplayback() { return 0; }
int kv_sound_output_c::closewaveoutput() { return 0; }
