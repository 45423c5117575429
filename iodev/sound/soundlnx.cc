// The Linux sound back-end.
#include "iodev/sound/soundlnx.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Plays through an OSS device file and a MIDI character device, making its opening, ioctl and
// wave-writing calls through the replaceable table kv_sound_linux_sys. Wave output goes in steps:
// openwaveoutput stores the name, startwaveplayback opens and configures the device, and
// sendwavepacket writes to it. The last requested parameters are remembered, so a repeated start
// leaves a configured device alone. MIDI needs openmidioutput first; until then its events are
// dropped and reported as success.
int host_open(const char *path, int flags) { return ::open(path, flags); }
// The system call takes variable arguments, so it needs a wrapper of fixed signature to fit the
// table.
int host_ioctl(int fd, unsigned long request, int *arg) { return ::ioctl(fd, request, arg); }
ssize_t host_write(int fd, const void *data, size_t n) { return ::write(fd, data, n); }
int host_close(int fd) { return ::close(fd); }
FILE *host_fopen(const char *path, const char *mode) { return ::fopen(path, mode); }
}  // namespace

const kv_sound_linux_sys_t kv_sound_linux_host = {host_open, host_ioctl, host_write, host_close,
                                                  host_fopen};
// Calls go through this copy, which may be changed; the constant table above keeps the host
// functions for putting back.
kv_sound_linux_sys_t kv_sound_linux_sys = kv_sound_linux_host;

kv_sound_linux_c::kv_sound_linux_c(logfunctions *dev)
    : kv_sound_output_c(dev),
      midi(nullptr),
      wavedevice(nullptr),
      wave(-1),
      oldfreq(0),
      oldbits(0),
      oldstereo(0),
      oldformat(0) {
  if (device) device->info("Sound output module 'linux' initialized");
}

kv_sound_linux_c::~kv_sound_linux_c() {
  closemidioutput();
  closewaveoutput();
}

int kv_sound_linux_c::waveready() { return 0; }
int kv_sound_linux_c::midiready() { return 0; }

int kv_sound_linux_c::openmidioutput(const char *mididev) {
  if (!mididev || !mididev[0]) return 1;
  // Opening again closes the earlier stream first, so that it does not leak.
  if (midi) closemidioutput();
  midi = kv_sound_linux_sys.fopen(mididev, "w");
  if (!midi) {
    if (device) device->error("Couldn't open midi output device %s: %s", mididev, strerror(errno));
    return 1;
  }
  return 0;
}

int kv_sound_linux_c::sendmidicommand(int, int command, int length, const uint8_t data[]) {
  if (!midi) return 0;
  fputc(command, midi);
  if (length > 0) fwrite(data, 1, (size_t)length, midi);
  // Without the flush short events would wait in the stdio buffer and sound late. The delta
  // argument is unused: bytes leave when the call is made.
  fflush(midi);
  return 0;
}

int kv_sound_linux_c::closemidioutput() {
  if (midi) fclose(midi);
  midi = nullptr;
  return 0;
}

int kv_sound_linux_c::openwaveoutput(const char *wavedev) {
  free(wavedevice);
  // The copy belongs to this object. A missing or empty name is refused later, by
  // startwaveplayback.
  wavedevice = wavedev ? strdup(wavedev) : nullptr;
  return 0;
}

int kv_sound_linux_c::startwaveplayback(int frequency, int bits, int stereo, int format) {
  if (!wavedevice || !wavedevice[0]) return 1;
  // A newly opened device is always configured, even if the parameters equal those remembered from
  // before a close.
  if (wave == -1) {
    wave = kv_sound_linux_sys.open(wavedevice, O_WRONLY);
    if (wave == -1) return 1;
    if (device) device->info("OSS: opened output device %s", wavedevice);
  } else if (frequency == oldfreq && bits == oldbits && stereo == oldstereo &&
             format == oldformat) {
    return 0;
  }
  oldfreq = frequency;
  oldbits = bits;
  oldstereo = stereo;
  oldformat = format;

  int fmt;
  if (bits == 16)
    fmt = (format & 1) ? AFMT_S16_LE : AFMT_U16_LE;
  else if (bits == 8)
    fmt = (format & 1) ? AFMT_S8 : AFMT_U8;
  else
    return forget_format();

  if (kv_sound_linux_sys.ioctl(wave, SNDCTL_DSP_RESET, nullptr) != 0 && device)
    device->ldebug("ioctl(SNDCTL_DSP_RESET): %s", strerror(errno));
  // The driver may overwrite arg with the value it chose, so it is loaded afresh before each
  // request. Only a refused sample format fails the start; the other failures are just logged.
  int arg = fmt;
  if (kv_sound_linux_sys.ioctl(wave, SNDCTL_DSP_SETFMT, &arg) != 0) {
    if (device) device->ldebug("ioctl(SNDCTL_DSP_SETFMT, %d): %s", fmt, strerror(errno));
    return forget_format();
  }
  arg = stereo;
  if (kv_sound_linux_sys.ioctl(wave, SNDCTL_DSP_STEREO, &arg) != 0 && device)
    device->ldebug("ioctl(SNDCTL_DSP_STEREO, %d): %s", stereo, strerror(errno));
  arg = frequency;
  if (kv_sound_linux_sys.ioctl(wave, SNDCTL_DSP_SPEED, &arg) != 0 && device)
    device->ldebug("ioctl(SNDCTL_DSP_SPEED, %d): %s", frequency, strerror(errno));
  return 0;
}

// A device left unconfigured must not match the next call's parameters.
int kv_sound_linux_c::forget_format() {
  // No supported sample size is -1, so the next start with 8 or 16 bits configures the device
  // again.
  oldbits = -1;
  return 1;
}

int kv_sound_linux_c::sendwavepacket(int length, const uint8_t data[]) {
  if (length <= 0) return 0;
  ssize_t n = wave == -1 ? -1 : kv_sound_linux_sys.write(wave, data, (size_t)length);
  // A short write counts as a failure too; the rest of the packet is not retried.
  if (n < length) {
    if (device) device->error("OSS: write error");
    return 1;
  }
  return 0;
}

int kv_sound_linux_c::stopwaveplayback() { return 0; }

int kv_sound_linux_c::closewaveoutput() {
  free(wavedevice);
  wavedevice = nullptr;
  if (wave != -1) kv_sound_linux_sys.close(wave);
  wave = -1;
  return 0;
}
