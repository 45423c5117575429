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

bool TracingPlugin::write(const TraceRecord &rec) {
  uint8_t frame[4 + TraceRecord::kMaxSize];
  return count(ps->writeEncoded(frame, rec.encode(frame + 4)));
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

bool TracingPlugin::run() {
  MemoryManager &mm = simulator.getMemoryManager();
  MemAccessListener ev_mem(ANY_ADDR, MemAccessEvent::MEM_READWRITE);
  BPSingleListener ev_step(ANY_ADDR);
  if (m_tracetype & TRACE_MEMORY) simulator.addListener(&ev_mem);
  if (m_protoStreamFile != nullptr) ps.reset(new ProtoOStream(m_protoStreamFile));

  ConcreteCPU &cpu = simulator.getCPU(0);
  const UniformRegisterSet *traceRegs = cpu.getRegisterSetOfType(RT_TRACE);
  const Register *cr3Reg = cpu.getRegister(RID_CR3);

  simtime_t prevtime = 0;
  bool firstInstruction = (m_tracetype & TRACE_INSTRUCTIONS) != 0;
  m_event.Clear();

  for (;;) {
    BaseListener *ev;
    if (firstInstruction) {
      ev = &ev_step;
      firstInstruction = false;
    } else {
      ev = simulator.resume();
    }
    const simtime_t curtime = simulator.getTimerTicks();
    const int64_t delta = static_cast<int64_t>(curtime - prevtime);

    if (ev == &ev_step) {
      simulator.addListener(&ev_step);
      const address_t ip = cpu.getInstructionPointer();
      const regdata_t cr3 = cpu.getRegisterContent(cr3Reg);
      if (m_ipMap != nullptr && !m_ipMap->isMatching(ip, 1)) continue;
      if (m_os != nullptr) {
        *m_os << "[Tracing] IP " << std::hex << ip << " CR3 " << cr3 << std::dec << "\n";
      }
      if (ps) {
        TraceRecord rec;
        rec.ip = ip;
        rec.cr3 = cr3;
        stamp(rec, delta, curtime, &prevtime);
        if (!write(rec) && m_stopOnFailure) return false;
      }
    } else if (ev == &ev_mem) {
      simulator.addListener(&ev_mem);
      const address_t ip = ev_mem.getTriggerInstructionPointer();
      const address_t linear = ev_mem.getLinearTriggerAddress();
      const address_t physical = ev_mem.getPhysicalTriggerAddress();
      const size_t width = ev_mem.getTriggerWidth();
      const bool isRead = (ev_mem.getTriggerAccessType() & MemAccessEvent::MEM_READ) != 0;
      const regdata_t cr3 = ev_mem.getCr3();
      if (m_ipMap != nullptr && !m_ipMap->isMatching(ip, 1)) continue;
      if (m_memMap != nullptr && !m_memMap->isMatching(linear, width)) continue;
      if (m_os != nullptr) {
        *m_os << std::hex << "[Tracing] MEM " << (isRead ? "R " : "W ") << linear << " =" << physical
              << " width " << width << " IP " << ip << "CR3 " << cr3 << std::dec << "\n";
      }
      if (ps) {
        TraceRecord rec;
        rec.ip = ip;
        rec.cr3 = cr3;
        rec.isMemory = true;
        rec.linear = linear;
        rec.physical = physical;
        rec.width = static_cast<uint32_t>(width);
        rec.accessType = isRead ? Trace_Event::READ : Trace_Event::WRITE;
        stamp(rec, delta, curtime, &prevtime);
        if (!m_full_trace) {
          if (!write(rec) && m_stopOnFailure) return false;
          continue;
        }
        setFields(rec, &m_event);
        fillData(mm, linear, physical, width, cr3);
        Trace_Event_Extended *ext = m_event.mutable_trace_ext();
        if (traceRegs != nullptr) {
          for (const Register *reg : *traceRegs) {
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
        if (!write() && m_stopOnFailure) return false;
      }
    } else if (m_os != nullptr) {
      *m_os << "[Tracing] SOMETHING IS SERIOUSLY WRONG\n";
    }
  }
  return true;
}

}  // namespace tesk
