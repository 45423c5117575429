// Runs real firmware (a system BIOS image, a video BIOS image) through the
// kavro binary in a folder of its own, under a time limit, for the firmware
// and boot tests.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

#ifndef KV_FIRMWARE_DIR
#define KV_FIRMWARE_DIR "/usr/share/seabios"  // Debian's seabios package
#endif

namespace kvtest {

// A firmware image of the firmware package by file name.
inline std::string firmware_image(const std::string &name) {
  return std::string(KV_FIRMWARE_DIR) + "/" + name;
}

// The machine a firmware run boots. Empty strings leave a line out.
struct firmware_machine_t {
  std::string rom = firmware_image("bios-256k.bin");  // system BIOS
  std::string rom_address;                            // "" = from the image size
  std::string vgarom = firmware_image("vgabios-isavga.bin");
  std::string vga_extension = "vbe";
  std::string slot1;  // PCI slot 1 device ("pcivga", "cirrus")
  bool acpi = true;
  bool ioapic = true;
  unsigned megs = 32;
  std::string extra;  // further options lines
};

// The options file text of machine m with its log in dir. The clock starts
// at a fixed time and does not follow the host, so runs repeat exactly.
inline std::string firmware_options(const firmware_machine_t &m, const std::string &dir) {
  std::string o = "romimage: file=" + m.rom;
  if (!m.rom_address.empty()) o += ", address=" + m.rom_address;
  o += "\n";
  if (!m.vgarom.empty()) o += "vgaromimage: file=" + m.vgarom + "\n";
  o += "megs: " + std::to_string(m.megs) + "\n";
  o += "i440fxsupport: enabled=1";
  if (!m.slot1.empty()) o += ", slot1=" + m.slot1;
  o += "\n";
  if (!m.vga_extension.empty()) o += "vga: extension=" + m.vga_extension + "\n";
  o += std::string("plugin_ctrl: acpi=") + (m.acpi ? "1" : "0") + ", ioapic=" + (m.ioapic ? "1" : "0") +
       "\n";
  o += "clock: sync=none, time0=946684800\n"
       "display_library: nogui\n"
       "log: " + dir + "/kavro.log\n"
       "panic: action=report\n";
  return o + m.extra;
}

struct firmware_run_t {
  std::string name;  // the run's name, for messages
  std::string dir;   // its folder: options file, log, trace, state
  int exit_code = -1;
  std::string out, err, log;

  // The failure text: the run, its exit code and the log's last lines.
  std::string describe(size_t lines = 25) const {
    size_t pos = log.size();
    for (size_t n = 0; n <= lines && pos > 0; n++) {
      size_t nl = log.rfind('\n', pos - 1);
      if (nl == std::string::npos) {
        pos = 0;
        break;
      }
      if (n < lines) pos = nl;
    }
    return "firmware run '" + name + "' in " + dir + ": exit " + std::to_string(exit_code) +
           "\n--- stdout:\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0) +
           "--- stderr:\n" + err + "--- last lines of the log:\n" + log.substr(pos);
  }
};

// Runs machine m in dir with the framework arguments fw (each given without
// its "-Wt," prefix, e.g. "--restore") and the trace and state files in dir. A run that does
// not end within `seconds` is killed (exit 137). A firmware image that
// cannot be read fails the run at once (exit -1) with its name in err.
inline firmware_run_t run_firmware(const std::string &name, const std::string &dir,
                                   const firmware_machine_t &m, const std::vector<std::string> &fw,
                                   unsigned seconds = 40) {
  firmware_run_t r;
  r.name = name;
  r.dir = dir;
  for (const std::string &image : {m.rom, m.vgarom}) {
    if (!image.empty() && access(image.c_str(), R_OK) != 0) {
      r.err = "firmware image " + image + " cannot be read (scripts/install-deps installs it)\n";
      return r;
    }
  }
  const std::string rc = dir + "/kavrorc";
  write_file(rc, firmware_options(m, dir));
  std::vector<std::string> argv = {"timeout", "-s", "KILL", std::to_string(seconds), KV_TEST_BINARY,
                                   "-q", "-f", rc, "-Wt,--trace-file=" + dir + "/trace.pb",
                                   "-Wt,--state-file=" + dir + "/state"};
  for (const std::string &a : fw) argv.push_back("-Wt," + a);
  run_result_t p = run_process(argv, "", dir, {"HOME=" + dir});
  r.exit_code = p.exit_code;
  r.out = p.out;
  r.err = p.err;
  r.log = read_file(dir + "/kavro.log");
  return r;
}

// The first of needles that does not follow the previous one in text, or
// "" when all occur in this order.
inline std::string first_out_of_order(const std::string &text, const std::vector<std::string> &needles) {
  size_t pos = 0;
  for (const std::string &n : needles) {
    size_t at = text.find(n, pos);
    if (at == std::string::npos) return n;
    pos = at + n.size();
  }
  return "";
}

// The value of a parameter in a saved-state text file ("name = value"
// lines inside "list = {" ... "}" blocks), by its dotted path below the
// file's own list, e.g. "controller.allow_irq1"; "" when it is not there.
inline std::string saved_value(const std::string &text, const std::string &path) {
  std::vector<std::string> stack;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line == "}") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (value == "{") {
      stack.push_back(key);
      continue;
    }
    std::string full;
    for (size_t i = 1; i < stack.size(); i++) full += stack[i] + ".";
    if (full + key == path) return value;
  }
  return "";
}

}  // namespace kvtest
