// The Linux sound back-end: wave data to an OSS audio device file, MIDI as
// a byte stream to a character device file.
#ifndef KV_IODEV_SOUNDLNX_H
#define KV_IODEV_SOUNDLNX_H

#include <sys/types.h>

#include <cstdio>

#include "iodev/sound/soundmod.h"

// The host calls the back-end makes; tests put recorders in their place.
struct kv_sound_linux_sys_t {
  int (*open)(const char *path, int flags);
  int (*ioctl)(int fd, unsigned long request, int *arg);
  ssize_t (*write)(int fd, const void *data, size_t n);
  int (*close)(int fd);
  FILE *(*fopen)(const char *path, const char *mode);
};
extern kv_sound_linux_sys_t kv_sound_linux_sys;
extern const kv_sound_linux_sys_t kv_sound_linux_host;

class kv_sound_linux_c : public kv_sound_output_c {
 public:
  explicit kv_sound_linux_c(logfunctions *dev);
  virtual ~kv_sound_linux_c();

  virtual int waveready() override;
  virtual int midiready() override;
  virtual int openmidioutput(const char *mididev) override;
  virtual int sendmidicommand(int delta, int command, int length,
                              const uint8_t data[]) override;
  virtual int closemidioutput() override;
  virtual int openwaveoutput(const char *wavedev) override;
  virtual int startwaveplayback(int frequency, int bits, int stereo, int format) override;
  virtual int sendwavepacket(int length, const uint8_t data[]) override;
  virtual int stopwaveplayback() override;
  virtual int closewaveoutput() override;

 private:
  int forget_format();

  FILE *midi;
  char *wavedevice;
  int wave;
  int oldfreq, oldbits, oldstereo, oldformat;
};

#endif
