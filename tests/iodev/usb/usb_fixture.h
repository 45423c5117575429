// A scripted USB device for the framework and controller tests: it answers
// the standard requests a host needs to enumerate it, one vendor OUT request
// with a data stage, and on endpoint 1 whatever the test queued.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "iodev/usb/usb_common.h"
#include "support/kv_test_support.h"

namespace usbtest {

// The device descriptor it serves: 18 bytes.
inline const std::vector<uint8_t> &device_descriptor() {
  static const std::vector<uint8_t> d = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x34,
                                         0x12, 0x78, 0x56, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01};
  return d;
}

struct control_call_t {
  int request, value, index, length;
  std::string data;  // the data stage of a host-to-device request
};

// One scripted answer of endpoint 1: a byte count (filled with 0xA0 + i) or
// a negative result.
struct ep_answer_t {
  int result;
};

class scripted_device_c : public usb_device_c {
 public:
  explicit scripted_device_c(int maxspeed = USB_SPEED_FULL) {
    put("USBTS");
    d.type = USB_DEV_TYPE_MOUSE;
    d.maxspeed = d.speed = maxspeed;
    d.connected = 1;
    strcpy(d.devname, "Scripted device");
  }
  ~scripted_device_c() override {
    if (alive) *alive = false;
  }

  int handle_control(int request, int value, int index, int length, uint8_t *data) override {
    control_call_t c = {request, value, index, length, ""};
    if (!(request & 0x8000)) c.data.assign((const char *)data, (size_t)length);
    calls.push_back(c);
    switch (request) {
      case DeviceOutRequest | USB_REQ_SET_ADDRESS:
        d.addr = (uint8_t)value;
        d.state = USB_STATE_ADDRESS;
        return 0;
      case DeviceOutRequest | USB_REQ_SET_CONFIGURATION:
        d.state = USB_STATE_CONFIGURED;
        return 0;
      case DeviceRequest | USB_REQ_GET_DESCRIPTOR:
        switch (value >> 8) {
          case USB_DT_DEVICE:
            memcpy(data, device_descriptor().data(), device_descriptor().size());
            return (int)device_descriptor().size();
          case USB_DT_STRING:
            if ((value & 0xFF) == 0) {
              static const uint8_t langs[4] = {4, 3, 9, 4};
              memcpy(data, langs, 4);
              return 4;
            }
            if ((value & 0xFF) == 2) return set_usb_string(data, name.c_str());
            break;
        }
        break;
      case 0x4001:  // vendor request with an OUT data stage
        return 0;
      case DeviceRequest | 0x20:  // answers more than fits the buffer
        return 2000;
    }
    error("unknown request 0x%04x", request);
    return stall_pipe();
  }

  int handle_data(USBPacket *p) override {
    if (p->devep != 1) return stall_pipe();
    if (p->pid == USB_TOKEN_OUT) {
      out_data.emplace_back((const char *)p->data, (size_t)p->len);
      return p->len;
    }
    if (answers.empty()) return USB_RET_NAK;
    ep_answer_t a = answers.front();
    if (answers.size() > 1 || !repeat_last) answers.pop_front();
    in_count++;
    for (int i = 0; i < a.result; i++) p->data[i] = (uint8_t)(0xA0 + i);
    return a.result;
  }

  // A device with connected 0 is readied by init, or refuses it.
  bool init() override {
    if (init_ok) d.connected = 1;
    return init_ok;
  }
  bool set_option(const char *option) override {
    options.push_back(option);
    return !strcmp(option, "good");
  }
  void handle_reset() override { resets++; }
  void timer() override { timer_calls++; }

  std::string name = "Scripted device";  // string 2
  std::vector<control_call_t> calls;
  std::deque<ep_answer_t> answers;
  bool repeat_last = false;
  bool init_ok = false;
  std::vector<std::string> out_data;
  std::vector<std::string> options;
  int in_count = 0;
  int resets = 0;
  int timer_calls = 0;
  bool *alive = nullptr;
};

inline std::vector<uint8_t> setup_bytes(uint8_t type, uint8_t req, uint16_t value,
                                        uint16_t index, uint16_t length) {
  return {type,
          req,
          (uint8_t)value,
          (uint8_t)(value >> 8),
          (uint8_t)index,
          (uint8_t)(index >> 8),
          (uint8_t)length,
          (uint8_t)(length >> 8)};
}

// A control read through the device's control pipe at address addr: SETUP,
// IN packets of 64 bytes until a short one, the OUT status. The bytes read,
// "STALL" or "NODEV" ... for a negative result.
inline std::string control_read(usb_device_c &dev, uint8_t type, uint8_t req, uint16_t value,
                                uint16_t index, uint16_t length, uint8_t addr = 0) {
  uint8_t buf[1100];
  std::vector<uint8_t> s = setup_bytes(type, req, value, index, length);
  memcpy(buf, s.data(), 8);
  USBPacket p = {USB_TOKEN_SETUP, addr, 0, buf, 8, nullptr};
  int r = dev.handle_packet(&p);
  auto name = [](int r) { return r == USB_RET_STALL ? std::string("STALL") : "ERR" + std::to_string(r); };
  if (r < 0) return name(r);
  std::string got;
  for (int i = 0; i < 64; i++) {
    USBPacket in = {USB_TOKEN_IN, addr, 0, buf, 64, nullptr};
    r = dev.handle_packet(&in);
    if (r < 0) return name(r);
    got.append((const char *)buf, (size_t)r);
    if (r < 64) break;
  }
  USBPacket out = {USB_TOKEN_OUT, addr, 0, buf, 0, nullptr};
  dev.handle_packet(&out);
  return got;
}

// A control write with no data stage; its status-stage result.
inline int control_write(usb_device_c &dev, uint8_t type, uint8_t req, uint16_t value,
                         uint16_t index, uint8_t addr = 0) {
  uint8_t buf[8];
  std::vector<uint8_t> s = setup_bytes(type, req, value, index, 0);
  memcpy(buf, s.data(), 8);
  USBPacket p = {USB_TOKEN_SETUP, addr, 0, buf, 8, nullptr};
  int r = dev.handle_packet(&p);
  if (r < 0) return r;
  USBPacket in = {USB_TOKEN_IN, addr, 0, buf, 0, nullptr};
  return dev.handle_packet(&in);
}

using kvtest::hex_bytes;

// An interrupt IN on endpoint ep with room len; the bytes or the result.
inline std::string interrupt_in(usb_device_c &dev, uint8_t ep, int len, int *result = nullptr,
                                uint8_t addr = 0) {
  uint8_t buf[64];
  memset(buf, 0xEE, sizeof(buf));
  USBPacket p = {USB_TOKEN_IN, addr, ep, buf, len, nullptr};
  int r = dev.handle_packet(&p);
  if (result) *result = r;
  return r > 0 ? std::string((const char *)buf, (size_t)r) : std::string();
}

}  // namespace usbtest
