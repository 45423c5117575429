// Fuzz target over what a guest's USB driver hands the mass-storage device:
// command wrappers, command blocks, data and status packets and control
// requests, in any order, against a small disk image or CD image.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "iodev/storage/hdimage.h"
#include "iodev/iodev.h"
#include "iodev/usb/usb_msd.h"

namespace {

const size_t kDiskBytes = 64 * 512;
const size_t kCdBytes = 24 * 2048;

off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// One packet to the device from a buffer of exactly its length, so a reply
// written past it is caught; an IN's result may never exceed the length.
int packet(const uint8_t *in, size_t size, usb_msd_device_c &dev, int pid, uint8_t ep,
           const uint8_t *data, size_t len) {
  // A controller's buffer is never null, also for a zero-length packet.
  std::vector<uint8_t> buf(len ? len : 1);
  if (data && len) memcpy(buf.data(), data, len);
  USBPacket p = {pid, 0, ep, buf.data(), (int)len, nullptr};
  const int r = dev.handle_packet(&p);
  if (pid == USB_TOKEN_IN && r > (int)len)
    kv_fuzz_fail("usb_msd", in, size, "an IN answered with more than its packet holds");
  return r;
}

}  // namespace

// The first byte picks the medium (bit 0: CD-ROM); then operations, each
// led by a byte whose low 3 bits choose it:
//   0 an OUT of n bytes (n the next byte) to endpoint 2, the bytes following;
//   1 an IN of 4 x n bytes from endpoint 1;
//   2 a command wrapper with a good signature: flags, LUN, data length (two
//     bytes, x 16), command length and 16 bytes of command block;
//   3 a control request: 8 setup bytes, then its data stage and status;
//   4 a port reset; 5 the state after a restore; 6 a packet cancelled;
//   7 a packet to another endpoint or with another token.
int kv_fuzz_usb_msd(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  kv_fuzz_quiet_logs();
  static kv_hdimage_ctl_c *factory = nullptr;
  if (!factory) factory = new kv_hdimage_ctl_c();
  kv_hdimage_ctl_stub_c *old_factory = kv_devices.pluginHDImageCtl;
  kv_devices.pluginHDImageCtl = factory;
  const bool cd = data[0] & 1;
  const std::string path = kv_fuzz_scratch() + (cd ? "/usb_msd.iso" : "/usb_msd.img");
  const size_t bytes = cd ? kCdBytes : kDiskBytes;
  if (file_size(path) != (off_t)bytes) {
    std::vector<uint8_t> img(bytes, 0x5A);
    kv_fuzz_write_file(cd ? "usb_msd.iso" : "usb_msd.img", img.data(), img.size());
  }
  {
    usb_msd_device_c dev(cd ? USB_DEV_TYPE_CDROM : USB_DEV_TYPE_DISK, path.c_str());
    if (!dev.init()) kv_fuzz_fail("usb_msd", data, size, "the medium did not open");
    dev.usb_send_msg(USB_MSG_RESET);
    uint32_t tag = 0;
    size_t at = 1;
    auto take = [&](size_t n) {
      const uint8_t *p = data + at;
      at += n;
      return p;
    };
    while (at < size) {
      const uint8_t op = *take(1);
      switch (op & 7) {
        case 0: {
          if (at >= size) break;
          size_t n = *take(1);
          if (n > size - at) n = size - at;
          packet(data, size, dev, USB_TOKEN_OUT, 2, take(n), n);
          break;
        }
        case 1: {
          if (at >= size) break;
          packet(data, size, dev, USB_TOKEN_IN, 1, nullptr, (size_t)*take(1) * 4);
          break;
        }
        case 2: {
          if (size - at < 21) {
            at = size;
            break;
          }
          const uint8_t *f = take(21);
          uint8_t w[31];
          const uint32_t sig = USB_MSD_CBW_SIG, len = (uint32_t)(f[2] | (f[3] << 8)) * 16;
          tag++;
          memcpy(w, &sig, 4);
          memcpy(w + 4, &tag, 4);
          memcpy(w + 8, &len, 4);
          w[12] = f[0];
          w[13] = f[1];
          w[14] = f[4];
          memcpy(w + 15, f + 5, 16);
          packet(data, size, dev, USB_TOKEN_OUT, 2, w, sizeof(w));
          break;
        }
        case 3: {
          if (size - at < 8) {
            at = size;
            break;
          }
          const uint8_t *setup = take(8);
          packet(data, size, dev, USB_TOKEN_SETUP, 0, setup, 8);
          const size_t n = (size_t)(setup[6] | (setup[7] << 8));
          const bool in = setup[0] & 0x80;
          for (size_t off = 0; off < n && off < 2048; off += 64)
            packet(data, size, dev, in ? USB_TOKEN_IN : USB_TOKEN_OUT, 0, nullptr, 64);
          packet(data, size, dev, in ? USB_TOKEN_OUT : USB_TOKEN_IN, 0, nullptr, 0);
          break;
        }
        case 4:
          dev.usb_send_msg(USB_MSG_RESET);
          break;
        case 5:
          dev.after_restore_state();
          break;
        case 6:
          dev.cancel_packet(nullptr);
          break;
        default: {
          const int pid = (op & 0x80) ? USB_TOKEN_IN : (op & 0x40) ? USB_TOKEN_SETUP : USB_TOKEN_OUT;
          packet(data, size, dev, pid, (uint8_t)((op >> 3) & 7), nullptr, 13);
          break;
        }
      }
    }
  }
  kv_devices.pluginHDImageCtl = old_factory;
  if (file_size(path) != (off_t)bytes) kv_fuzz_fail("usb_msd", data, size, "the image changed size");
  return 0;
}
