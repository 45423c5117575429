// The directly encoded plain record must be byte for byte what Trace_Event's
// own serializer writes for the same fields, or readers of the trace see
// other records than the tracer meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/comm/TracePlugin.pb.h"
#include "plugins/tracing/TraceRecord.h"

namespace {

using tesk::TraceRecord;

std::string encoded(const TraceRecord &rec) {
  uint8_t buf[TraceRecord::kMaxSize];
  return std::string(reinterpret_cast<char *>(buf), rec.encode(buf));
}

std::string serialized(const TraceRecord &rec) {
  Trace_Event ev;
  ev.set_ip(rec.ip);
  ev.set_cr3(rec.cr3);
  if (rec.hasTimeDelta) ev.set_time_delta(rec.timeDelta);
  if (rec.isMemory) {
    ev.set_linear_memory_address(rec.linear);
    ev.set_physical_memory_address(rec.physical);
    ev.set_width(rec.width);
    ev.set_accesstype(static_cast<Trace_Event::AccessType>(rec.accessType));
  }
  return ev.SerializeAsString();
}

TEST(TraceRecord, EncodesExactlyAsTheMessageSerializer) {
  // Varint lengths at their boundaries, the largest values, negative deltas
  // (ten bytes) and both kinds of record.
  const uint64_t values[] = {0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 0xFFFFFFFFull, 0x100000000ull,
                             0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  const int64_t deltas[] = {1, 2, 127, 128, -1, INT64_MIN, INT64_MAX};
  int cases = 0;
  for (uint64_t v : values) {
    for (bool memory : {false, true}) {
      for (int d = -1; d < static_cast<int>(sizeof(deltas) / sizeof(deltas[0])); ++d) {
        TraceRecord rec;
        rec.ip = v;
        rec.cr3 = ~v;
        rec.hasTimeDelta = d >= 0;
        rec.timeDelta = d >= 0 ? deltas[d] : 0;
        rec.isMemory = memory;
        rec.linear = v ^ 0x5555;
        rec.physical = v >> 3;
        rec.width = static_cast<uint32_t>(v);
        rec.accessType = (v & 1) ? Trace_Event::WRITE : Trace_Event::READ;
        const std::string got = encoded(rec);
        ASSERT_EQ(serialized(rec), got) << "ip " << v << " memory " << memory << " delta " << d;
        ASSERT_LE(got.size(), TraceRecord::kMaxSize);
        Trace_Event back;
        ASSERT_TRUE(back.ParseFromString(got));
        EXPECT_EQ(rec.ip, back.ip());
        ++cases;
      }
    }
  }
  EXPECT_EQ(10 * 2 * 8, cases);
}

}  // namespace
