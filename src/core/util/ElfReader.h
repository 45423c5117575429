// The guest program's ELF file, read once: its symbols, sections and
// loadable segments, for turning names into addresses and for the image's
// address bounds.
#ifndef TESK_UTIL_ELFREADER_H
#define TESK_UTIL_ELFREADER_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/util/Logger.h"

namespace tesk {

typedef uint64_t guest_address_t;

namespace ELF {
constexpr const char NOTFOUND[] = "[ELFReader] Function not found.";
}

// A symbol or a section.
class ElfSymbol {
 public:
  enum { SECTION = 1, SYMBOL = 2, UNDEF = 3 };

  ElfSymbol(const std::string &name = ELF::NOTFOUND, guest_address_t address = 0, uint64_t size = ~uint64_t(0),
            int type = UNDEF, int symbol_type = 0)
      : name(name), address(address), size(size), m_type(type), m_symbol_type(symbol_type) {}

  const std::string &getName() const { return name; }
  guest_address_t getAddress() const { return address; }
  uint64_t getSize() const { return size; }
  int getSymbolType() const { return m_symbol_type; }
  bool isSection() const { return m_type == SECTION; }
  bool isSymbol() const { return m_type == SYMBOL; }
  bool isValid() const { return name != ELF::NOTFOUND; }
  // address <= a < address + size, without wrapping past the top.
  bool contains(guest_address_t a) const { return a >= address && a - address < size; }
  bool operator==(const std::string &s) const { return name == s; }
  bool operator==(guest_address_t a) const { return address == a; }

 private:
  std::string name;
  guest_address_t address;
  uint64_t size;
  int m_type;
  int m_symbol_type;
};

inline bool operator==(const std::string &s, const ElfSymbol &sym) { return sym == s; }
inline bool operator==(guest_address_t a, const ElfSymbol &sym) { return sym == a; }
// "name @ 0xADDRESS size SIZE"
std::ostream &operator<<(std::ostream &os, const ElfSymbol &sym);

// One loadable segment.
class ElfSegment {
 public:
  ElfSegment(guest_address_t paddress, guest_address_t vaddress, uint64_t size, uint32_t flags)
      : m_paddress(paddress), m_vaddress(vaddress), m_size(size), m_flags(flags) {}

  bool isReadable() const { return (m_flags & 4) != 0; }
  bool isWriteable() const { return (m_flags & 2) != 0; }
  bool isExecutable() const { return (m_flags & 1) != 0; }
  // Meaningful only where the physical and the virtual address agree
  // (hasSameAddresses); the bounds queries refuse other segments.
  guest_address_t getStart() const { return m_vaddress; }
  guest_address_t getEnd() const { return m_vaddress + m_size; }
  uint64_t getSize() const { return m_size; }
  guest_address_t getPhysicalAddress() const { return m_paddress; }
  guest_address_t getVirtualAddress() const { return m_vaddress; }
  uint32_t getFlags() const { return m_flags; }
  bool hasSameAddresses() const { return m_paddress == m_vaddress; }

 private:
  guest_address_t m_paddress;
  guest_address_t m_vaddress;
  uint64_t m_size;
  uint32_t m_flags;
};

// "Elf Segment @ physical: 0x.. virtual: 0x.. size: 0x.. (RWX)"
std::ostream &operator<<(std::ostream &os, const ElfSegment &seg);

// The result of a bounds query: [start, end) or the reason it failed.
struct ElfBounds {
  bool ok;
  guest_address_t start;
  guest_address_t end;
  std::string error;
};

class ElfReader {
 public:
  typedef std::vector<ElfSymbol> container_t;
  typedef container_t::const_iterator symbol_iterator;
  typedef container_t::const_iterator section_iterator;
  typedef std::vector<ElfSegment>::const_iterator segment_iterator;

  // Reads the file at path. A file that cannot be opened or is no ELF file
  // leaves the tables empty. A big-endian, truncated or damaged ELF file
  // (any offset, index or size that leads outside the file or its tables)
  // is refused with a message and ends the process with exit code 1.
  explicit ElfReader(const char *path);
  // Reads the file named by TESK_ELF_PATH, if set.
  ElfReader();

  const ElfSymbol &getSymbol(const std::string &name);
  const ElfSymbol &getSymbol(guest_address_t address) const;
  const ElfSymbol &getSection(const std::string &name) const;
  const ElfSymbol &getSection(guest_address_t address) const;

  // [smallest start, largest end) over the loadable segments.
  ElfBounds getValidAddressBounds() const;
  // The first executable loadable segment; warns about further ones.
  ElfBounds getTextSegmentBounds();

  void printMangled();
  void printDemangled();
  void printSections();
  void printSegments();

  symbol_iterator sym_begin() const { return m_symboltable.begin(); }
  symbol_iterator sym_end() const { return m_symboltable.end(); }
  section_iterator sec_begin() const { return m_sectiontable.begin(); }
  section_iterator sec_end() const { return m_sectiontable.end(); }
  segment_iterator seg_begin() const { return m_segmenttable.begin(); }
  segment_iterator seg_end() const { return m_segmenttable.end(); }
  const container_t &symbols() const { return m_symboltable; }
  const container_t &sections() const { return m_sectiontable; }
  const std::vector<ElfSegment> &segments() const { return m_segmenttable; }

  const std::string &getFilename() const { return m_filename; }
  int getElfClass() const { return m_elfclass; }
  int getMachine() const { return m_machine; }

  // The not-found symbol.
  static const ElfSymbol &notFound();

 private:
  void setup(const char *path);
  bool matches(size_t i, const std::string &name);
  const std::string &demangled(size_t i);

  int m_machine = 0;
  int m_elfclass = 0;
  Logger m_log;
  std::string m_filename;
  container_t m_symboltable;
  container_t m_sectiontable;
  std::vector<ElfSegment> m_segmenttable;
  // Demangled symbol names, filled on the first lookup by name; empty where
  // the name is not mangled.
  std::vector<std::string> m_demangled;
  std::vector<bool> m_isMangled;
};

}  // namespace tesk

#endif
