// Captures what one log module writes, on a temporary file of its own.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "logio.h"

class kv_log_capture_c {
 public:
  explicit kv_log_capture_c(logfunctions *module) : mod(module) {
    file = tmpfile();
    out = new iofunctions(file);
    old = mod->getio();
    mod->setio(out);
    for (int i = 0; i < N_LOGLEV; i++) {
      old_action[i] = mod->getonoff(i);
      mod->setonoff(i, ACT_REPORT);
    }
  }
  ~kv_log_capture_c() {
    mod->setio(old);
    for (int i = 0; i < N_LOGLEV; i++) mod->setonoff(i, old_action[i]);
    delete out;
    fclose(file);
  }
  kv_log_capture_c(const kv_log_capture_c &) = delete;
  kv_log_capture_c &operator=(const kv_log_capture_c &) = delete;

  std::string text() {
    fflush(file);
    rewind(file);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    return s;
  }
  void clear() {
    fflush(file);
    if (ftruncate(fileno(file), 0) != 0) return;
    rewind(file);
  }
  bool has(const std::string &needle) { return text().find(needle) != std::string::npos; }

 private:
  logfunctions *mod;
  FILE *file;
  iofunctions *out;
  iofunctions *old;
  int old_action[N_LOGLEV];
};
