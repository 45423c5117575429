// Records every executed instruction and every guest data access as one
// Trace_Event of the trace file, until its flow is removed. The stream it
// writes to belongs to whoever started it.
//
// By default the plugin's listeners write each record from their onTrigger,
// on the emulator's coroutine, and register themselves again there: the flow
// is woken only when a failed write ends it. The records, their order and
// the listeners' registrations are those of the flow writing every record
// itself (setDirectRecording(false)), which costs two coroutine switches per
// record.
#ifndef TESK_PLUGINS_TRACING_PLUGIN_H
#define TESK_PLUGINS_TRACING_PLUGIN_H

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/comm/TracePlugin.pb.h"
#include "core/efw/ExperimentFlow.h"
#include "core/sal/Memory.h"
#include "core/sal/SALConfig.h"
#include "core/util/MemoryMap.h"
#include "core/util/ProtoStream.h"
#include "plugins/tracing/TraceRecord.h"

namespace tesk {

class UniformRegisterSet;
class Register;
class BPSingleListener;
class MemAccessListener;

class TracingPlugin : public ExperimentFlow {
 public:
  enum { TRACE_INSTRUCTIONS = 1, TRACE_MEMORY = 2 };
  // The physical address of a linear page, for full-trace data of accesses
  // that cross into the next page; false when the page has no translation.
  typedef bool (*translate_fn)(address_t linear, regdata_t cr3, address_t *physical);

  explicit TracingPlugin(bool full_trace = false)
      : m_memMap(nullptr), m_ipMap(nullptr), m_tracetype(TRACE_INSTRUCTIONS | TRACE_MEMORY),
        m_full_trace(full_trace), m_protoStreamFile(nullptr), m_os(nullptr),
        m_translate(&translateThroughMemoryManager) {}

  bool run() override;

  void restrictMemoryAddresses(const MemoryMap *map) { m_memMap = map; }
  void restrictInstructionAddresses(const MemoryMap *map) { m_ipMap = map; }
  void setFullTrace(bool choice) { m_full_trace = choice; }
  void setTraceFile(std::ostream *os) { m_protoStreamFile = os; }
  void setOstream(std::ostream *os) { m_os = os; }
  void setTraceType(uint32_t type) { m_tracetype = type; }
  void setTranslator(translate_fn fn) { m_translate = fn; }
  // Before the flow starts: true (the default) records in the listeners'
  // onTrigger, false wakes the flow for every event.
  void setDirectRecording(bool choice) { m_direct = choice; }
  // With true, the first failed record write ends the flow (run() returns
  // false), which hands control back to the flow that started the plugin.
  void setStopOnWriteFailure(bool choice) { m_stopOnFailure = choice; }

  // Records written and records whose write failed, since the flow started.
  uint64_t recordsWritten() const { return m_written; }
  uint64_t failedWrites() const { return m_failed; }

  // Default translator: the simulator's own, through its memory manager (the
  // access's CR3 is the current one: the flow runs inside the access).
  static bool translateThroughMemoryManager(address_t linear, regdata_t cr3, address_t *physical);

 private:
  template <class L, bool (TracingPlugin::*kRecord)(L *)>
  class Recorder;

  // One event of the plugin's breakpoint or memory listener, which is
  // registered again first; false when a failed write ends the flow.
  bool recordInstruction(BPSingleListener *step);
  bool recordAccess(MemAccessListener *mem);
  // False when the record could not be written: m_event (records with the
  // extended part), or a plain record encoded directly.
  bool write();
  bool write(const TraceRecord &rec);
  bool count(bool written);
  void fillData(MemoryManager &mm, address_t linear, address_t physical, size_t width, regdata_t cr3);

  const MemoryMap *m_memMap;
  const MemoryMap *m_ipMap;
  uint32_t m_tracetype;
  bool m_full_trace;
  std::ostream *m_protoStreamFile;
  std::ostream *m_os;
  std::unique_ptr<ProtoOStream> ps;
  translate_fn m_translate;
  // The record with the extended part, cleared and filled again for every
  // full-trace access: its parts keep their storage, so a record allocates
  // nothing. Plain records are encoded from a TraceRecord on the stack.
  Trace_Event m_event;
  uint64_t m_written = 0;
  uint64_t m_failed = 0;
  bool m_stopOnFailure = false;
  bool m_direct = true;
  // A listener's failed write ends the flow (direct recording).
  bool m_stopped = false;
  // Set when the flow starts, for the records.
  MemoryManager *m_mm = nullptr;
  ConcreteCPU *m_cpu = nullptr;
  const UniformRegisterSet *m_traceRegs = nullptr;
  const Register *m_cr3Reg = nullptr;
  simtime_t m_prevtime = 0;
};

}  // namespace tesk

#endif
