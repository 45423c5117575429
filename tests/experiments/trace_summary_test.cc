// The demo's trace reader on a real trace and on damaged copies of it: a
// trace cut short (a full disk, a killed run) or damaged gets the summary of
// the whole records before the damage and a line saying what is wrong, exit
// code 1. The expected counts come from python's zlib and a record walk of
// its own, not from the project's reader. And the reader's memory does not
// grow with the trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"
#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

const std::string kSummary = std::string(KV_TEST_BUILD_DIR) + "/examples/trace_summary";

// Prints "records instructions reads writes" of the whole records before
// the damage of a trace file: the data of every gzip member that inflates
// and passes its checks, then what a member cut short gives; none of a
// damaged member, nothing after bytes that are no gzip member. Records are
// walked by their 4-byte big-endian lengths up to the first one that is cut,
// longer than the reader's limit, or no Trace_Event (ip, field 1, missing).
const char kOracle[] = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
limit = 1 << 20
good, pos = [], 0
while pos < len(data) and data[pos:pos + 2] == b'\x1f\x8b'[:len(data) - pos]:
    d = zlib.decompressobj(31)
    try:
        out = d.decompress(data[pos:])
    except zlib.error:
        break
    good.append(out)
    if not d.eof:
        break
    pos = len(data) - len(d.unused_data)
buf = b''.join(good)

def varint(b, i):
    v, s = 0, 0
    while True:
        if i >= len(b):
            raise ValueError
        c = b[i]; i += 1
        v |= (c & 0x7f) << s; s += 7
        if c < 0x80:
            return v, i

def access(body):
    seen, kind, i = set(), None, 0
    while i < len(body):
        key, i = varint(body, i)
        field, wire = key >> 3, key & 7
        if wire == 0:
            v, i = varint(body, i)
            if field == 4 and v in (1, 2):
                kind = v
        elif wire == 1:
            i += 8
        elif wire == 2:
            n, i = varint(body, i); i += n
        elif wire == 5:
            i += 4
        else:
            raise ValueError
        if i > len(body):
            raise ValueError
        seen.add(field)
    if 1 not in seen:
        raise ValueError
    return kind

counts, p = [0, 0, 0, 0], 0
while p + 4 <= len(buf):
    n = struct.unpack('>I', buf[p:p + 4])[0]
    if n > limit or p + 4 + n > len(buf):
        break
    try:
        kind = access(buf[p + 4:p + 4 + n])
    except ValueError:
        break
    counts[0] += 1
    counts[1 if kind is None else kind + 1] += 1
    p += 4 + n
print(*counts)
)";

// Makes damaged copies of the trace's data, recompressed whole: argv[2] is
// what to do at record 1001 (argv[3] bytes into it where the data is cut).
const char kDamage[] = R"(import gzip, struct, sys
data = gzip.open(sys.argv[1]).read()
p = 0
for _ in range(1000):
    p += 4 + struct.unpack('>I', data[p:p + 4])[0]
n = struct.unpack('>I', data[p:p + 4])[0]
what = sys.argv[2]
if what == 'cut':
    data = data[:p + int(sys.argv[3])]
elif what == 'length':
    data = data[:p] + struct.pack('>I', 0x7fff0000) + data[p + 4:]
elif what == 'message':
    data = data[:p] + struct.pack('>I', 2) + b'\x18\x04' + data[p + 4 + n:]
sys.stdout.buffer.write(gzip.compress(data))
)";

struct TraceSummary : ::testing::Test {
  static void SetUpTestSuite() {
    dir = kvtest::make_temp_dir("trace_summary");
    // A real trace of several gzip members: the counting loop of a guest
    // from its start to the first '.' it prints, 16384 stores later.
    const std::string elf = std::string(KV_TEST_GUEST_DIR) + "/trace_forever.elf";
    const std::string dot = kvtest::shell_output("objdump -d '" + elf +
                                                 "' | awk '/mov +\\$0x2e,%al/ {sub(\":\", \"\", $1); printf \"%s\", $1; exit}'");
    kvtest::write_file(dir + "/guest.rc", "megs: 32\nload32bitOSImage: os=nullkernel, path=" + std::string(KV_TEST_GUEST_DIR) +
                                              "/trace_forever.bin, iolog=\ndisplay_library: nogui\nlog: kavro.log\n");
    run = kvtest::run_process({"timeout", "-s", "KILL", "120", KV_TEST_BINARY, "-q", "-f", "guest.rc",
                               "-Wt,--elf-file=" + elf, "-Wt,-s", "-Wt,loop_start", "-Wt,--end-address=0x" + dot,
                               "-Wt,--trace-file=trace.pb", "-Wt,--state-file=/dev/null"},
                              "", dir, {"HOME=" + dir});
    kvtest::write_file(dir + "/oracle.py", kOracle);
    kvtest::write_file(dir + "/damage.py", kDamage);
  }
  static std::string dir;
  static kvtest::run_result_t run;
};
std::string TraceSummary::dir;
kvtest::run_result_t TraceSummary::run;

// The four counts of trace_summary's standard output, as the oracle prints them.
std::string summaryCounts(const std::string &out) {
  std::string counts;
  for (const char *key : {"records:", "instructions:", "reads:", "writes:"}) {
    const size_t at = out.find(std::string("\n") + key);
    if (at == std::string::npos) return "no summary";
    const size_t from = out.find_first_not_of(' ', at + 1 + strlen(key));
    counts += (counts.empty() ? "" : " ") + out.substr(from, out.find('\n', from) - from);
  }
  return counts;
}

TEST_F(TraceSummary, DamagedTracesCountTheWholeRecordsBeforeTheDamage) {
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string trace = "'" + dir + "/trace.pb'";
  const std::string size = "$(stat -c %s " + trace + ")";
  int rc = -1;
  const std::string members = kvtest::shell_output(
      "python3 -c 'import sys, zlib\nd, n = open(sys.argv[1], \"rb\").read(), 0\nwhile d:\n"
      "    o = zlib.decompressobj(31); o.decompress(d); d = o.unused_data; n += 1\nprint(n)' " + trace, &rc);
  ASSERT_GE(std::stoi(members), 4) << "the guest's trace should span several gzip members";

  const struct {
    const char *label;
    std::string make;  // writes bad from the trace
    const char *why;   // in the line on standard error
    int exit_code;
  } cases[] = {
      {"whole trace", "cp " + trace + " bad", "", 0},
      {"cut in the middle of a gzip member", "head -c $((" + size + " / 2)) " + trace + " > bad",
       "the compressed stream is cut short (the file ends inside a gzip member, after ", 1},
      {"cut inside the gzip trailer", "head -c $((" + size + " - 3)) " + trace + " > bad",
       "the compressed stream is cut short", 1},
      {"cut inside a record's length", "python3 damage.py " + trace + " cut 2 > bad",
       "the trace ends inside the length of record 1001 at byte ", 1},
      {"cut inside a record", "python3 damage.py " + trace + " cut 7 > bad",
       "the trace ends inside record 1001 at byte ", 1},
      {"garbage appended", "{ cat " + trace + "; echo garbage; } > bad",
       "the file goes on after the last gzip member with data that is no gzip member (from byte ", 1},
      {"a corrupted byte in a member's middle",
       "cp " + trace + " bad && printf '\\125' | dd of=bad bs=1 seek=$((" + size + " / 2)) conv=notrunc",
       "the compressed stream is damaged: ", 1},
      {"last member's data check", "cp " + trace + " bad && printf '\\0\\0\\0\\0' | dd of=bad bs=1 seek=$((" +
       size + " - 8)) conv=notrunc",
       "the compressed stream is damaged: incorrect data check (in the gzip member at byte ", 1},
      {"last member's length check",
       "cp " + trace + " bad && printf '\\001' | dd of=bad bs=1 seek=$((" + size + " - 1)) conv=notrunc",
       "the compressed stream is damaged: incorrect length check", 1},
      {"bad length", "python3 damage.py " + trace + " length > bad",
       "bad length: record 1001 at byte ", 1},
      {"bad protobuf", "python3 damage.py " + trace + " message > bad",
       "bad record: record 1001 at byte ", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    kvtest::shell_output("cd '" + dir + "' && rm -f bad && { " + c.make + "; } 2>/dev/null", &rc);
    ASSERT_EQ(rc, 0);
    const std::string expected = kvtest::shell_output("cd '" + dir + "' && python3 oracle.py bad", &rc);
    ASSERT_EQ(rc, 0);
    const kvtest::run_result_t r = kvtest::run_process({kSummary, dir + "/bad"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(summaryCounts(r.out) + "\n", expected) << r.out << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "");
      // Nothing of the trace is left out.
      EXPECT_EQ(summaryCounts(r.out), "81923 65539 0 16384");
      continue;
    }
    EXPECT_EQ(r.err.rfind("trace_summary: " + dir + "/bad: " + c.why, 0), 0u) << r.err;
    EXPECT_EQ(kvtest::count_of(r.err, "\n"), 1u) << r.err;
  }
  // The damaged member's records are left out, and the line says so.
  kvtest::shell_output("cd '" + dir + "' && cp " + trace + " bad && printf '\\125' | dd of=bad bs=1 seek=$((" +
                       size + " / 2)) conv=notrunc 2>/dev/null");
  const kvtest::run_result_t r = kvtest::run_process({kSummary, dir + "/bad"});
  EXPECT_NE(r.err.find(" whole records before that member ("), std::string::npos) << r.err;
}

// A trace far larger than the reader's memory: the reader's peak resident
// size stays a small part of the trace's data (which it once held twice
// over).
TEST_F(TraceSummary, MemoryDoesNotGrowWithTheTrace) {
  const std::string path = dir + "/large.pb";
  uint64_t bytes = 0, records = 0;
  {
    ogzstream out(path.c_str());
    ASSERT_TRUE(out.good());
    tesk::ProtoOStream ps(&out);
    Trace_Event ev;
    Trace_Event_Extended *ext = ev.mutable_trace_ext();
    for (unsigned i = 0; i < 8; ++i) ext->add_registers()->set_id(i);
    while (bytes < (256u << 20)) {
      ev.set_ip(0x100000 + records % 4096);
      for (int i = 0; i < 8; ++i) ext->mutable_registers(i)->set_value(records * (i + 1));
      ASSERT_TRUE(ps.writeMessage(&ev));
      bytes += 4 + ev.ByteSizeLong();
      ++records;
    }
    out.close();
    ASSERT_TRUE(out.good());
  }
  // The child's peak is taken by a small python parent: a child of this
  // test process would count the test's own pages (Linux keeps the largest
  // size a process had, and a child starts as a copy of its parent).
  int rc = -1;
  const std::string said = kvtest::shell_output(
      "python3 -c 'import resource, subprocess, sys\n"
      "r = subprocess.run(sys.argv[1:], stdout=open(sys.argv[2] + \".out\", \"w\"))\n"
      "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' '" +
          kSummary + "' '" + path + "'",
      &rc);
  ASSERT_EQ(rc, 0) << said;
  unsigned long code = 99, maxrss = 0;
  ASSERT_EQ(sscanf(said.c_str(), "%lu %lu", &code, &maxrss), 2) << said;
  EXPECT_EQ(code, 0u);
  EXPECT_NE(kvtest::read_file(path + ".out").find("\nrecords:      " + std::to_string(records) + "\n"),
            std::string::npos);
  const uint64_t peak = static_cast<uint64_t>(maxrss) * 1024;
  EXPECT_LT(peak, bytes / 4) << "peak resident " << peak << " bytes for " << bytes << " bytes of records";
  unlink(path.c_str());
  printf("[ trace_summary ] %llu records, %llu MiB of data: peak resident %llu MiB\n", (unsigned long long)records,
         (unsigned long long)(bytes >> 20), (unsigned long long)(peak >> 20));
}

}  // namespace
