// The PC speaker.
#include "iodev/platform/speaker.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

// Turns tone requests into console ioctls and calls to the optional display hooks. Loading the
// plugin creates one speaker and publishes it in kv_devices; its constructor opens the console,
// and init() only reports the outcome. A console that fails to open leaves the display hooks
// working, and a beep_frequency of 0 stands for silence.
kv_speaker_c *theSpeaker = nullptr;

int libspeaker_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theSpeaker) return 0;
  theSpeaker = new kv_speaker_c();
  kv_devices.pluginSpeaker = theSpeaker;
  pluginRegisterDeviceDevmodel(plugin, type, theSpeaker, "speaker");
  return 0;
}

void libspeaker_LTX_plugin_fini() {
  if (!theSpeaker) return;
  // Put the stub back before the delete, so kv_devices does not point at a freed object.
  if (kv_devices.pluginSpeaker == theSpeaker) kv_devices.pluginSpeaker = &kv_devices.stubSpeaker;
  delete theSpeaker;
  theSpeaker = nullptr;
}

namespace {
int console_open_errno = 0;
}

kv_speaker_c::kv_speaker_c() : logfunctions() {
  put("SPEAK");
  beep_frequency = 0.0f;
  consolefd = open("/dev/console", O_WRONLY);
  // Saved at once, since later library calls may overwrite errno before init() prints it.
  console_open_errno = consolefd < 0 ? errno : 0;
}

kv_speaker_c::~kv_speaker_c() {
  if (consolefd >= 0) {
    ioctl(consolefd, KIOCSOUND, 0);
    close(consolefd);
  }
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (kv_devices.pluginSpeaker == this) kv_devices.pluginSpeaker = &kv_devices.stubSpeaker;
  if (theSpeaker == this) theSpeaker = nullptr;
}

void kv_speaker_c::init() {
  if (consolefd == -1) {
    info("Failed to open /dev/console: %s", strerror(console_open_errno));
    info("Deactivating beep on console");
  } else {
    info("Open /dev/console successfully");
  }
  beep_off();
}

void kv_speaker_c::reset(unsigned) { beep_off(); }

void kv_speaker_c::beep_on(float frequency) {
  beep_frequency = frequency;
  if (consolefd != -1) {
    info("pc speaker on with frequency %f", frequency);
    // A zero or negative frequency has no divisor: leave the console silent.
    long divisor = frequency > 0 ? (long)(1193180.0f / frequency) : 0;
    // KIOCSOUND takes a clock divisor, not hertz: 1000 Hz gives 1193.
    ioctl(consolefd, KIOCSOUND, divisor);
  }
  if (kv_display_beep_on) kv_display_beep_on(frequency);
}

void kv_speaker_c::beep_off() {
  // Already silent, so repeated calls and the one from init() reach neither console nor display.
  if (beep_frequency == 0.0f) return;
  if (consolefd != -1) ioctl(consolefd, KIOCSOUND, 0);
  if (kv_display_beep_off) kv_display_beep_off();
  beep_frequency = 0.0f;
}
