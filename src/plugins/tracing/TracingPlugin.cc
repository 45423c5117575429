#include "plugins/tracing/TracingPlugin.h"

#include <ios>

#include "core/sal/Listener.h"
#include "core/sal/SALInst.h"
#include "core/sal/x86/X86Architecture.h"

namespace tesk {

namespace {
const address_t kPageSize = 0x1000;

// A record carries the ticks since the previous record that had any, and
// none when no tick passed.
void stamp(TraceRecord &rec, int64_t delta, simtime_t now, simtime_t *prev) {
  if (delta == 0) return;
  rec.hasTimeDelta = true;
  rec.timeDelta = delta;
  *prev = now;
}

// The record's fields into the (cleared) message that also gets the
// extended part.
void setFields(const TraceRecord &rec, Trace_Event *ev) {
  ev->Clear();
  ev->set_ip(rec.ip);
  ev->set_linear_memory_address(rec.linear);
  ev->set_physical_memory_address(rec.physical);
  ev->set_width(rec.width);
  ev->set_accesstype(static_cast<Trace_Event::AccessType>(rec.accessType));
  ev->set_cr3(rec.cr3);
  if (rec.hasTimeDelta) ev->set_time_delta(rec.timeDelta);
}

// Whether the n bytes from addr are guest RAM (first and last byte tested,
// as a guest access never spans a hole inside one page).
// Reading for the trace never changes the guest's memory (no RAM block is
// handed out for it).
bool readRange(MemoryManager &mm, address_t addr, size_t n, uint8_t *dest) {
  if (n == 0) return true;
  if (addr > ANY_ADDR - (n - 1)) return false;
  return mm.readBytes(addr, n, dest);
}
}  // namespace

bool TracingPlugin::translateThroughMemoryManager(address_t linear, regdata_t, address_t *physical) {
  guest_address_t phys = 0;
  if (!simulator.getMemoryManager().translateLinear(linear, &phys)) return false;
  *physical = phys;
  return true;
}

bool TracingPlugin::count(bool written) {
  if (__builtin_expect(written, 1)) {
    ++m_written;
    return true;
  }
  ++m_failed;
  return false;
}

bool TracingPlugin::write() { return count(ps->writeMessage(&m_event)); }

inline bool TracingPlugin::write(const TraceRecord &rec) {
  return count(ps->writeWith<TraceRecord::kMaxSize>([&rec](uint8_t *out) { return rec.encode(out); }));
}

// The accessed bytes, at most 8, in address order in the word's low bytes.
// An access that crosses a page boundary is read page by page, each part
// through its own page's translation; if any part is not guest RAM the data
// is 0.
void TracingPlugin::fillData(MemoryManager &mm, address_t linear, address_t physical, size_t width,
                             regdata_t cr3) {
  uint8_t bytes[8] = {0};
  const size_t n = width < 8 ? width : 8;
  size_t first = n;
  const address_t inPage = kPageSize - (linear & (kPageSize - 1));
  if (inPage < n) first = static_cast<size_t>(inPage);
  bool ok = readRange(mm, physical, first, bytes);
  if (ok && first < n) {
    address_t second = 0;
    ok = m_translate != nullptr && m_translate(linear + first, cr3, &second) &&
         readRange(mm, second, n - first, bytes + first);
  }
  uint64_t word = 0;
  if (ok) {
    for (size_t i = n; i-- > 0;) word = (word << 8) | bytes[i];
  }
  m_event.mutable_trace_ext()->set_data(word);
}

// The plugin's listeners. With direct recording a firing handles its event
// where the flow would have handled it, in the same place of the firing pass,
// so the listener manager sees the same registrations in the same order; only
// a write failure that ends the flow switches to it.
template <class L, bool (TracingPlugin::*kRecord)(L *)>
class TracingPlugin::Recorder : public L {
 public:
  template <class... Args>
  explicit Recorder(TracingPlugin *tp, Args... args) : L(args...), m_tp(tp) {
    this->setAddsItselfAgain(tp->m_direct);
  }
  void onTrigger() override {
    if (m_tp->m_direct) {
      if ((m_tp->*kRecord)(this)) return;
      m_tp->m_stopped = true;
    }
    L::onTrigger();
  }

 private:
  TracingPlugin *m_tp;
};

bool TracingPlugin::recordInstruction(BPSingleListener *step) {
  const simtime_t curtime = simulator.getTimerTicks();
  const int64_t delta = static_cast<int64_t>(curtime - m_prevtime);
  simulator.addListener(step);
  ConcreteCPU &cpu = *m_cpu;
  const address_t ip = cpu.getInstructionPointer();
  const regdata_t cr3 = cpu.getRegisterContent(m_cr3Reg);
  if (m_ipMap != nullptr && !m_ipMap->isMatching(ip, 1)) return true;
  if (m_os != nullptr) {
    *m_os << "[Tracing] IP " << std::hex << ip << " CR3 " << cr3 << std::dec << "\n";
  }
  if (ps) {
    TraceRecord rec;
    rec.ip = ip;
    rec.cr3 = cr3;
    stamp(rec, delta, curtime, &m_prevtime);
    if (!write(rec) && m_stopOnFailure) return false;
  }
  return true;
}

bool TracingPlugin::recordAccess(MemAccessListener *mem) {
  const simtime_t curtime = simulator.getTimerTicks();
  const int64_t delta = static_cast<int64_t>(curtime - m_prevtime);
  simulator.addListener(mem);
  const address_t ip = mem->getTriggerInstructionPointer();
  const address_t linear = mem->getLinearTriggerAddress();
  const address_t physical = mem->getPhysicalTriggerAddress();
  const size_t width = mem->getTriggerWidth();
  const bool isRead = (mem->getTriggerAccessType() & MemAccessEvent::MEM_READ) != 0;
  const regdata_t cr3 = mem->getCr3();
  if (m_ipMap != nullptr && !m_ipMap->isMatching(ip, 1)) return true;
  if (m_memMap != nullptr && !m_memMap->isMatching(linear, width)) return true;
  if (m_os != nullptr) {
    *m_os << std::hex << "[Tracing] MEM " << (isRead ? "R " : "W ") << linear << " =" << physical
          << " width " << width << " IP " << ip << "CR3 " << cr3 << std::dec << "\n";
  }
  if (!ps) return true;
  TraceRecord rec;
  rec.ip = ip;
  rec.cr3 = cr3;
  rec.isMemory = true;
  rec.linear = linear;
  rec.physical = physical;
  rec.width = static_cast<uint32_t>(width);
  rec.accessType = isRead ? Trace_Event::READ : Trace_Event::WRITE;
  stamp(rec, delta, curtime, &m_prevtime);
  if (!m_full_trace) return write(rec) || !m_stopOnFailure;
  MemoryManager &mm = *m_mm;
  ConcreteCPU &cpu = *m_cpu;
  setFields(rec, &m_event);
  fillData(mm, linear, physical, width, cr3);
  Trace_Event_Extended *ext = m_event.mutable_trace_ext();
  if (m_traceRegs != nullptr) {
    for (const Register *reg : *m_traceRegs) {
      Trace_Event_Extended_Registers *r = ext->add_registers();
      const regdata_t value = cpu.getRegisterContent(reg);
      r->set_id(reg->getId());
      r->set_value(value);
      uint8_t b[4];
      if (readRange(mm, value, 4, b)) {
        r->set_value_deref(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                           uint32_t(b[3]) << 24);
      }
    }
  }
  return write() || !m_stopOnFailure;
}

bool TracingPlugin::run() {
  m_mm = &simulator.getMemoryManager();
  Recorder<BPSingleListener, &TracingPlugin::recordInstruction> ev_step(this, ANY_ADDR);
  Recorder<MemAccessListener, &TracingPlugin::recordAccess> ev_mem(this, ANY_ADDR,
                                                                   MemAccessEvent::MEM_READWRITE);
  m_stopped = false;
  if (m_tracetype & TRACE_MEMORY) simulator.addListener(&ev_mem);
  if (m_protoStreamFile != nullptr) ps.reset(new ProtoOStream(m_protoStreamFile));

  m_cpu = &simulator.getCPU(0);
  m_traceRegs = m_cpu->getRegisterSetOfType(RT_TRACE);
  m_cr3Reg = m_cpu->getRegister(RID_CR3);
  m_prevtime = 0;
  m_event.Clear();

  // That instruction's breakpoint event has passed already.
  if ((m_tracetype & TRACE_INSTRUCTIONS) && !recordInstruction(&ev_step)) return false;
  for (;;) {
    BaseListener *ev = simulator.resume();
    if (m_stopped) return false;
    if (ev == &ev_step) {
      if (!recordInstruction(&ev_step)) return false;
    } else if (ev == &ev_mem) {
      if (!recordAccess(&ev_mem)) return false;
    } else if (m_os != nullptr) {
      *m_os << "[Tracing] SOMETHING IS SERIOUSLY WRONG\n";
    }
  }
  return true;
}

}  // namespace tesk
