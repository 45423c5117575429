// Shared fixtures of the gui suites: a fresh simulator interface per test and
// a capture of the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "gui/siminterface.h"
#include "logio.h"

namespace kvtest {

// Redirects the shared log output into a temporary file while it lives.
class log_capture_c {
 public:
  log_capture_c() : file(tmpfile()) {
    if (io && file) io->init_log(file);
  }
  ~log_capture_c() {
    if (io) io->init_log(stderr);
    if (file) fclose(file);
  }
  std::string text() const {
    std::string s;
    if (!file) return s;
    fflush(file);
    long end = ftell(file);
    rewind(file);
    s.resize(end > 0 ? (size_t)end : 0);
    if (end > 0 && fread(&s[0], 1, s.size(), file) != s.size()) s.clear();
    fseek(file, 0, SEEK_END);
    return s;
  }
  bool contains(const std::string &needle) const {
    return text().find(needle) != std::string::npos;
  }
  void clear() {
    if (!file) return;
    fflush(file);
    if (ftruncate(fileno(file), 0) != 0) return;
    rewind(file);
  }

 private:
  FILE *file;
};

// A new SIM and empty root for every test, torn down afterwards.
class sim_fixture_c : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_delete_siminterface();
    kv_init_siminterface();
    log = new log_capture_c();
  }
  void TearDown() override {
    delete log;
    log = nullptr;
    kv_delete_siminterface();
  }
  // Ends the capture early, before code that closes the log output.
  void release_log() {
    delete log;
    log = nullptr;
  }
  log_capture_c *log = nullptr;
};

}  // namespace kvtest
