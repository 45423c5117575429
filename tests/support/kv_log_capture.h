// Log output captured on temporary files: what one log module writes, or
// everything the shared output receives.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "logio.h"

namespace kvtest {

// Everything in stream f from its start; afterwards the stream is at its end,
// ready for more writes.
inline std::string stream_text(FILE *f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fseek(f, 0, SEEK_END);
  return s;
}

// A temporary file for log output, read back as text.
class log_file_c {
 public:
  log_file_c() : m_file(tmpfile()) {}
  ~log_file_c() { fclose(m_file); }
  log_file_c(const log_file_c &) = delete;
  log_file_c &operator=(const log_file_c &) = delete;

  FILE *stream() const { return m_file; }
  std::string text() const { return stream_text(m_file); }
  void clear() {
    fflush(m_file);
    if (ftruncate(fileno(m_file), 0) != 0) return;
    rewind(m_file);
  }
  bool has(const std::string &needle) const { return text().find(needle) != std::string::npos; }
  size_t count(const std::string &needle) const {
    const std::string t = text();
    size_t n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) n++;
    return n;
  }

 private:
  FILE *m_file;
};

// What one log module writes, every level reported, on an output of its own;
// the module's output and actions come back afterwards.
class module_log_capture_c : public log_file_c {
 public:
  explicit module_log_capture_c(logfunctions *module) : m_mod(module) {
    m_out = new iofunctions(stream());
    m_old = m_mod->getio();
    m_mod->setio(m_out);
    for (int i = 0; i < N_LOGLEV; i++) {
      m_old_action[i] = m_mod->getonoff(i);
      m_mod->setonoff(i, ACT_REPORT);
    }
  }
  ~module_log_capture_c() {
    m_mod->setio(m_old);
    for (int i = 0; i < N_LOGLEV; i++) m_mod->setonoff(i, m_old_action[i]);
    delete m_out;
  }

 private:
  logfunctions *m_mod;
  iofunctions *m_out;
  iofunctions *m_old;
  int m_old_action[N_LOGLEV];
};

// Everything every log module writes to the shared output; standard error
// takes it again afterwards.
class shared_log_capture_c : public log_file_c {
 public:
  shared_log_capture_c() { io->init_log(stream()); }
  ~shared_log_capture_c() { io->init_log(stderr); }
};

}  // namespace kvtest
