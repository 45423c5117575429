// A traced run of the VMX guest (tests/guests/vmx_root.S) between two of its
// symbols: the VMX instructions' memory operands appear as data records of
// their width, the VMXON and VMCS regions, reached by unhooked accesses only,
// never do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

std::string guest(const char *ext) { return std::string(KV_TEST_GUEST_DIR) + "/vmx_root" + ext; }

uint64_t address(const std::string &name) {
  const std::string v = kvtest::shell_output("nm '" + guest(".elf") + "' | awk '$3 == \"" + name +
                                             "\" {print $1}'");
  return std::stoull(v, nullptr, 16);
}

TEST(VmxTrace, OperandsAreTracedAndVmcsFieldsAreNot) {
  const std::string dir = kvtest::make_temp_dir("vmx_trace");
  const std::string rc = dir + "/vmx.rc";
  kvtest::write_file(rc, "megs: 32\nload32bitOSImage: os=nullkernel, path=" + guest(".bin") +
                             ", iolog=\nport_e9_hack: enabled=1\ndisplay_library: nogui\n"
                             "log: " + dir + "/kavro.log\n");
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "120", KV_TEST_BINARY, "-q", "-f", rc,
       "-Wt,--elf-file=" + guest(".elf"), "-Wt,--trace-file=" + dir + "/trace.pb",
       "-Wt,--state-file=" + dir + "/state", "-Wt,-s", "-Wt,vmx_trace_begin", "-Wt,-e",
       "-Wt,vmx_trace_end"},
      "", dir, {"HOME=" + dir});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(address("vmx_trace_begin"), t.records.front().ip());

  const uint64_t p_vmxon = address("p_vmxon"), p_vmcs1 = address("p_vmcs1");
  const uint64_t desc = address("desc"), m64 = address("m64"), m64_out = address("m64_out");
  const uint64_t regions = address("vmxon_region"), regions_end = address("vmcs_bad") + 4096;
  unsigned pointer_reads = 0, descriptor_reads = 0, source_reads = 0, stores = 0;
  for (const Trace_Event &e : t.records) {
    if (tracetest::isInstruction(e)) continue;
    const uint64_t a = e.linear_memory_address();
    EXPECT_FALSE(a + e.width() > regions && a < regions_end)
        << "record inside the VMX regions at " << std::hex << a << " ip " << e.ip();
    const bool read = e.accesstype() == Trace_Event::READ;
    if (read && (a == p_vmxon || a == p_vmcs1)) {
      EXPECT_EQ(8u, e.width()) << std::hex << a;
      pointer_reads++;
    } else if (read && a == desc) {
      EXPECT_EQ(16u, e.width());
      descriptor_reads++;
    } else if (read && a == m64) {
      EXPECT_EQ(8u, e.width());
      source_reads++;
    } else if (!read && a == m64_out) {
      EXPECT_EQ(8u, e.width());
      stores++;
    }
  }
  // VMXON, VMPTRLD of the VMXON region twice and of the VMCS, VMCLEAR of the
  // VMXON region; a VMXON in VMX operation reads no pointer.
  EXPECT_EQ(5u, pointer_reads);
  // Seven INVEPT and seven INVVPID.
  EXPECT_EQ(14u, descriptor_reads);
  EXPECT_EQ(1u, source_reads);
  // The guest's own zeroing store, VMPTRST twice and VMREAD to memory.
  EXPECT_EQ(4u, stores);
}

}  // namespace
