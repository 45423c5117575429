// The generic-tracing experiment: runs the guest from a start point to an end
// point, saves the machine at the start (optionally restoring it at once) and
// traces every instruction and memory access in between.
#ifndef TESK_EXPERIMENTS_GENERIC_TRACING_H
#define TESK_EXPERIMENTS_GENERIC_TRACING_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/efw/ExperimentFlow.h"
#include "core/sal/SALConfig.h"
#include "core/util/CommandLine.h"
#include "core/util/ElfReader.h"
#include "core/util/Logger.h"
#include "core/util/MemoryMap.h"
#include "core/util/gzstream/gzstream.h"

namespace tesk {

class SerialOutputLogger;

class GenericTracing : public ExperimentFlow {
 public:
  enum class StartType { StartOfExecution = 0, Address = 1, SerialByte = 2 };
  enum class StopType { Address = 0, SerialByte = 1 };

  // Exit codes of the run besides 0 (normal end) and 100 (trap).
  static const int EXIT_OPTION_ERROR = -1;  // unparsable option, file error
  static const int EXIT_SETUP_ERROR = 1;    // missing symbol, end point or ELF file
  static const int EXIT_TRAP = 100;
  static const int EXIT_BOUNDS_HIT = 1;     // a bounds listener fired

  GenericTracing();
  ~GenericTracing() override;

  bool run() override;
  void parseOptions();

  // Closes the trace and writes the capture file if that has not happened
  // yet. Called at the end of tracing and, through the process-end step,
  // whatever ends the run. Returns the failures (each one logged).
  enum { TRACE_FAILED = 1, CAPTURE_FAILED = 2 };
  int finishFiles();

  // The evaluated options, for the option tests.
  StartType startType() const { return start_type; }
  address_t startAddress() const { return start_address; }
  uint8_t startSerialByte() const { return start_serial_byte; }
  StopType stopType() const { return stop_type; }
  address_t stopAddress() const { return stop_address; }
  uint8_t stopSerialByte() const { return stop_serial_byte; }
  const std::string &stateFile() const { return state_file; }
  const std::string &traceFile() const { return trace_file; }
  const std::string &serialFile() const { return serial_file; }
  address_t serialPort() const { return serial_port; }
  bool useMemoryMap() const { return use_memory_map; }
  const MemoryMap &tracedMemoryMap() const { return traced_memory_map; }
  bool restoreAfterSave() const { return restore; }
  bool fullTrace() const { return full_trace; }
  bool checkBounds() const { return check_bounds; }
  bool catchTrap() const { return enabled_trap; }

 private:
  [[noreturn]] void endRun(int code);
  // Address of a symbol of the guest's ELF file; a missing one ends the run.
  address_t symbolAddress(const char *what, const std::string &name);
  static void closeAtProcessEnd(void *self);
  // Take the state folder's lock and the trace file's for this run; either
  // held by another live run ends this one. The trace file is made by
  // create when it is missing.
  void claimStateFolder();
  void claimTraceFile(bool create);
  // Ends the run: the option's value is not of the form it takes.
  [[noreturn]] void refuseValue(const option::Option &o, const char *form);
  // Ends the run when the command line has options the table does not know
  // (gathered by the catch-all row) or arguments that belong to no option.
  void refuseUnknownArguments(CommandLine &cmd, int catchAll);

  StartType start_type;
  std::string start_symbol;
  address_t start_address;
  uint8_t start_serial_byte;
  StopType stop_type;
  std::string stop_symbol;
  address_t stop_address;
  uint8_t stop_serial_byte;
  std::string state_file;
  std::string trace_file;
  std::string elf_file;
  bool use_memory_map;
  MemoryMap traced_memory_map;
  bool restore;
  bool full_trace;
  bool check_bounds;
  address_t serial_port;
  std::string serial_file;
  address_t serial_port_start;
  address_t serial_port_stop;
  Logger m_log;
  std::unique_ptr<ElfReader> m_elf;
  bool enabled_trap;

  // The files of a running trace, kept here so that the process-end step
  // reaches them wherever the run stops.
  ogzstream m_trace;
  bool m_traceOpen = false;
  SerialOutputLogger *m_serial = nullptr;
};

}  // namespace tesk

#endif
