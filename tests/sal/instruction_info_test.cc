// The controller's mnemonic of the current instruction, for instructions
// decoded by the real decoder and named by the host disassembler.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/sal/SALInst.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "support/kv_test_support.h"

using namespace tesk;

namespace {

// objdump's mnemonic of the 32-bit instruction in bytes.
std::string hostMnemonic(const std::string &dir, const std::vector<uint8_t> &bytes) {
  const std::string file = dir + "/insn.bin";
  kvtest::write_file(file, std::string(bytes.begin(), bytes.end()));
  std::string out = kvtest::shell_output("objdump -D -b binary -m i386 '" + file +
                                         "' | awk -F'\\t' '/^ +0:/ {print $3}'");
  return out.substr(0, out.find_first_of(" \n"));
}

TEST(InstructionInfo, MnemonicOfDecodedInstructions) {
  const std::string dir = kvtest::make_temp_dir("mnemonic");
  const std::vector<std::vector<uint8_t>> code = {
      {0x90},                    // nop
      {0x01, 0xC8},              // add eax, ecx
      {0x29, 0x0B},              // sub [ebx], ecx
      {0x8B, 0x44, 0x24, 0x04},  // mov eax, [esp+4]
      {0x31, 0xC0},              // xor eax, eax
      {0x53},                    // push ebx
      {0x0F, 0xAF, 0xC1},        // imul eax, ecx
      {0xF4},                    // hlt
      {0x8D, 0x04, 0x88},        // lea eax, [eax+ecx*4]
      {0xC3},                    // ret
  };
  const uint32_t savedDb = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b;
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = 1;
  // The handler table as the processor starts with it, every form decodable.
  memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  for (const std::vector<uint8_t> &b : code) {
    kvInstruction_c i;
    ASSERT_GE(fetchDecode32(b.data(), &i, (unsigned)b.size()), 0);  // 1: the instruction ends a trace
    simulator.updateBPEventInfo(&kv_cpu, &i);
    std::string want = hostMnemonic(dir, b);
    ASSERT_FALSE(want.empty());
    for (char &c : want) c = (char)toupper((unsigned char)c);
    const std::string got = simulator.getMnemonic();
    // The table's name: the mnemonic, then the operand size and forms.
    EXPECT_EQ(got.compare(0, 6 + want.size(), "KV_IA_" + want), 0) << got << " for " << want;
    EXPECT_TRUE(got.size() == 6 + want.size() || !isupper((unsigned char)got[6 + want.size()]))
        << got << " names a longer mnemonic than " << want;
    EXPECT_STREQ(got.c_str(), get_kv_opcode_name((uint16_t)i.getIaOpcode()));
  }
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = savedDb;
}

}  // namespace
