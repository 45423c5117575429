/*
 * Runs a guest up to a start point, optionally saves and restores the machine there, and records
 * an execution trace until a stop point, a trap, a bounds hit or a failed trace write ends it.
 * run() first calls parseOptions(), which settles the fields, claims the state folder and trace
 * file, and refuses bad input before the guest moves. run() then waits for the start, saves, opens
 * the trace, attaches the tracing plugin and waits for a listener to fire. finishFiles() closes
 * the trace and writes the serial capture, called either at the end of run() or by a step
 * registered for the end of the process. Failures leave through endRun() with an exit code.
 */
#include "experiments/generic-tracing/GenericTracing.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/sal/Listener.h"
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_experiments.h"
#include "core/util/CommandLine.h"
#include "core/util/RunLock.h"
#include "experiments/generic-tracing/ProcessEnd.h"
#include "plugins/serialoutput/SerialOutputLogger.h"
#include "plugins/tracing/TracingPlugin.h"

namespace tesk {

ExperimentFlow *newGenericTracing() { return new GenericTracing(); }

namespace {

// These values index the parsed options, as in cmd[HELP], and parseOptions() adds its table rows
// in the same order. A new option needs its enumerator and its row at the same position, or the
// options after it would be read under the wrong name.
enum option_index {
  USAGE, HELP, ELF_FILE, START_SYMBOL, STOP_SYMBOL, SAVE_SYMBOL, STATE_FILE, TRACE_FILE, RESTORE,
  FULL_TRACE, MEM_SYMBOL, MEM_REGION, START_ADDRESS, STOP_ADDRESS, SERIAL_FILE, SERIAL_PORT, E9_FILE,
  CHECK_BOUNDS, CATCH_TRAP, START_SERIAL_OUT, STOP_SERIAL_OUT, NUM_OPTIONS
};

// Gives -1 for anything that is no hex digit, the terminating NUL included, which is how
// scanNumber() stops at the end of a string.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number in the base (16 with an optional "0x", or 10) at s; *end is left
// after its digits. False without a digit or when it does not fit 64 bits.
// Signs and blanks are no part of a number here.
bool scanNumber(const char *s, unsigned base, uint64_t *value, const char **end) {
  // The prefix is skipped only when a hex digit follows it. A bare "0x" therefore scans as the
  // number 0 with *end left on the x, and callers that want the whole text refuse it.
  if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigit(s[2]) >= 0) s += 2;
  uint64_t v = 0;
  const char *p = s;
  for (;; ++p) {
    const int d = hexDigit(*p);
    // The second test makes one digit function serve both bases: in base 10 the letter a has the
    // value 10 and ends the number.
    if (d < 0 || unsigned(d) >= base) break;
    // Tested before the multiplication, because the wrapped result could not be told from a valid
    // one. In base 10 with v at 1844674407370955161, a next digit 5 still passes and gives
    // UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - unsigned(d)) / base) return false;
    v = v * base + unsigned(d);
  }
  // No digit was read, as for an empty string or a leading minus sign; *value and *end stay
  // untouched.
  if (p == s) return false;
  *value = v;
  *end = p;
  return true;
}

// A whole argument that is one hexadecimal number.
bool parseHexArg(const char *s, uint64_t *value) {
  // Succeeds only if the number reaches the end of the text: "1f" gives 31, while "1f " and "1fz"
  // fail. *value may already be written when this returns false, so it counts only on success.
  const char *end = nullptr;
  return scanNumber(s, 16, value, &end) && *end == '\0';
}

// "<begin>", "<begin>:<end>" (end exclusive) or "<begin>+<decimal size>".
bool parseRegion(const char *s, uint64_t *begin, uint64_t *size) {
  // "1000:1010" gives begin 0x1000 and size 16, "1000+10" gives the same begin and size 10, and
  // "1000" alone is one byte. *begin may be set even when the result is false.
  const char *p = nullptr;
  if (!scanNumber(s, 16, begin, &p)) return false;
  if (*p == '\0') {
    *size = 1;
    return true;
  }
  uint64_t second = 0;
  const char *q = nullptr;
  if (*p == ':') {
    // An end below the begin is refused because the unsigned subtraction would wrap to a huge
    // size. An end equal to the begin passes and gives an empty region.
    if (!scanNumber(p + 1, 16, &second, &q) || *q != '\0' || second < *begin) return false;
    *size = second - *begin;
  } else if (*p == '+') {
    // The length is read in base 10, so "+10" is ten bytes and "+0x10" fails: the scan takes the 0
    // and stops at the x.
    if (!scanNumber(p + 1, 10, &second, &q) || *q != '\0') return false;
    *size = second;
  } else {
    return false;
  }
  // A range past the top of the address space is no region.
  return *size == 0 || MemoryMap::fits(*begin, *size);
}

const char kAddressForm[] = "an address is a hexadecimal number, with or without 0x";
const char kPortForm[] = "a port is a hexadecimal number up to 0xffff, with or without 0x";
const char kRegionForm[] =
    "a region is START, START:END (END excluded) or START+LENGTH, with START and END hexadecimal (0x optional) "
    "and LENGTH decimal";

}  // namespace

// Defaults for what the command line leaves open. The stop address 0 is only a placeholder, since
// parseOptions() either sets an end point or ends the run.
GenericTracing::GenericTracing()
    : start_type(StartType::StartOfExecution), start_address(0), start_serial_byte(0),
      stop_type(StopType::Address), stop_address(0), stop_serial_byte(0), state_file("state"),
      trace_file("trace.pb"), use_memory_map(false), restore(false), full_trace(false), check_bounds(false),
      serial_port(0x3f8), serial_port_start(0x2f8), serial_port_stop(0x2f8), m_log("GenericTracing", false),
      enabled_trap(false) {}

// The registered step holds a raw pointer to this object, so it has to be gone before the object
// is.
GenericTracing::~GenericTracing() { removeProcessEndStep(&GenericTracing::closeAtProcessEnd, this); }

// Callers put no return after this call and go on as if the refused case were over, so control
// must not come back to them. symbolAddress(), for one, would otherwise read the address of an
// invalid symbol.
void GenericTracing::endRun(int code) { simulator.terminate(code); }

// Needs m_elf to be set, which the callers test first. The text in what only opens the error
// messages.
address_t GenericTracing::symbolAddress(const char *what, const std::string &name) {
  // The ELF's null symbol has an empty name: "" would resolve to address 0.
  if (name.empty()) {
    m_log << what << " symbol name is empty." << std::endl;
    endRun(EXIT_SETUP_ERROR);
  }
  const ElfSymbol &sym = m_elf->getSymbol(name);
  if (!sym.isValid()) {
    m_log << what << " symbol '" << name << "' not found." << std::endl;
    endRun(EXIT_SETUP_ERROR);
  }
  return sym.getAddress();
}

void GenericTracing::refuseValue(const option::Option &o, const char *form) {
  m_log << "Couldn't parse " << CommandLine::givenName(o) << " value '" << o.arg << "': " << form << std::endl;
  endRun(EXIT_OPTION_ERROR);
}

// catchAll is the index under which the parser collects options it does not know. All of them are
// printed before the run ends, so one attempt shows each mistyped name. Stray arguments are
// reported only when no option was unknown, since they may be the values of those options.
void GenericTracing::refuseUnknownArguments(CommandLine &cmd, int catchAll) {
  // An option the table does not know would be dropped, and the run would
  // go on without it (a mistyped trace file name writes the default one).
  bool unknown = false;
  // Indexing cmd yields an Option object even for an option that was not given, so the loop also
  // tests *o, which is false in that case.
  for (option::Option *o = &cmd[catchAll]; o != nullptr && *o; o = o->next()) {
    const std::string name = CommandLine::givenName(*o);
    std::cerr << "Unknown option " << name << " (did you mean " << cmd.closestOption(name) << "?)" << std::endl;
    unknown = true;
  }
  // A value given in an argument of its own after such an option, or any
  // other text without a dash, belongs to no option.
  if (!unknown) {
    for (const std::string &arg : cmd.nonOptions()) {
      std::cerr << "Argument '" << arg << "' belongs to no option (an option's value follows it as -Wt,--NAME=VALUE)"
                << std::endl;
      unknown = true;
    }
  }
  if (unknown) {
    std::cerr << "Error parsing arguments." << std::endl;
    endRun(EXIT_OPTION_ERROR);
  }
}

void GenericTracing::claimStateFolder() {
  // Two runs on one folder would each save over the other's machine, and one
  // could restore the other's and trace it under its own name.
  const std::string lock = stateFolderLockPath(state_file);
  // The lock sits on a path derived from the folder name, not on the folder name itself. Only the
  // answer Busy ends the run; any other result lets it go on.
  if (lockForRun(lock, true, true) != RunLock::Busy) return;
  // The holder may be unknown; the message then leaves out the process number.
  const std::string pid = lockHolder(lock);
  std::cerr << "The state folder " << state_file << " is in use by another run"
            << (pid.empty() ? "" : " (process " + pid + ")")
            << ": this run does not start. Give each run its own state folder (-Wt,--state-file=FOLDER)."
            << std::endl;
  endRun(EXIT_SETUP_ERROR);
}

// Called twice. parseOptions() passes false, so a conflict over an existing file shows before the
// guest has run at all; run() passes true just before opening the file, which covers a file that
// did not exist at the first call. The flag also picks the wording, as the second refusal comes
// after the wait for the start point.
void GenericTracing::claimTraceFile(bool create) {
  if (lockForRun(trace_file, create, false) != RunLock::Busy) return;
  std::cerr << "The trace file " << trace_file << " is being written by another run: this run "
            << (create ? "ends without tracing" : "does not start")
            << ". Give each run its own trace file (-Wt,--trace-file=FILE)." << std::endl;
  endRun(EXIT_SETUP_ERROR);
}

// Adapter with the plain function and void pointer signature that the process end steps take. The
// failure bits are dropped here, so at process end a failure shows only in the log. Adding and
// removing the step must use this same function and object pair.
void GenericTracing::closeAtProcessEnd(void *self) { static_cast<GenericTracing *>(self)->finishFiles(); }

// May be called more than once: m_traceOpen and m_serial are cleared as they are handled, so a
// second call finds nothing to do and returns 0. The result combines TRACE_FAILED and
// CAPTURE_FAILED as bits.
int GenericTracing::finishFiles() {
  // Unregistered first, so that the endRun() which follows in run() does not bring the process end
  // step back here.
  removeProcessEndStep(&GenericTracing::closeAtProcessEnd, this);
  int failures = 0;
  if (m_traceOpen) {
    m_traceOpen = false;
    // Closing flushes what is still buffered, so a full disk may show only then; the stream is
    // therefore tested both before and after close().
    const bool failed = m_trace.fail();
    m_trace.close();
    if (failed || m_trace.fail()) {
      m_log << "failed to write " << trace_file << std::endl;
      failures |= TRACE_FAILED;
    }
  }
  // m_serial points to a logger that is a local variable of run(), so this has to happen while
  // run() is still active. It is null when no serial file was asked for.
  if (m_serial != nullptr) {
    const std::string out = m_serial->getOutput();
    m_serial = nullptr;
    // Binary mode keeps the guest's bytes as they are, without newline translation. An earlier
    // capture is replaced, even by an empty one.
    std::ofstream file(serial_file.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (file) {
      file.write(out.data(), static_cast<std::streamsize>(out.size()));
      file.close();
    }
    // One test covers a failed open, write or close, because the stream keeps its error state.
    if (!file) {
      m_log << "failed to write " << serial_file << std::endl;
      failures |= CAPTURE_FAILED;
    }
  }
  return failures;
}

// The order matters: the ELF file is loaded before any symbol is looked up, the start symbol is
// known before --save-symbol is compared with it, and the two files are claimed only after their
// names are final.
void GenericTracing::parseOptions() {
  CommandLine &cmd = CommandLine::Inst();
  // The rows follow option_index. The first has no names: it carries the head of the usage text,
  // and its index USAGE is where refuseUnknownArguments() looks for unknown options.
  const struct {
    const char *shortopt, *longopt;
    option::CheckArg check;
    const char *help;
  } rows[NUM_OPTIONS] = {
      {"", "", option::Arg::None,
       "USAGE: tesk-client -Wt,[option] -Wt,[option] ... <KavroOptions...>\n\n"
       "Every run needs an end point: -e,--end-symbol, -E,--end-address or --end-serial-out.\n"
       "ADDRESS, PORT, START and END are hexadecimal numbers (0x optional); LENGTH is decimal.\n\n"},
      {"h", "help", option::Arg::None, "-h,--help \tPrint usage and exit"},
      {"", "elf-file", option::Arg::Required, "--elf-file FILE \tELF binary file (default: $TESK_ELF_PATH)"},
      {"s", "start-symbol", option::Arg::Required,
       "-s,--start-symbol SYMBOL \tELF symbol to start tracing (default: main)"},
      {"e", "end-symbol", option::Arg::Required, "-e,--end-symbol SYMBOL \tELF symbol to end tracing"},
      {"S", "save-symbol", option::Arg::Required,
       "-S,--save-symbol SYMBOL \tELF symbol to save the state of the machine (exists for backward compatibility, "
       "must be identical to --start-symbol if used)\n"},
      {"f", "state-file", option::Arg::Required,
       "-f,--state-file FILE \tFile/dir to save the state to (default: state). Use /dev/null if no state is "
       "required. A state folder serves one run at a time"},
      {"t", "trace-file", option::Arg::Required,
       "-t,--trace-file FILE \tFile to save the execution trace to (default: trace.pb)\n"},
      {"", "restore", option::Arg::None,
       "--restore \tRestore to the saved state of the machine immediately after saving (default: off). This "
       "option is needed when the state is used by other experiments that depend on the trace, which slighty "
       "differs without a restore."},
      {"", "full-trace", option::Arg::None, "--full-trace \tDo a full trace (more data, default: off)"},
      {"m", "memory-symbol", option::Arg::Required,
       "-m,--memory-symbol SYMBOL \tELF symbol to trace accesses to (default: all mem read/writes are traced; may "
       "be used more than once)"},
      {"M", "memory-region", option::Arg::Required,
       "-M,--memory-region REGION \tTrace only the memory accesses to REGION (default: all; may be used more than "
       "once): START (one byte), START:END (up to END, END excluded) or START+LENGTH (LENGTH bytes, decimal)"},
      {"B", "start-address", option::Arg::Required,
       "-B,--start-address ADDRESS \tStart Address to start tracing (hexadecimal)"},
      {"E", "end-address", option::Arg::Required, "-E,--end-address ADDRESS \tEnd Address to end tracing (hexadecimal)"},
      {"", "serial-file", option::Arg::Required, "--serial-file FILE \tSave the serial output to file"},
      {"", "serial-port", option::Arg::Required,
       "--serial-port PORT \tI/O port to expect output on (hexadecimal; default: 0x3f8, i.e. x86's serial COM1)"},
      {"", "e9-file", option::Arg::Required, "--e9-file FILE \tShorthand for --serial-file FILE --serial-port 0xe9"},
      {"", "check-bounds", option::Arg::None,
       "--check-bounds \tWhether or not to enable outerspace and text segment checkers which are used in the "
       "experiment stage during tracing. If these trip, something is wrong with your architecture "
       "implementation."},
      {"", "catch-trap", option::Arg::None, "--catch-trap \tCatch traps"},
      {"", "start-serial-out", option::Arg::Required,
       "--start-serial-out BYTE \tByte in serial output to start tracing (one character, written to port 0x2f8)"},
      {"", "end-serial-out", option::Arg::Required,
       "--end-serial-out BYTE \tByte in serial output to end tracing (one character, written to port 0x2f8)"},
  };
  for (const auto &r : rows) cmd.addOption(r.shortopt, r.longopt, r.check, r.help);

  if (!cmd.parse()) {
    std::cerr << "Error parsing arguments." << std::endl;
    endRun(EXIT_OPTION_ERROR);
  }
  // Handled before the check for unknown arguments, so a request for help still prints the usage
  // and ends with 0 when something else on the line is mistyped.
  if (cmd[HELP]) {
    cmd.printUsage();
    endRun(0);
  }
  refuseUnknownArguments(cmd, USAGE);

  // The option wins over the environment variable. With neither, m_elf stays null, which the
  // symbol and bounds options below have to test for.
  if (cmd[ELF_FILE]) {
    elf_file = cmd[ELF_FILE].arg;
    m_elf.reset(new ElfReader(elf_file.c_str()));
  } else if (const char *env = getenv("TESK_ELF_PATH")) {
    elf_file = env;
    m_elf.reset(new ElfReader());
  }
  // A named file that gave nothing (missing, a folder, unreadable, no ELF)
  // would only show up as a missing start symbol.
  if (m_elf && m_elf->getElfClass() == 0) {
    m_log << "The ELF file " << elf_file << " cannot be read." << std::endl;
    endRun(EXIT_SETUP_ERROR);
  }

  // Start point: the first that applies.
  if (cmd[START_SYMBOL] && m_elf) {
    // start_symbol is filled only when a symbol is the start point, be it a given one or the
    // default main. It stays empty for an address, a serial byte or boot, and the messages here
    // and in run() choose their wording by that.
    start_symbol = cmd[START_SYMBOL].arg;
    start_type = StartType::Address;
    start_address = symbolAddress("Start", start_symbol);
  } else if (cmd[START_ADDRESS]) {
    if (!parseHexArg(cmd[START_ADDRESS].arg, &start_address)) refuseValue(cmd[START_ADDRESS], kAddressForm);
    start_type = StartType::Address;
  } else if (cmd[START_SERIAL_OUT]) {
    const std::string arg = cmd[START_SERIAL_OUT].arg;
    // The argument is the character itself and not its code: A stands for byte 0x41, while 41 is
    // refused as two characters. The cast to uint8_t keeps bytes above 0x7f from turning negative.
    if (arg.size() != 1) {
      m_log << "Start serial out symbol has to be a single byte." << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    start_type = StartType::SerialByte;
    start_serial_byte = static_cast<uint8_t>(arg[0]);
  } else if (m_elf) {
    start_symbol = "main";
    start_type = StartType::Address;
    start_address = symbolAddress("Start", start_symbol);
  } else {
    m_log << "No ELF file given, assuming start at begin of execution." << std::endl;
    start_type = StartType::StartOfExecution;
  }

  // End point: the first that applies.
  if (cmd[STOP_SYMBOL] && m_elf) {
    stop_symbol = cmd[STOP_SYMBOL].arg;
    stop_type = StopType::Address;
    stop_address = symbolAddress("Stop", stop_symbol);
  } else if (cmd[STOP_ADDRESS]) {
    if (!parseHexArg(cmd[STOP_ADDRESS].arg, &stop_address)) refuseValue(cmd[STOP_ADDRESS], kAddressForm);
    stop_type = StopType::Address;
  } else if (!cmd[STOP_SERIAL_OUT]) {
    // Unlike the start, the end has no default.
    m_log << "You have to give an end symbol, an end address, or an end serial-out byte (-e,--end-symbol, "
             "--end-address, --end-serial-out)!"
          << std::endl;
    endRun(EXIT_SETUP_ERROR);
  } else {
    const std::string arg = cmd[STOP_SERIAL_OUT].arg;
    if (arg.size() != 1) {
      m_log << "End serial out symbol has to be a single byte." << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    stop_type = StopType::SerialByte;
    stop_serial_byte = static_cast<uint8_t>(arg[0]);
  }

  if (cmd[SAVE_SYMBOL]) {
    // Since start_symbol may hold the default, "-S main" passes without -s when an ELF file is
    // loaded and no other start was chosen. The value itself is not stored, because the state is
    // saved at the start point anyway.
    if (start_symbol != cmd[SAVE_SYMBOL].arg) {
      m_log << "Save symbol (-S,--save-symbol) must be identical to start symbol (-s,--start-symbol)!"
            << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    m_log << "(Using -S,--save-symbol is deprecated)" << std::endl;
  }

  if (cmd[STATE_FILE]) state_file = cmd[STATE_FILE].arg;
  if (cmd[TRACE_FILE]) trace_file = cmd[TRACE_FILE].arg;

  // The first -m or -M turns this on, and all symbols and regions given are added to one map.
  // Without either, the plugin gets no map and its accesses are not restricted.
  use_memory_map = false;
  if (cmd[MEM_SYMBOL] && !m_elf) {
    m_log << "-m,--memory-symbol needs the guest's ELF file (--elf-file or TESK_ELF_PATH)." << std::endl;
    endRun(EXIT_SETUP_ERROR);
  }
  for (option::Option *o = &cmd[MEM_SYMBOL]; o != nullptr && *o; o = o->next()) {
    use_memory_map = true;
    const ElfSymbol &sym = m_elf->getSymbol(o->arg);
    // The empty name is refused for the same reason as in symbolAddress(): it would match the
    // ELF's null symbol.
    if (!sym.isValid() || !o->arg[0]) {
      m_log << "Symbol '" << o->arg << "' not found." << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    m_log << "Adding '" << o->arg << "' == 0x" << std::hex << sym.getAddress() << std::dec << "+"
          << sym.getSize() << " to trace map" << std::endl;
    traced_memory_map.add(sym.getAddress(), sym.getSize());
  }
  for (option::Option *o = &cmd[MEM_REGION]; o != nullptr && *o; o = o->next()) {
    use_memory_map = true;
    uint64_t begin = 0, size = 0;
    if (!parseRegion(o->arg, &begin, &size)) refuseValue(*o, kRegionForm);
    traced_memory_map.add(begin, size);
    m_log << "Adding " << o->arg << " 0x" << std::hex << begin << std::dec << "+" << size << " to trace map"
          << std::endl;
  }

  restore = cmd[RESTORE];
  full_trace = cmd[FULL_TRACE];

  if (cmd[SERIAL_PORT]) {
    uint64_t port = 0;
    // Text after the number would be dropped unseen ("com1" is 0xc): the
    // whole value is the number, and it must fit the I/O space.
    if (!parseHexArg(cmd[SERIAL_PORT].arg, &port) || port > 0xffff) refuseValue(cmd[SERIAL_PORT], kPortForm);
    serial_port = port;
    m_log << "serial port: 0x" << std::hex << serial_port << std::endl;
  } else {
    serial_port = 0x3f8;
  }
  if (cmd[SERIAL_FILE]) {
    serial_file = cmd[SERIAL_FILE].arg;
    m_log << "serial file: " << serial_file << std::endl;
  }
  // Start and stop bytes are watched on this fixed port, whatever --serial-port says; that option
  // only moves the port whose output is captured.
  serial_port_start = serial_port_stop = 0x2f8;
  // Comes after the two serial options, so --e9-file overrides both the file and the port given
  // there.
  if (cmd[E9_FILE]) {
    serial_file = cmd[E9_FILE].arg;
    serial_port = 0xe9;
    m_log << "port E9 output is written to: " << serial_file << std::endl;
  }
  if (cmd[CATCH_TRAP]) {
    m_log << "Catch all traps" << std::endl;
    enabled_trap = true;
  }
  if (cmd[CHECK_BOUNDS]) {
    if (!m_elf) {
      m_log << "--check-bounds needs the guest's ELF file (--elf-file or TESK_ELF_PATH)." << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    check_bounds = true;
    m_log << "enabled bounds sanity check" << std::endl;
  }

  // Files another live run already uses refuse this one before it runs;
  // those that do not exist yet are taken when they are made.
  if (state_file != "/dev/null") claimStateFolder();
  claimTraceFile(false);

  switch (start_type) {
    case StartType::StartOfExecution:
      m_log << "start: on boot" << std::endl;
      break;
    case StartType::Address:
      if (!start_symbol.empty())
        m_log << "start: on symbol " << start_symbol << " at address 0x" << std::hex << start_address << std::endl;
      else
        m_log << "start: at address 0x" << std::hex << start_address << std::endl;
      break;
    case StartType::SerialByte:
      m_log << "start: on serial-out byte 0x" << std::hex << unsigned(start_serial_byte) << " on port 0x"
            << serial_port_start << std::endl;
      break;
  }
  if (stop_type == StopType::Address) {
    if (!stop_symbol.empty())
      m_log << "stop: on symbol " << stop_symbol << " at address 0x" << std::hex << stop_address << std::endl;
    else
      m_log << "stop: at address 0x" << std::hex << stop_address << std::endl;
  } else {
    m_log << "stop: on serial-out byte 0x" << std::hex << unsigned(stop_serial_byte) << " on port 0x"
          << serial_port_stop << std::endl;
  }
  m_log << "state file: " << state_file << std::endl;
  m_log << "trace file: " << trace_file << std::endl;
  m_log << "full-trace: " << (full_trace ? 1 : 0) << std::endl;
}

// The listeners, the plugin and the serial logger are locals whose addresses go to the simulator,
// so they must stay alive for as long as it can use them. The way out is endRun(), with no return
// statement.
bool GenericTracing::run() {
  parseOptions();

  // The ranges are placeholders until the block below sets them, and these listeners are added
  // only with check_bounds. Reading the text segment is normal, so only writes are watched there;
  // outside the valid range both reads and writes count.
  MemAccessListener l_text(address_t(0), MemAccessEvent::MEM_WRITE);
  MemAccessListener l_upper(address_t(0), MemAccessEvent::MEM_READWRITE);
  MemAccessListener l_lower(address_t(0), MemAccessEvent::MEM_READWRITE);
  if (check_bounds) {
    const ElfBounds text = m_elf->getTextSegmentBounds();
    if (!text.ok) {
      m_log << text.error << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    m_log << "Catch writes to text segment from " << std::hex << text.start << " to " << text.end << std::endl;
    l_text.setWatchAddress(text.start);
    // The end is exclusive: a segment from 0x100000 to 0x104000 gives a width of 0x4000.
    l_text.setWatchWidth(text.end - text.start);
    const ElfBounds valid = m_elf->getValidAddressBounds();
    if (!valid.ok) {
      m_log << valid.error << std::endl;
      endRun(EXIT_SETUP_ERROR);
    }
    m_log << "Catch writes to upper outerspace from " << std::hex << valid.end << std::endl;
    l_upper.setWatchAddress(valid.end);
    // Start plus width comes to UINT64_MAX, so the end of the watched range does not wrap round to
    // 0.
    l_upper.setWatchWidth(UINT64_MAX - valid.end);
    m_log << "Catch writes to lower outer-space below " << std::hex << valid.start << std::endl;
    l_lower.setWatchAddress(0);
    l_lower.setWatchWidth(valid.start);
  }

  ConcreteCPU *cpu0 = &simulator.getCPU(0);
  IOPortListener l_startPort(static_cast<unsigned>(serial_port_start), true, cpu0);
  BPSingleListener l_startBp(start_address, ANY_ADDR);
  IOPortListener l_stopPort(static_cast<unsigned>(serial_port_stop), true, cpu0);
  BPSingleListener l_stopBp(stop_address, ANY_ADDR);
  TrapListener l_trap;
  l_trap.addWatchNumber(ANY_TRAP);

  // A run that ends while it waits (a signal, the benchmark limit, a guest
  // that never gets there) says so on the terminal.
  std::ostringstream where;
  where << std::hex;
  if (!start_symbol.empty())
    where << "symbol " << start_symbol << " at 0x" << start_address;
  else if (start_type == StartType::Address)
    where << "address 0x" << start_address;
  else
    where << "serial-out byte 0x" << unsigned(start_serial_byte) << " on port 0x" << serial_port_start;
  // For a start at boot there is no wait and so no note; the text built above then holds the
  // serial wording but is not used.
  if (start_type != StartType::StartOfExecution)
    simulator.setRunEndNote(", before the tracing start point (" + where.str() + ") was reached; no trace was written",
                            true);
  if (start_type == StartType::Address) {
    simulator.addListenerAndResume(&l_startBp);
  } else if (start_type == StartType::SerialByte) {
    // A hit only says that some byte went out on the port, so each one is compared and the
    // listener added again until the wanted byte comes. With start byte S, the output BOOTS goes
    // round four times and leaves on the fifth.
    for (;;) {
      simulator.addListenerAndResume(&l_startPort);
      if (l_startPort.getData() == start_serial_byte) break;
    }
  }

  // "/dev/null" is how the usage text says that no state is wanted; any
  // other folder that cannot take the state fails the run: it would not be
  // what was asked for.
  const bool no_state = state_file == "/dev/null";
  if (!start_symbol.empty())
    m_log << start_symbol << " reached, save ..." << std::endl;
  else if (start_type == StartType::Address)
    m_log << "address 0x" << std::hex << start_address << std::dec << " reached, save ..." << std::endl;
  else if (start_type == StartType::SerialByte)
    m_log << "serial-out byte 0x" << std::hex << unsigned(start_serial_byte) << std::dec << " reached, save ..."
          << std::endl;
  else
    m_log << "start of execution reached, save ..." << std::endl;
  if (no_state) {
    m_log << "no state is saved (state file " << state_file << ")" << std::endl;
  } else {
    if (!simulator.save(state_file)) {
      m_log << "the machine state could not be saved into " << state_file << "; ending the run" << std::endl;
      endRun(EXIT_OPTION_ERROR);
    }
  }
  if (restore && no_state) {
    m_log << "no saved state to restore; tracing goes on from here" << std::endl;
  } else if (restore) {
    // Loads the state just saved, so the trace begins from the same state that later users of the
    // folder will load.
    m_log << "restoring clean state ..." << std::endl;
    simulator.restore(state_file);
  }
  // The start point has been reached, so the note about ending before it no longer holds. A new
  // one is set once the trace file is open.
  simulator.setRunEndNote("", false);
  // Added only after the start point, so traps on the way there do not end the run.
  if (enabled_trap) simulator.addListener(&l_trap);
  m_log << "... and start tracing" << std::endl;

  TracingPlugin tp;
  tp.setFullTrace(full_trace);
  // A trace that cannot be written ends the run at once: the plugin's flow
  // ends and wakes this one.
  tp.setStopOnWriteFailure(true);
  if (use_memory_map) {
    m_log << "Use restricted memory map for tracing" << std::endl;
    tp.restrictMemoryAddresses(&traced_memory_map);
  }
  // Taken before the open, which empties the file.
  claimTraceFile(true);
  m_trace.open(trace_file.c_str(), std::ios::out);
  if (!m_trace.rdbuf()->is_open() || !m_trace) {
    m_log << "Couldn't open trace file: " << trace_file << std::endl;
    endRun(EXIT_OPTION_ERROR);
  }
  // Set only after a successful open, so finishFiles() does not close or report a trace that was
  // not opened. The step added next has the trace closed and the capture written if the process
  // ends before run() gets to its own finishFiles() call.
  m_traceOpen = true;
  addProcessEndStep(&GenericTracing::closeAtProcessEnd, this);
  simulator.setRunEndNote("; the trace in " + trace_file + " ends there", false);
  tp.setTraceFile(&m_trace);
  simulator.addFlow(&tp);

  // The logger is always built, but attached only when a file name is set. m_serial then tells
  // finishFiles() that there is output to write.
  SerialOutputLogger sol(static_cast<unsigned>(serial_port), 0, true);
  if (!serial_file.empty()) {
    m_serial = &sol;
    simulator.addFlow(&sol);
  }
  // As with the traps, accesses made before the start point are not checked.
  if (check_bounds) {
    simulator.addListener(&l_text);
    simulator.addListener(&l_upper);
    simulator.addListener(&l_lower);
  }
  if (stop_type == StopType::Address)
    simulator.addListener(&l_stopBp);
  else
    simulator.addListener(&l_stopPort);

  // The result is the listener that ended the wait. It can be the stop point, the trap, a bounds
  // listener or one that is not declared here, so the code below compares addresses to find out
  // which.
  BaseListener *fired = simulator.resume();
  if (stop_type == StopType::SerialByte) {
    // Other bytes on the port add the listener again and resume. A trap or bounds hit leaves the
    // loop at once, with fired kept for the checks below.
    while (fired == &l_stopPort) {
      if (l_stopPort.getData() == stop_serial_byte) {
        m_log << "Triggered serial out at byte " << static_cast<char>(l_stopPort.getData()) << std::endl;
        break;
      }
      simulator.addListener(&l_stopPort);
      fired = simulator.resume();
    }
  }

  // Stays 0 when the stop point ended the run.
  int code = 0;
  if (fired == &l_trap) {
    m_log << "Trace encountered trap 0x" << std::hex << l_trap.getTriggerNumber() << "! Exiting tracing."
          << std::endl;
    code = EXIT_TRAP;
  }
  if (check_bounds && (fired == &l_text || fired == &l_upper || fired == &l_lower)) {
    // The cast is valid because the condition above has matched fired to one of the three
    // MemAccessListener objects.
    const MemAccessListener *hit = static_cast<const MemAccessListener *>(fired);
    if (fired == &l_text) {
      m_log << "sanity check: .text write detected. aborting!" << std::endl;
      std::cout << "invalid access at: 0x" << std::hex << hit->getLinearTriggerAddress() << "(linear) = 0x"
                << hit->getPhysicalTriggerAddress() << "(physical)" << std::dec << std::endl;
    } else {
      // These two watch reads as well, so the access type is printed here; a text hit can only be
      // a write.
      m_log << (fired == &l_upper ? "sanity check: write outside above valid elf detected. aborting!"
                                  : "sanity check: write outside below valid elf detected. aborting!")
            << std::endl;
      std::cout << " invalid access at: 0x" << std::hex << hit->getLinearTriggerAddress() << "(linear) = 0x"
                << hit->getPhysicalTriggerAddress() << "(physical) "
                << " access type trigger: "
                << ((hit->getTriggerAccessType() & MemAccessEvent::MEM_READ) ? "R" : "W") << std::dec
                << std::endl;
    }
    // The trace up to the hit is kept, and the run ends here with an error
    // rather than letting the emulator go on without an experiment.
    code = EXIT_BOUNDS_HIT;
  }

  // Not its own listener: the plugin ended because the trace failed
  // (finishFiles reports it).
  simulator.removeFlow(&tp);
  // Both flows are detached before finishFiles() closes the trace stream the plugin writes to. The
  // logger object itself still exists, so its output can be read there.
  if (!serial_file.empty()) simulator.removeFlow(&sol);
  // A trace that is not complete fails the run whatever ended it; a lost
  // capture fails an otherwise good run.
  const int failures = finishFiles();
  // A trap whose trace failed to write ends with EXIT_OPTION_ERROR, while a trap with only a lost
  // capture keeps EXIT_TRAP. A lost capture after a normal stop turns 0 into EXIT_OPTION_ERROR.
  if ((failures & TRACE_FAILED) || (failures != 0 && code == 0)) code = EXIT_OPTION_ERROR;
  // Listeners that did not fire, such as the stop breakpoint after a trap, may still be registered
  // and point to locals of this method.
  simulator.clearListeners(nullptr);
  endRun(code);
}

}  // namespace tesk
