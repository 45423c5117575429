// The framework logger's prefixes and the address interval sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <sstream>

#include "core/util/Logger.h"
#include "core/util/MemoryMap.h"

namespace {

// Checks the exact text the logger writes and which address ranges the interval set reports as
// overlapping. The logger tests send output to a string stream and compare whole lines, prefix
// included. The memory map tests add regions given as start and size, then ask whether an access
// of a given size touches them. Many of the cases sit at region edges and at the top of the 64-bit
// address space, where start plus size overflows.
TEST(Logger, PrefixOncePerWriteChainedValuesShareIt) {
  std::ostringstream os;
  tesk::Logger log("GenericTracing", false, os);
  log << "" << std::endl;
  log << "a" << 1 << "b" << std::endl;
  log << "x";
  log << "y" << std::endl;  // an unended line still gets a new prefix
  // Writes just the prefix, so text sent straight to the stream afterwards completes the line.
  log.timestamp();
  os << "z\n";
  EXPECT_EQ(os.str(),
            "[GenericTracing] \n"
            "[GenericTracing] a1b\n"
            "[GenericTracing] x[GenericTracing] y\n"
            "[GenericTracing] z\n");
}

TEST(Logger, HexadecimalStaysInItsLine) {
  std::ostringstream os;
  tesk::Logger log("SimulatorController", false, os);
  // The hexadecimal mode must end with this statement: 100 prints as 64 here and as 100 on the
  // next line.
  log << "trap 0x" << std::hex << 100 << std::endl;
  log << "exit code: " << 100 << std::endl;
  EXPECT_EQ(os.str(), "[SimulatorController] trap 0x64\n[SimulatorController] exit code: 100\n");
}

TEST(Logger, TimeAndDescriptionChanges) {
  std::ostringstream os;
  tesk::Logger log("TESK*", true, os);
  log << "t" << std::endl;
  log.setDescription("ProtoStream");
  log.showTime(false);
  log << "u" << std::endl;
  const std::string out = os.str();
  // "[TESK* HH:MM:SS] t" with two-digit fields, then the plain prefix.
  ASSERT_EQ(out.size(), std::string("[TESK* 12:34:56] t\n[ProtoStream] u\n").size()) << out;
  EXPECT_EQ(out.substr(0, 7), "[TESK* ");
  // The clock value is unknown, so positions are checked instead. "[TESK* " fills 0 to 6, the
  // digit pairs start at 7, 10 and 13, the colons are at 9 and 12, and the bracket is at 15.
  for (size_t i : {7, 8, 10, 11, 13, 14}) EXPECT_TRUE(isdigit(static_cast<unsigned char>(out[i]))) << out;
  EXPECT_EQ(out[9], ':');
  EXPECT_EQ(out[12], ':');
  EXPECT_EQ(out.substr(15), "] t\n[ProtoStream] u\n");
}

// Each added pair is a start and a size, not a start and an end: {0x1000, 16} covers 0x1000 to
// 0x100F.
struct map_case_t {
  const char *what;
  std::vector<std::pair<uint64_t, uint64_t>> added;
  uint64_t address, size;
  bool matches;
};

TEST(MemoryMap, EdgeTable) {
  const uint64_t top = UINT64_MAX;
  // A range may end exactly at the top but not pass it. top - 3 with size 4 ends at top and
  // counts; with size 8 it wraps and adds nothing. The whole address space takes two regions,
  // because its size of 2^64 does not fit in 64 bits.
  const map_case_t cases[] = {
      {"last byte of a region", {{0x1000, 16}}, 0x100F, 1, true},
      {"first byte past a region", {{0x1000, 16}}, 0x1010, 1, false},
      {"byte before a region", {{0x1000, 16}}, 0x0FFF, 1, false},
      {"access crossing the seam of two regions", {{0x1000, 16}, {0x1010, 16}}, 0x100C, 8, true},
      {"partial overlap from below", {{0x1000, 1}}, 0x0FFE, 4, true},
      {"access ending just below", {{0x1000, 1}}, 0x0FFC, 4, false},
      {"access covering a region", {{0x1000, 2}}, 0x0F00, 0x200, true},
      {"region of size 0 adds nothing", {{0x2000, 0}}, 0x2000, 1, false},
      {"access of size 0 matches nothing", {{0x2000, 16}}, 0x2000, 0, false},
      {"region wrapping past the top is empty", {{top - 3, 8}}, top, 1, false},
      {"access wrapping past the top is empty", {{top - 3, 4}}, top - 1, 4, false},
      {"region ending at the top", {{top - 15, 16}}, top, 1, true},
      {"access ending at the top", {{top - 15, 16}}, top - 7, 8, true},
      {"last possible byte alone", {{top, 1}}, top, 1, true},
      {"regions merged at the top, seam", {{top - 15, 16}, {top - 31, 16}}, top - 16, 2, true},
      {"whole address space", {{0, top}, {top, 1}}, top - 1, 2, true},
      {"access at the top, region below", {{top - 31, 16}}, top - 7, 8, false},
      {"region of 2 GiB, last byte", {{0x80000000, 0x80000000}}, 0xFFFFFFFF, 1, true},
      {"region of 2 GiB, first byte", {{0x80000000, 0x80000000}}, 0x80000000, 1, true},
      {"region of 4 GiB and more", {{0x100000000, 0x100000001}}, 0x200000000, 1, true},
      {"access of 4 GiB reaches a region", {{0x1FFFFFFFF, 1}}, 0x100000000, 0x100000000, true},
      {"empty set", {}, 0, 16, false},
  };
  for (const map_case_t &c : cases) {
    // A new map for each row keeps regions from carrying over.
    tesk::MemoryMap m;
    for (const auto &r : c.added) m.add(r.first, r.second);
    EXPECT_EQ(m.isMatching(c.address, c.size), c.matches) << c.what;
  }
}

TEST(MemoryMap, TouchingRegionsMergeAndFitsRefusesEmptyOrWrapping) {
  tesk::MemoryMap m;
  EXPECT_TRUE(m.empty());
  m.add(0x1000, 16);
  m.add(0x1010, 16);
  // Lies wholly inside the first region, so it must not add an interval or move an edge.
  m.add(0x1008, 4);
  ASSERT_EQ(boost::icl::interval_count(m.intervals()), 1u);
  EXPECT_EQ(boost::icl::first(*m.intervals().begin()), 0x1000u);
  // The last address is inclusive: 0x1010 + 16 - 1 = 0x101F.
  EXPECT_EQ(boost::icl::last(*m.intervals().begin()), 0x101Fu);

  EXPECT_FALSE(tesk::MemoryMap::fits(0x1000, 0));
  EXPECT_TRUE(tesk::MemoryMap::fits(0, UINT64_MAX));
  // The last byte is 1 + UINT64_MAX - 1 = UINT64_MAX, which is still an address. Starting at 2
  // puts it one past the top, so the next check expects a refusal.
  EXPECT_TRUE(tesk::MemoryMap::fits(1, UINT64_MAX));
  EXPECT_FALSE(tesk::MemoryMap::fits(2, UINT64_MAX));
  EXPECT_TRUE(tesk::MemoryMap::fits(UINT64_MAX, 1));
  EXPECT_FALSE(tesk::MemoryMap::fits(UINT64_MAX, 2));
}

}  // namespace
