/*
 * Loads an ELF file into memory and turns it into three tables: loadable segments, symbols and
 * sections. The constructors run setup(), which reads the file, wraps the bytes in an Image and
 * decodes the headers of either class into common widened structs. The lookups, bounds queries and
 * print methods then work on those tables alone. Demangled names are computed on first need and
 * cached beside the symbol table.
 */
#include "core/util/ElfReader.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/util/Demangler.h"

namespace tesk {

namespace {

// The fields this reader uses, widened from either class.
struct FileHeader {
  uint16_t machine;
  uint64_t phoff, shoff;
  uint16_t phentsize, phnum, shentsize, shnum, shstrndx;
};
struct ProgramHeader {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz;
};
struct SectionHeader {
  uint32_t name, type, link;
  uint64_t addr, offset, size;
};

// The whole file in memory; every read is checked against its size, and a
// read outside it refuses the file.
class Image {
 public:
  // Takes over the bytes but only refers to the logger and the path, so an Image must not outlive
  // the reader that owns them.
  Image(std::vector<uint8_t> &&bytes, Logger &log, const std::string &path)
      : m_bytes(std::move(bytes)), m_log(log), m_path(path) {}

  uint64_t size() const { return m_bytes.size(); }
  // Written as a subtraction so that a huge length from the file cannot wrap: with 100 bytes,
  // offset 90 and length 20 fail because 20 > 10. The first test keeps size() - off from going
  // below zero.
  bool inside(uint64_t off, uint64_t len) const { return off <= size() && len <= size() - off; }

  // Ends the process with status 1. Callers rely on it not returning: they carry on after the call
  // as if the check had passed.
  [[noreturn]] void refuse(const std::string &why) const {
    m_log << "Error: " << m_path << " is truncated or damaged: " << why << std::endl;
    exit(1);
  }

  template <class T>
  T read(uint64_t off, const char *what) const {
    if (!inside(off, sizeof(T))) {
      std::ostringstream os;
      os << what << " at offset " << off << " lies beyond the end of the file (" << size() << " bytes)";
      refuse(os.str());
    }
    T v;
    // Copied instead of cast, because an offset from the file need not be aligned for T.
    memcpy(&v, m_bytes.data() + off, sizeof(T));
    return v;
  }

  // The NUL-terminated name at offset name of a string table.
  std::string name(uint64_t table_off, uint64_t table_size, uint64_t name, const char *what) const {
    // Covers a file without a section-name table, where setup() passes size 0: offset 0 then means
    // an empty name, while other offsets are refused below.
    if (table_size == 0 && name == 0) return std::string();
    // A table in a section of type NULL escaped the section bounds check.
    if (!inside(table_off, table_size)) {
      std::ostringstream os;
      os << what << " name table at offset " << table_off << " (" << table_size
         << " bytes) lies beyond the end of the file (" << size() << " bytes)";
      refuse(os.str());
    }
    if (name >= table_size) {
      std::ostringstream os;
      os << what << " name offset " << name << " lies outside its string table (" << table_size << " bytes)";
      refuse(os.str());
    }
    const char *p = reinterpret_cast<const char *>(m_bytes.data() + table_off + name);
    // The search stops at the end of the table, so a missing terminator is reported instead of
    // running on into the bytes behind it.
    const void *nul = memchr(p, '\0', table_size - name);
    if (nul == nullptr) refuse(std::string(what) + " name runs past the end of its string table");
    return std::string(p, static_cast<const char *>(nul) - p);
  }

 private:
  std::vector<uint8_t> m_bytes;
  Logger &m_log;
  const std::string &m_path;
};

FileHeader readFileHeader(const Image &img, int cls) {
  FileHeader h;
  if (cls == ELFCLASS32) {
    Elf32_Ehdr e = img.read<Elf32_Ehdr>(0, "the 32-bit file header");
    h = {e.e_machine, e.e_phoff, e.e_shoff, e.e_phentsize, e.e_phnum, e.e_shentsize, e.e_shnum, e.e_shstrndx};
  } else {
    Elf64_Ehdr e = img.read<Elf64_Ehdr>(0, "the 64-bit file header");
    h = {e.e_machine, e.e_phoff, e.e_shoff, e.e_phentsize, e.e_phnum, e.e_shentsize, e.e_shnum, e.e_shstrndx};
  }
  return h;
}

// The two classes place p_flags differently, so the fields are picked by name. The initialiser
// order must match the members of ProgramHeader.
ProgramHeader readProgramHeader(const Image &img, int cls, uint64_t off) {
  if (cls == ELFCLASS32) {
    Elf32_Phdr p = img.read<Elf32_Phdr>(off, "a program header");
    return {p.p_type, p.p_flags, p.p_offset, p.p_vaddr, p.p_paddr, p.p_filesz, p.p_memsz};
  }
  Elf64_Phdr p = img.read<Elf64_Phdr>(off, "a program header");
  return {p.p_type, p.p_flags, p.p_offset, p.p_vaddr, p.p_paddr, p.p_filesz, p.p_memsz};
}

SectionHeader readSectionHeader(const Image &img, int cls, uint64_t off) {
  if (cls == ELFCLASS32) {
    Elf32_Shdr s = img.read<Elf32_Shdr>(off, "a section header");
    return {s.sh_name, s.sh_type, s.sh_link, s.sh_addr, s.sh_offset, s.sh_size};
  }
  Elf64_Shdr s = img.read<Elf64_Shdr>(off, "a section header");
  return {s.sh_name, s.sh_type, s.sh_link, s.sh_addr, s.sh_offset, s.sh_size};
}

// Refuses a table of count entries of entsize bytes at off that does not lie
// inside the file.
void checkTable(const Image &img, uint64_t off, uint64_t count, uint64_t entsize, const char *what) {
  // An empty table passes whatever its offset, since nothing will be read from it.
  if (count == 0) return;
  // The division comes first so that count * entsize cannot overflow. In a file of 1000 bytes with
  // 64-byte entries, 1000 / 64 = 15, so 16 entries are refused before the product is formed.
  // entsize must not be 0.
  if (count > img.size() / entsize || !img.inside(off, count * entsize)) {
    std::ostringstream os;
    os << what << " (" << count << " entries of " << entsize << " bytes at offset " << off
       << ") lies beyond the end of the file (" << img.size() << " bytes)";
    img.refuse(os.str());
  }
}

}  // namespace

// One shared default-constructed symbol, which lets the lookups return a reference even when they
// find nothing.
const ElfSymbol &ElfReader::notFound() {
  static const ElfSymbol symbol;
  return symbol;
}

std::ostream &operator<<(std::ostream &os, const ElfSymbol &sym) {
  // The flags are saved because std::hex would otherwise stay set on the caller's stream.
  std::ios::fmtflags f = os.flags();
  os << sym.getName() << " @ 0x" << std::hex << sym.getAddress() << " size " << std::dec << sym.getSize();
  os.flags(f);
  return os;
}

std::ostream &operator<<(std::ostream &os, const ElfSegment &seg) {
  os << std::hex << std::showbase << "Elf Segment @ physical: " << seg.getPhysicalAddress()
     << " virtual: " << seg.getVirtualAddress() << " size: " << seg.getSize() << " ("
     << (seg.isReadable() ? "R" : " ") << (seg.isWriteable() ? "W" : " ") << (seg.isExecutable() ? "X" : " ")
     << ")" << std::dec << std::noshowbase;
  return os;
}

ElfReader::ElfReader(const char *path) : m_log("TESK*Elfinfo", false, std::cout) { setup(path); }

// Without the environment variable the reader stays usable but has empty tables, so lookups end in
// notFound().
ElfReader::ElfReader() : m_log("ElfReader", false, std::cout) {
  const char *path = getenv("TESK_ELF_PATH");
  if (path == nullptr) {
    m_log << "TESK_ELF_PATH not set :(" << std::endl;
    return;
  }
  setup(path);
}

// Fails in two ways. A file that cannot be opened or read, or that is not ELF, is logged and
// leaves the tables empty; an ELF file that is big-endian or damaged ends the process. Entries are
// appended to the tables, which are never cleared here.
void ElfReader::setup(const char *path) {
  m_filename = path;
  std::vector<uint8_t> bytes;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    m_log << "Error: Could not open " << m_filename << std::endl;
    return;
  }
  // Read with plain system calls: a folder or an unreadable device must be
  // a message, and a stream would throw on the failed read.
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  uint8_t buf[16384];
  while (err == 0) {
    // Reads until end of file instead of trusting st_size. A call interrupted by a signal is
    // repeated, and a result of 0 ends the loop with err still 0.
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  if (err != 0) {
    m_log << "Error: Could not read " << m_filename << ": " << strerror(err) << std::endl;
    return;
  }

  // The length test must come first: it guarantees that the identification bytes, including the
  // class and data bytes indexed here and below, exist.
  if (bytes.size() < EI_NIDENT || memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      (bytes[EI_CLASS] != ELFCLASS32 && bytes[EI_CLASS] != ELFCLASS64)) {
    m_log << "Error: " << m_filename << " is not an ELF file" << std::endl;
    return;
  }
  const int cls = bytes[EI_CLASS];
  // Header fields are copied out without byte swapping, so a big-endian file would yield wrong
  // numbers.
  if (bytes[EI_DATA] != ELFDATA2LSB) {
    m_log << "Error: " << m_filename
          << (bytes[EI_DATA] == ELFDATA2MSB ? " is a big-endian ELF file; only little-endian ELF files can be read"
                                            : " has no valid byte order; only little-endian ELF files can be read")
          << std::endl;
    exit(1);
  }
  // The vector is moved away here, so the identification bytes have to be examined before this
  // point and later reads go through img.
  Image img(std::move(bytes), m_log, m_filename);
  const FileHeader h = readFileHeader(img, cls);
  m_machine = h.machine;
  m_elfclass = cls;
  m_log << "Evaluating " << (cls == ELFCLASS32 ? "32-bit" : "64-bit") << " ELF file: " << m_filename << std::endl;

  const uint64_t phsize = cls == ELFCLASS32 ? sizeof(Elf32_Phdr) : sizeof(Elf64_Phdr);
  const uint64_t shsize = cls == ELFCLASS32 ? sizeof(Elf32_Shdr) : sizeof(Elf64_Shdr);
  std::ostringstream why;

  // Loadable segments.
  if (h.phnum != 0 && h.phentsize != phsize) {
    why << "program header entries of " << h.phentsize << " bytes, expected " << phsize;
    img.refuse(why.str());
  }
  checkTable(img, h.phoff, h.phnum, phsize, "the program header table");
  for (uint64_t i = 0; i < h.phnum; ++i) {
    const ProgramHeader p = readProgramHeader(img, cls, h.phoff + i * phsize);
    if (p.type != PT_LOAD) continue;
    if (!img.inside(p.offset, p.filesz)) {
      why << "segment " << i << " (" << p.filesz << " bytes at offset " << p.offset
          << ") lies beyond the end of the file (" << img.size() << " bytes)";
      img.refuse(why.str());
    }
    // Tests the last byte, not the end, so a segment may reach the very top: at 0xfffffffffffff000
    // a size of 0x1000 passes (0xfff against 0xfff) and 0x1001 is refused. The test for 0 keeps
    // memsz - 1 from wrapping.
    if (p.memsz != 0 && (p.memsz - 1 > UINT64_MAX - p.vaddr || p.memsz - 1 > UINT64_MAX - p.paddr)) {
      why << "segment " << i << " wraps past the top of the address space";
      img.refuse(why.str());
    }
    // Uses the size in memory, which also covers zero-filled data that takes no room in the file.
    m_segmenttable.push_back(ElfSegment(p.paddr, p.vaddr, p.memsz, p.flags));
  }

  // Section headers; with extended numbering the count is in section 0.
  uint64_t shnum = h.shnum;
  uint64_t shstrndx = h.shstrndx;
  if (h.shoff == 0) {
    if (shnum != 0) img.refuse("section headers counted but not placed");
  } else {
    if (h.shentsize != shsize) {
      why << "section header entries of " << h.shentsize << " bytes, expected " << shsize;
      img.refuse(why.str());
    }
    const SectionHeader first = readSectionHeader(img, cls, h.shoff);
    // A count of 0 with a table present means the real count is in sh_size of section 0; likewise
    // SHN_XINDEX sends the name-table index to its sh_link.
    if (shnum == 0) shnum = first.size;
    if (shstrndx == SHN_XINDEX) shstrndx = first.link;
  }
  // Must precede the reserve below: the count may come from a 64-bit field, and this bounds it by
  // the file size before memory is requested.
  checkTable(img, h.shoff, shnum, shsize, "the section header table");
  std::vector<SectionHeader> sh;
  sh.reserve(shnum);
  for (uint64_t i = 0; i < shnum; ++i) {
    sh.push_back(readSectionHeader(img, cls, h.shoff + i * shsize));
    const SectionHeader &s = sh.back();
    // SHT_NOBITS sections such as .bss occupy no file space, and the other fields of an SHT_NULL
    // header carry no meaning, so neither is held to the file's bounds.
    if (s.type != SHT_NOBITS && s.type != SHT_NULL && !img.inside(s.offset, s.size)) {
      why << "section " << i << " (" << s.size << " bytes at offset " << s.offset
          << ") lies beyond the end of the file (" << img.size() << " bytes)";
      img.refuse(why.str());
    }
  }

  // Symbol tables, in file order.
  const uint64_t symsize = cls == ELFCLASS32 ? sizeof(Elf32_Sym) : sizeof(Elf64_Sym);
  for (uint64_t i = 0; i < shnum; ++i) {
    const SectionHeader &s = sh[i];
    // Both kinds feed one table, so a symbol listed in .symtab and .dynsym appears twice; lookups
    // return the earlier entry.
    if (s.type != SHT_SYMTAB && s.type != SHT_DYNSYM) continue;
    if (s.size % symsize != 0) {
      why << "symbol table " << i << " has " << s.size << " bytes, no whole number of entries";
      img.refuse(why.str());
    }
    // Validates the link before it is used as an index into sh.
    if (s.link >= shnum || sh[s.link].type == SHT_NOBITS) {
      why << "symbol table " << i << " names string table " << s.link << ", which does not exist";
      img.refuse(why.str());
    }
    const SectionHeader &str = sh[s.link];
    for (uint64_t k = 0; k < s.size / symsize; ++k) {
      const uint64_t off = s.offset + k * symsize;
      uint32_t name;
      unsigned char info;
      uint64_t value, size;
      if (cls == ELFCLASS32) {
        const Elf32_Sym e = img.read<Elf32_Sym>(off, "a symbol");
        name = e.st_name, info = e.st_info, value = e.st_value, size = e.st_size;
      } else {
        const Elf64_Sym e = img.read<Elf64_Sym>(off, "a symbol");
        name = e.st_name, info = e.st_info, value = e.st_value, size = e.st_size;
      }
      // The type is the low four bits in both ELF classes, so the 64-bit macro serves for either:
      // info 0x12 gives type 2, a function.
      const int type = ELF64_ST_TYPE(info);
      // Skipped entries make positions in m_symboltable differ from the symbol indexes in the
      // file.
      if (type == STT_SECTION || type == STT_FILE) continue;
      m_symboltable.push_back(
          ElfSymbol(img.name(str.offset, str.size, name, "a symbol"), value, size, ElfSymbol::SYMBOL, type));
    }
  }

  // Sections, named from the section-name table.
  uint64_t names_off = 0, names_size = 0;
  // With SHN_UNDEF the offset and size stay 0, and the name lookup then accepts only name offset
  // 0.
  if (shnum != 0 && shstrndx != SHN_UNDEF) {
    if (shstrndx >= shnum || sh[shstrndx].type == SHT_NOBITS) {
      why << "the section-name table index " << shstrndx << " names no section with contents";
      img.refuse(why.str());
    }
    names_off = sh[shstrndx].offset;
    names_size = sh[shstrndx].size;
  }
  m_log << "Total number of sections: " << shnum << std::endl;
  for (uint64_t i = 0; i < shnum; ++i)
    m_sectiontable.push_back(ElfSymbol(img.name(names_off, names_size, sh[i].name, "a section"), sh[i].addr,
                                       sh[i].size, ElfSymbol::SECTION));
}

// The first call demangles the whole table; later calls see equal sizes and only index. i must be
// a valid symbol index. For a name that is not mangled, m_isMangled is false and the text stays
// empty.
const std::string &ElfReader::demangled(size_t i) {
  if (m_demangled.size() != m_symboltable.size()) {
    m_demangled.assign(m_symboltable.size(), std::string());
    m_isMangled.assign(m_symboltable.size(), false);
    for (size_t k = 0; k < m_symboltable.size(); ++k)
      m_isMangled[k] = Demangler::demangle(m_symboltable[k].getName(), &m_demangled[k]);
  }
  return m_demangled[i];
}

// The raw name is compared first, so an exact hit does not trigger the demangling of the table.
// The flag keeps an empty search name from matching the empty text of an unmangled symbol.
bool ElfReader::matches(size_t i, const std::string &name) {
  if (m_symboltable[i].getName() == name) return true;
  const std::string &d = demangled(i);
  return m_isMangled[i] && d == name;
}

// The first pass takes the name as given, raw or readable. If it fails and the name is itself
// mangled, the second pass searches for its readable form. As that form has no parameter list,
// _ZN3Foo3barEi can find another overload of Foo::bar; the first in table order wins.
const ElfSymbol &ElfReader::getSymbol(const std::string &name) {
  for (size_t i = 0; i < m_symboltable.size(); ++i)
    if (matches(i, name)) return m_symboltable[i];
  std::string d;
  if (!Demangler::demangle(name, &d)) return notFound();
  for (size_t i = 0; i < m_symboltable.size(); ++i)
    if (matches(i, d)) return m_symboltable[i];
  return notFound();
}

// A linear search: where symbols overlap, the one earlier in the table is returned.
const ElfSymbol &ElfReader::getSymbol(guest_address_t address) const {
  for (const ElfSymbol &s : m_symboltable)
    if (s.contains(address)) return s;
  return notFound();
}

const ElfSymbol &ElfReader::getSection(const std::string &name) const {
  for (const ElfSymbol &s : m_sectiontable)
    if (s.getName() == name) return s;
  return notFound();
}

const ElfSymbol &ElfReader::getSection(guest_address_t address) const {
  for (const ElfSymbol &s : m_sectiontable)
    if (s.contains(address)) return s;
  return notFound();
}

namespace {
const char kSplitAddresses[] =
    "ELF segment with differing physical and virtual addresses, its bounds are not defined.";
}

// Spans from the lowest start to the highest end, gaps included: segments from 0x100000 to
// 0x105000 and from 0x200000 to 0x210000 give 0x100000 to 0x210000. One segment with split
// addresses makes the whole result invalid.
ElfBounds ElfReader::getValidAddressBounds() const {
  guest_address_t low = UINT64_MAX, high = 0;
  for (const ElfSegment &s : m_segmenttable) {
    if (!s.hasSameAddresses()) return {false, 0, 0, kSplitAddresses};
    if (s.getStart() < low) low = s.getStart();
    if (s.getEnd() > high) high = s.getEnd();
  }
  // The starting value survives when there are no loadable segments, so this also catches an empty
  // table.
  if (low == UINT64_MAX)
    return {false, 0, 0,
            "invalid minimum ELF address, either the segment header are invalid or the ELF will take no space in "
            "memory."};
  if (high == 0)
    return {false, 0, 0,
            "invalid maximum ELF address, either the segment header are invalid or the ELF will take no space in "
            "memory."};
  return {true, low, high, std::string()};
}

ElfBounds ElfReader::getTextSegmentBounds() {
  ElfBounds b = {false, 0, 0, "ELF file has no executable segment. aborting!"};
  for (const ElfSegment &s : m_segmenttable) {
    if (!s.isExecutable()) continue;
    // b.ok doubles as the mark that an executable segment was found. Later ones only cause the
    // warning, and their addresses are not compared.
    if (b.ok) {
      m_log << "warning: found multiple executable segments in ELF, we will only detect writes to the first "
               "executable segment!"
            << std::endl;
      continue;
    }
    if (!s.hasSameAddresses()) return {false, 0, 0, kSplitAddresses};
    b = {true, s.getStart(), s.getEnd(), std::string()};
  }
  return b;
}

// The size is printed in hexadecimal as well, without a prefix: 32 bytes show as 20.
void ElfReader::printMangled() {
  for (const ElfSymbol &s : m_symboltable)
    m_log << "0x" << std::hex << s.getAddress() << "\t" << s.getName() << "\t" << s.getSize() << std::dec
          << std::endl;
}

void ElfReader::printDemangled() {
  m_log << "Demangled: " << std::endl;
  for (size_t i = 0; i < m_symboltable.size(); ++i) {
    const ElfSymbol &s = m_symboltable[i];
    // Fills the cache on the first round, so m_isMangled[i] must be read after this call.
    const std::string &d = demangled(i);
    m_log << "0x" << std::hex << s.getAddress() << "\t" << (m_isMangled[i] ? d : s.getName()) << "\t"
          << s.getSize() << std::dec << std::endl;
  }
}

void ElfReader::printSections() {
  for (const ElfSymbol &s : m_sectiontable)
    m_log << "0x" << std::hex << s.getAddress() << "\t" << s.getName() << "\t" << s.getSize() << std::dec
          << std::endl;
}

void ElfReader::printSegments() {
  for (const ElfSegment &s : m_segmenttable) m_log << s << std::endl;
}

}  // namespace tesk
