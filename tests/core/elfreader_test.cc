// The ELF reader against the host's readelf and nm on fixtures built by the
// test build, the demangler against c++filt, and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/Demangler.h"
#include "core/util/ElfReader.h"
#include "support/kv_test_support.h"

namespace {

// Runs the ELF reader and demangler on fixture files and compares their results with parsed output
// of readelf, nm and c++filt, so most expected tables come from the host tools instead of fixed
// numbers. The small parsers turn each tool's text into rows that the tests compare index by index
// with the reader's tables. Reader messages are checked by capturing stdout around the calls. The
// damaged-file tests patch or shorten a good fixture in memory, write it to a temporary folder and
// open it in a death test, because the reader ends the process on such input.
std::string fixture(const char *name) { return std::string(KV_CORE_FIXTURES) + "/" + name; }

// A newline ends a line and does not start another, so "a\nb\n" gives two entries. Blank lines
// inside the text are kept as empty strings, and empty text gives an empty vector, which a caller
// must rule out before it indexes.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs of blanks count as one separator, so an empty column leaves no token and moves the later
// columns one place to the left. The readelf parsers below have to allow for that.
std::vector<std::string> tokens(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Parsing stops at the first character that is no digit of the base, and text without digits gives
// 0. In base 16 a leading "0x" is accepted, so the same call serves readelf columns with and
// without it.
uint64_t num(const std::string &t, int base) { return strtoull(t.c_str(), nullptr, base); }

// The type is the numeric ELF symbol type, or -1 when readelf prints a type name that the table in
// readelfSymbols lacks.
struct sym_t {
  std::string name;
  uint64_t value, size;
  int type;
};

// Symbols as readelf lists them, in table order, without section and file
// symbols (the reader leaves those out).
std::vector<sym_t> readelfSymbols(const std::string &path) {
  // The position in this table is the ELF symbol type number, for example FUNC at 2, and it is
  // compared directly with getSymbolType(). The order must therefore stay as it is.
  static const char *const types[] = {"NOTYPE", "OBJECT", "FUNC", "SECTION", "FILE", "COMMON", "TLS"};
  std::vector<sym_t> out;
  for (const std::string &l : lines(kvtest::shell_output("readelf -sW '" + path + "'"))) {
    std::vector<std::string> t = tokens(l);
    // Symbol rows start with an index such as "12:", which tells them from titles and blank lines.
    // The column heading "Num:" ends in a colon too and needs its own test. The size test comes
    // first so that t[0] exists.
    if (t.size() < 7 || t[0].back() != ':' || t[0] == "Num:") continue;
    int type = -1;
    for (int i = 0; i < 7; ++i)
      if (t[3] == types[i]) type = i;
    // Section and file symbols are dropped here so that index i means the same symbol in this list
    // and in the reader's table.
    if (type == 3 || type == 4) continue;
    // The size column can appear in either base: "0x20" is read as 32, but "20" as 20.
    const uint64_t size = t[2].compare(0, 2, "0x") == 0 ? num(t[2], 16) : num(t[2], 10);
    // A nameless symbol, such as the null symbol at index 0, gives a row of seven tokens. It stays
    // in the list with an empty name to keep the indexes aligned.
    out.push_back({t.size() > 7 ? t[7] : "", num(t[1], 16), size, type});
  }
  return out;
}

struct sec_t {
  std::string name;
  uint64_t addr, size;
};

// Takes the rows that carry a bracketed index and keeps the null section, because the reader's
// section table and its logged count include it.
std::vector<sec_t> readelfSections(const std::string &path) {
  std::vector<sec_t> out;
  for (const std::string &l : lines(kvtest::shell_output("readelf -SW '" + path + "'"))) {
    const size_t open = l.find('['), close = l.find(']');
    // The heading row has brackets as well, around "Nr", and would otherwise be taken as a
    // section.
    if (open == std::string::npos || close == std::string::npos || l.find("Nr]") != std::string::npos) continue;
    // Small indexes are padded, as in "[ 1]", and atoi skips the blank. Cutting at the bracket
    // also keeps that padding from changing the number of tokens in the rest of the row.
    const int index = atoi(l.substr(open + 1, close - open - 1).c_str());
    std::vector<std::string> t = tokens(l.substr(close + 1));
    // Putting an empty name in front moves the type, address, offset and size of the null section
    // to the same places 1 to 4 as in the other rows.
    if (index == 0) t.insert(t.begin(), "");  // the null section has no name
    if (t.size() < 5) continue;
    out.push_back({t[0], num(t[2], 16), num(t[4], 16)});
  }
  return out;
}

// One loadable segment. The flags use the ELF bits: 4 for read, 2 for write, 1 for execute.
struct seg_t {
  uint64_t vaddr, paddr, memsz;
  uint32_t flags;
};

// Keeps just the LOAD rows, in file order. Their columns are type, offset, virtual address,
// physical address, file size, memory size, flags and alignment.
std::vector<seg_t> readelfLoads(const std::string &path) {
  std::vector<seg_t> out;
  for (const std::string &l : lines(kvtest::shell_output("readelf -lW '" + path + "'"))) {
    std::vector<std::string> t = tokens(l);
    if (t.size() < 8 || t[0] != "LOAD") continue;
    std::string flags;
    // readelf leaves a blank for a missing permission, so "R E" arrives as two tokens. Everything
    // from token 6 up to the alignment in the last token is joined again: "R" and "E" become "RE",
    // which gives 4 | 1 = 5.
    for (size_t i = 6; i + 1 < t.size(); ++i) flags += t[i];
    const uint32_t f = (flags.find('R') != std::string::npos ? 4 : 0) |
                       (flags.find('W') != std::string::npos ? 2 : 0) | (flags.find('E') != std::string::npos ? 1 : 0);
    out.push_back({num(t[2], 16), num(t[3], 16), num(t[5], 16), f});
  }
  return out;
}

// Returns the address of the first row with this name. Undefined symbols have no address column
// and so fail the test for three tokens. A missing name records a test failure and returns 0, and
// the calling test goes on.
uint64_t nmAddress(const std::string &path, const std::string &name) {
  for (const std::string &l : lines(kvtest::shell_output("nm '" + path + "'"))) {
    std::vector<std::string> t = tokens(l);
    if (t.size() == 3 && t[2] == name) return num(t[0], 16);
  }
  ADD_FAILURE() << name << " not in nm output of " << path;
  return 0;
}

// Builds a reader with its log captured.
std::string readWithLog(const std::string &path, std::unique_ptr<tesk::ElfReader> *reader) {
  // The reader logs while it is being constructed, so the capture must start before that. Google
  // Test allows one stdout capture at a time, hence a caller must have ended its own before
  // calling this.
  testing::internal::CaptureStdout();
  reader->reset(new tesk::ElfReader(path.c_str()));
  return testing::internal::GetCapturedStdout();
}

// Compares symbols, sections and segments with readelf one by one, and derives the expected log
// and address bounds from the same readelf rows.
TEST(ElfReader, TablesEqualReadelfForEveryFixture) {
  const struct {
    const char *file;
    const char *bits;
  } cases[] = {{"program32.elf", "32-bit"}, {"program64.elf", "64-bit"}, {"method32.elf", "32-bit"},
               {"method64.elf", "64-bit"},  {"twotext.elf", "64-bit"},   {"readonly.elf", "64-bit"}};
  for (const auto &c : cases) {
    const std::string path = fixture(c.file);
    std::unique_ptr<tesk::ElfReader> r;
    const std::string log = readWithLog(path, &r);
    const std::vector<sym_t> syms = readelfSymbols(path);
    const std::vector<sec_t> secs = readelfSections(path);
    const std::vector<seg_t> segs = readelfLoads(path);
    // Without this, a readelf that printed nothing would give an empty expected list.
    ASSERT_FALSE(syms.empty()) << c.file;
    EXPECT_EQ(log, "[TESK*Elfinfo] Evaluating " + std::string(c.bits) + " ELF file: " + path +
                       "\n[TESK*Elfinfo] Total number of sections: " + std::to_string(secs.size()) + "\n");
    // The first character of the bits text selects the expected values: ELF class 1 and machine 3
    // (x86) for "32-bit", class 2 and machine 62 (x86-64) for "64-bit".
    EXPECT_EQ(r->getElfClass(), c.bits[0] == '3' ? 1 : 2);
    EXPECT_EQ(r->getMachine(), c.bits[0] == '3' ? 3 : 62);

    // A fatal check, since the loop below indexes the reader's table with the length of the
    // readelf list.
    ASSERT_EQ(r->symbols().size(), syms.size()) << c.file;
    for (size_t i = 0; i < syms.size(); ++i) {
      const tesk::ElfSymbol &s = r->symbols()[i];
      EXPECT_EQ(s.getName(), syms[i].name) << c.file << " #" << i;
      EXPECT_EQ(s.getAddress(), syms[i].value) << syms[i].name;
      EXPECT_EQ(s.getSize(), syms[i].size) << syms[i].name;
      EXPECT_EQ(s.getSymbolType(), syms[i].type) << syms[i].name;
      EXPECT_TRUE(s.isSymbol() && !s.isSection() && s.isValid());
    }
    ASSERT_EQ(r->sections().size(), secs.size()) << c.file;
    for (size_t i = 0; i < secs.size(); ++i) {
      const tesk::ElfSymbol &s = r->sections()[i];
      EXPECT_EQ(s.getName(), secs[i].name) << c.file << " [" << i << "]";
      EXPECT_EQ(s.getAddress(), secs[i].addr) << secs[i].name;
      EXPECT_EQ(s.getSize(), secs[i].size) << secs[i].name;
      EXPECT_TRUE(s.isSection() && !s.isSymbol());
    }
    ASSERT_EQ(r->segments().size(), segs.size()) << c.file;
    // The start values are the opposite extremes, so the first segment replaces both. The end is
    // exclusive: a segment at 0x1000 with size 0x20 gives 0x1020.
    uint64_t low = UINT64_MAX, high = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
      const tesk::ElfSegment &s = r->segments()[i];
      EXPECT_EQ(s.getVirtualAddress(), segs[i].vaddr) << c.file << " segment " << i;
      EXPECT_EQ(s.getPhysicalAddress(), segs[i].paddr);
      EXPECT_EQ(s.getSize(), segs[i].memsz);
      EXPECT_EQ(s.getFlags(), segs[i].flags);
      low = std::min(low, segs[i].vaddr);
      high = std::max(high, segs[i].vaddr + segs[i].memsz);
    }
    const tesk::ElfBounds b = r->getValidAddressBounds();
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.start, low);
    EXPECT_EQ(b.end, high);
  }
}

// Looks up symbols and sections by exact name, demangled name and address, and checks the shared
// object that stands for a failed lookup.
TEST(ElfReader, LookupsByNameDemangledNameAndAddress) {
  std::unique_ptr<tesk::ElfReader> r;
  const std::string path = fixture("method64.elf");
  readWithLog(path, &r);
  // The first overload in table order wins a lookup by the demangled name.
  std::string first_bar;
  for (const sym_t &s : readelfSymbols(path))
    if (first_bar.empty() && s.name.compare(0, 13, "_ZN3Foo3barEi") == 0) first_bar = s.name;
  ASSERT_FALSE(first_bar.empty());
  // The rows cover an exact mangled name, a demangled name, and a mangled name that is absent but
  // demangles to a known one. The last rows must find nothing: a class name, a part of a name, and
  // the demangler's failure text. That text is what names like "main" demangle to, so matching on
  // it would return an unrelated symbol.
  const struct {
    const char *lookup;
    const char *symbol;  // expected symbol name, null: not found
  } cases[] = {{"_ZN3Foo3barEi", "_ZN3Foo3barEi"},
               {"_ZN3Foo3barEii", "_ZN3Foo3barEii"},
               {"Foo::bar", first_bar.c_str()},
               {"Foo::count", "_ZN3Foo5countE"},
               {"space::twice", "_ZN5space5twiceEi"},
               {"_ZN5space5twiceEl", "_ZN5space5twiceEi"},  // demangled lookup name: space::twice
               {"main", "main"},
               {"_start", "_start"},
               {"Foo::baz", nullptr},
               {"Foo", nullptr},
               {"mai", nullptr},
               {tesk::Demangler::DEMANGLE_FAILED, nullptr}};
  for (const auto &c : cases) {
    // The explicit std::string picks the lookup by name, as getSymbol also takes an address.
    const tesk::ElfSymbol &s = r->getSymbol(std::string(c.lookup));
    if (c.symbol == nullptr) {
      EXPECT_FALSE(s.isValid()) << c.lookup << " found " << s.getName();
      // Compares addresses of objects: a failed lookup must return the one shared not-found symbol
      // and not a copy of it.
      EXPECT_EQ(&s, &tesk::ElfReader::notFound());
      continue;
    }
    ASSERT_TRUE(s.isValid()) << c.lookup;
    EXPECT_EQ(s.getName(), c.symbol) << c.lookup;
    EXPECT_EQ(s.getAddress(), nmAddress(path, c.symbol)) << c.lookup;
  }
  const tesk::ElfSymbol &nf = tesk::ElfReader::notFound();
  EXPECT_EQ(nf.getName(), "[ELFReader] Function not found.");
  EXPECT_EQ(nf.getAddress(), 0u);
  EXPECT_EQ(nf.getSize(), ~uint64_t(0));
  EXPECT_FALSE(nf.isSymbol() || nf.isSection());

  const tesk::ElfSymbol &m = r->getSymbol(std::string("main"));
  ASSERT_GT(m.getSize(), 1u);
  // A symbol covers its start up to, but not including, start plus size. With start 0x100 and size
  // 0x10, 0x10F belongs to it and 0x110 does not. Another symbol may begin there, so the next
  // check just rules out main.
  EXPECT_EQ(&r->getSymbol(m.getAddress() + m.getSize() - 1), &m);
  EXPECT_NE(&r->getSymbol(m.getAddress() + m.getSize()), &m);
  EXPECT_FALSE(r->getSymbol(uint64_t(0x10)).isValid());
  EXPECT_TRUE(std::string("main") == m);
  EXPECT_TRUE(m.getAddress() == m);
  std::ostringstream os;
  // The trailing 10 shows whether printing a symbol leaves the stream in hexadecimal, in which
  // case it would come out as "a".
  os << m << " " << 10;
  std::ostringstream want;
  want << "main @ 0x" << std::hex << m.getAddress() << " size " << std::dec << m.getSize() << " 10";
  EXPECT_EQ(os.str(), want.str());

  const tesk::ElfSymbol &text = r->getSection(std::string(".text"));
  ASSERT_TRUE(text.isValid());
  EXPECT_TRUE(text.contains(m.getAddress()));
  EXPECT_EQ(&r->getSection(m.getAddress()), &text);
  // Section names must match in full, so neither a shortened name nor one without the dot finds
  // ".text".
  EXPECT_FALSE(r->getSection(std::string(".tex")).isValid());
  EXPECT_FALSE(r->getSection(std::string("text")).isValid());
}

// With several executable segments the first one supplies the text bounds and a warning is
// printed. With none, the text bounds fail while the bounds over the loaded segments still
// succeed.
TEST(ElfReader, TextAndValidBounds) {
  std::unique_ptr<tesk::ElfReader> r;
  readWithLog(fixture("twotext.elf"), &r);
  testing::internal::CaptureStdout();
  tesk::ElfBounds t = r->getTextSegmentBounds();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[TESK*Elfinfo] warning: found multiple executable segments in ELF, we will only detect writes to the "
            "first executable segment!\n");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.start, 0x300000u);
  // Index 0 is the first LOAD row, so this holds as long as the fixture's first loadable segment
  // is the executable one.
  EXPECT_EQ(t.end, 0x300000u + readelfLoads(fixture("twotext.elf"))[0].memsz);

  readWithLog(fixture("readonly.elf"), &r);
  t = r->getTextSegmentBounds();
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "ELF file has no executable segment. aborting!");
  tesk::ElfBounds v = r->getValidAddressBounds();
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.start, 0x200000u);
  EXPECT_EQ(v.end, 0x200010u);

  testing::internal::CaptureStdout();
  r->printSegments();
  r->printSections();
  // Written through the same stream right after the listings: leftover hexadecimal with a base
  // would show 42 as 0x2a.
  std::cout << 42 << "\n";
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], "[TESK*Elfinfo] Elf Segment @ physical: 0x200000 virtual: 0x200000 size: 0x10 (R  )");
  // The null section has an empty name, which is why the two tabs between address and size touch.
  EXPECT_EQ(out[1], "[TESK*Elfinfo] 0x0\t\t0");
  EXPECT_EQ(out.back(), "42");  // the stream is back in decimal without the base
}

// Builds the expected rows from the symbol's own address and size. Both overloads demangle to
// "Foo::bar", so the address in the row is what ties it to this one.
TEST(ElfReader, Listings) {
  std::unique_ptr<tesk::ElfReader> r;
  readWithLog(fixture("method64.elf"), &r);
  const tesk::ElfSymbol &bar = r->getSymbol(std::string("_ZN3Foo3barEii"));
  std::ostringstream line;
  line << "0x" << std::hex << bar.getAddress() << "\t";
  testing::internal::CaptureStdout();
  r->printMangled();
  r->printDemangled();
  const std::string out = testing::internal::GetCapturedStdout();
  std::ostringstream size;
  size << "\t" << std::hex << bar.getSize() << "\n";
  EXPECT_NE(out.find("[TESK*Elfinfo] " + line.str() + "_ZN3Foo3barEii" + size.str()), std::string::npos) << out;
  EXPECT_NE(out.find("[TESK*Elfinfo] Demangled: \n"), std::string::npos);
  EXPECT_NE(out.find("[TESK*Elfinfo] " + line.str() + "Foo::bar" + size.str()), std::string::npos);
  EXPECT_NE(out.find("\tmain\t"), std::string::npos);
}

// These inputs are reported on stdout and the constructor returns, unlike damaged ELF files, which
// end the process. The empty reader must still answer lookups and bounds queries.
TEST(ElfReader, MissingAndNonElfFilesLeaveTheTablesEmpty) {
  const struct {
    std::string path;
    std::string log;
  } cases[] = {
      {fixture("not_elf.txt"), "[TESK*Elfinfo] Error: " + fixture("not_elf.txt") + " is not an ELF file\n"},
      {fixture("absent.elf"), "[TESK*Elfinfo] Error: Could not open " + fixture("absent.elf") + "\n"},
      // A folder opens but cannot be read: a message, never an exception.
      {std::string(KV_CORE_FIXTURES), "[TESK*Elfinfo] Error: Could not read " + std::string(KV_CORE_FIXTURES) +
                                          ": Is a directory\n"},
  };
  for (const auto &c : cases) {
    std::unique_ptr<tesk::ElfReader> r;
    EXPECT_EQ(readWithLog(c.path, &r), c.log);
    EXPECT_TRUE(r->symbols().empty() && r->sections().empty() && r->segments().empty());
    EXPECT_FALSE(r->getSymbol(std::string("main")).isValid());
    EXPECT_FALSE(r->getSection(std::string(".text")).isValid());
    const tesk::ElfBounds b = r->getValidAddressBounds();
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error,
              "invalid minimum ELF address, either the segment header are invalid or the ELF will take no space in "
              "memory.");
    // The path is kept even when nothing could be loaded from it.
    EXPECT_EQ(r->getFilename(), c.path);
  }
}

// The default constructor takes its path from the environment and logs under a different prefix
// from the constructor with a path.
TEST(ElfReader, PathFromTheEnvironment) {
  const std::string path = fixture("program32.elf");
  setenv("TESK_ELF_PATH", path.c_str(), 1);
  testing::internal::CaptureStdout();
  {
    tesk::ElfReader r;
    EXPECT_TRUE(r.getSymbol(std::string("compute")).isValid());
  }
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout())[0], "[ElfReader] Evaluating 32-bit ELF file: " + path);
  // Must come before the second reader, which expects the variable to be absent; it also keeps the
  // setting from reaching later tests in this process.
  unsetenv("TESK_ELF_PATH");
  testing::internal::CaptureStdout();
  {
    tesk::ElfReader r;
    EXPECT_TRUE(r.symbols().empty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ElfReader] TESK_ELF_PATH not set :(\n");
}

// The demangled form leaves out the parameter list, so c++filt is run with -p to match it.
TEST(Demangler, AgreesWithCxxfilt) {
  EXPECT_EQ(tesk::Demangler::demangle("_ZN3Foo3barEi"), "Foo::bar");
  EXPECT_EQ(tesk::Demangler::demangle("main"), "[Demangler] Demangle failed.");
  EXPECT_EQ(tesk::Demangler::demangle(""), tesk::Demangler::DEMANGLE_FAILED);
  for (const char *f : {"method64.elf", "method32.elf"}) {
    for (const sym_t &s : readelfSymbols(fixture(f))) {
      if (s.name.empty()) continue;
      const std::string filt = kvtest::shell_output("c++filt -p '" + s.name + "'");
      // Cuts off the newline that ends the tool's output, so that the comparison with the bare
      // symbol name works.
      const std::string want = filt.substr(0, filt.size() - 1);
      // c++filt echoes a name it cannot demangle. An unchanged name such as "main" therefore means
      // that the demangler has to report failure.
      EXPECT_EQ(tesk::Demangler::demangle(s.name), want == s.name ? tesk::Demangler::DEMANGLE_FAILED : want)
          << s.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged files: refused with a message and exit code 1, never read unchecked.

std::string bytesOf(const std::string &path) { return kvtest::read_file(path); }

// Overwrites sizeof(T) bytes in host byte order. memcpy is used because a field may sit at an
// unaligned offset. The caller must keep off + sizeof(T) within the string, and T must have
// exactly the width of the field.
template <class T>
void put(std::string *b, size_t off, T v) {
  memcpy(&(*b)[off], &v, sizeof v);
}
// The counterpart of put, with the same demands on offset and type.
template <class T>
T get(const std::string &b, size_t off) {
  T v;
  memcpy(&v, &b[off], sizeof v);
  return v;
}

// Offsets of the 64-bit file header fields and of the section header fields.
enum { E_PHOFF = 32, E_SHOFF = 40, E_PHENTSIZE = 54, E_PHNUM = 56, E_SHENTSIZE = 58, E_SHNUM = 60, E_SHSTRNDX = 62 };
// These are relative to one 64-byte section header, so a field of section i lies at shoff + 64 * i
// + field. They fit the 64-bit layout and cannot be used on the 32-bit fixtures.
enum { SH_NAME = 0, SH_TYPE = 4, SH_OFFSET = 24, SH_SIZE = 32, SH_LINK = 40 };

// Section header index of the first section of a type.
int sectionOfType(const std::string &b, uint32_t type) {
  const uint64_t shoff = get<uint64_t>(b, E_SHOFF);
  for (int i = 0; i < get<uint16_t>(b, E_SHNUM); ++i)
    if (get<uint32_t>(b, shoff + 64 * i + SH_TYPE) == type) return i;
  // Callers must test for -1 before they compute a header offset from the result.
  return -1;
}

// Writes the bytes to a file and opens it in a child process, which must exit with code 1 and
// print text matching the message, a regular expression. A reader that accepts the file fails the
// check, because the child then does not exit with that code.
void expectRefused(const std::string &bytes, const char *what, const char *message) {
  const std::string dir = kvtest::make_temp_dir("core_elf_damaged");
  const std::string path = dir + "/damaged.elf";
  kvtest::write_file(path, bytes);
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        tesk::ElfReader r(path.c_str());
      },
      testing::ExitedWithCode(1), message)
      << what;
}

TEST(ElfReaderDeathTest, DamagedFilesAreRefused) {
  const std::string good = bytesOf(fixture("program64.elf"));
  const uint64_t shoff = get<uint64_t>(good, E_SHOFF);
  const int symtab = sectionOfType(good, 2);
  // Index 0 is the null section and -1 means not found; neither can serve for the offsets computed
  // next.
  ASSERT_GT(symtab, 0);
  const uint64_t symhdr = shoff + 64 * symtab;
  // The last symbol: a global one, whose name is read.
  const uint64_t symlast = get<uint64_t>(good, symhdr + SH_OFFSET) + get<uint64_t>(good, symhdr + SH_SIZE) - 24;
  const uint16_t shstrndx = get<uint16_t>(good, E_SHSTRNDX);
  // Each row overwrites one field of width bytes at off. In the wrapping row the offset is 2^64 -
  // 9; adding a 64-byte header gives 55 in 64 bits, which would look like a place inside the file.
  // In the row with size 25, a 24-byte symbol entry leaves one byte over.
  const struct {
    const char *what;
    size_t off;
    int width;
    uint64_t value;
    const char *message;
  } cases[] = {
      {"byte order big-endian", 5, 1, 2, "is a big-endian ELF file"},
      {"byte order field invalid", 5, 1, 0, "has no valid byte order"},
      {"section headers past the end", E_SHOFF, 8, good.size() - 100, "the section header table .* lies beyond"},
      {"section header offset wraps", E_SHOFF, 8, ~uint64_t(0) - 8, "section header at offset"},
      {"program headers past the end", E_PHOFF, 8, good.size(), "the program header table"},
      {"program header size wrong", E_PHENTSIZE, 2, 32, "program header entries of 32 bytes"},
      {"section header size wrong", E_SHENTSIZE, 2, 40, "section header entries of 40 bytes"},
      {"section count too large", E_SHNUM, 2, 0xfeff, "the section header table"},
      {"section-name index out of range", E_SHSTRNDX, 2, 0x7fff, "section-name table index"},
      {"section-name table past the end", shoff + 64 * shstrndx + SH_SIZE, 8, 0x100000, "section .* lies beyond"},
      {"symbol table size not whole entries", symhdr + SH_SIZE, 8, 25, "no whole number of entries"},
      {"symbol table string table index", symhdr + SH_LINK, 4, 999, "names string table 999"},
      {"symbol name past its string table", symlast, 4, 0x7fffffff, "name offset .* outside"},
      {"section name past its table", shoff + 64 + SH_NAME, 4, 0x7fffffff, "name offset .* outside"},
  };
  for (const auto &c : cases) {
    // A fresh copy for each row, so that a refusal can come from that row's change alone.
    std::string b = good;
    if (c.width == 1) put<uint8_t>(&b, c.off, static_cast<uint8_t>(c.value));
    if (c.width == 2) put<uint16_t>(&b, c.off, static_cast<uint16_t>(c.value));
    if (c.width == 4) put<uint32_t>(&b, c.off, static_cast<uint32_t>(c.value));
    if (c.width == 8) put<uint64_t>(&b, c.off, c.value);
    expectRefused(b, c.what, c.message);
  }
  // A name table in a section of type NULL, which has no contents to check.
  std::string b = good;
  put<uint32_t>(&b, shoff + 64 * shstrndx + SH_TYPE, 0);
  put<uint64_t>(&b, shoff + 64 * shstrndx + SH_OFFSET, 0x5f0012);
  // The expected text names the name table itself, unlike the earlier row where the section keeps
  // its type and its size is too large.
  expectRefused(b, "section-name table of type NULL past the end", "name table at offset .* lies beyond");
}

TEST(ElfReaderDeathTest, TruncatedFilesAreRefused) {
  expectRefused(bytesOf(fixture("truncated.elf")), "the truncated fixture", "truncated or damaged");
  const std::string good = bytesOf(fixture("program32.elf"));
  // 20 and 51 cut into the 52-byte file header of a 32-bit ELF file, 100 lies past it, and the
  // last length drops a single byte. Each keeps the leading identification bytes, so the file
  // still counts as ELF and is refused as damaged.
  for (size_t len : {size_t(20), size_t(51), size_t(100), good.size() / 2, good.size() - 1})
    expectRefused(good.substr(0, len), "32-bit file cut short", "is truncated or damaged");
  // A string table without its terminating NUL at the end of the file.
  std::string b = bytesOf(fixture("program64.elf"));
  const uint64_t shoff = get<uint64_t>(b, E_SHOFF);
  const uint16_t shstrndx = get<uint16_t>(b, E_SHSTRNDX);
  const uint64_t hdr = shoff + 64 * shstrndx;
  // Offset plus size minus 1 is the last byte of the name table: with offset 0x400 and size 0x50
  // that is 0x44F. Overwriting it takes the end away from the name stored last.
  b[get<uint64_t>(b, hdr + SH_OFFSET) + get<uint64_t>(b, hdr + SH_SIZE) - 1] = 'x';
  expectRefused(b, "unterminated section name", "runs past the end of its string table");
}

TEST(ElfReader, ShortFilesThatAreNoElfFiles) {
  const std::string dir = kvtest::make_temp_dir("core_elf_short");
  const std::string good = bytesOf(fixture("program64.elf"));
  // These lengths stay below the 16 identification bytes of an ELF file: 3 cuts the four-byte
  // magic, and 15 has the magic but is one byte short. Such a file gets the plain message and the
  // process goes on.
  for (size_t len : {size_t(0), size_t(3), size_t(15)}) {
    const std::string path = dir + "/short.elf";
    kvtest::write_file(path, good.substr(0, len));
    std::unique_ptr<tesk::ElfReader> r;
    EXPECT_EQ(readWithLog(path, &r), "[TESK*Elfinfo] Error: " + path + " is not an ELF file\n") << len;
  }
}

}  // namespace
