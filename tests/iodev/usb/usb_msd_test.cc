// The USB mass-storage device on a UHCI root port, driven by transfer
// descriptors in guest RAM: descriptors and class requests, the bulk-only
// command, data and status sequences against a flat image of random bytes
// and an ISO image, failed and disagreeing data phases, wrong wrappers and
// the reset that follows, the disk text rule, the CD-ROM's run-time list,
// numbering per machine build and the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iodev/storage/scsi_device.h"
#include "iodev/usb/usb_msd.h"
#include "support/kv_test_support.h"
#include "usb_uhci_fixture.h"

namespace {

using namespace uhcitest;

// Guest RAM used by the fixture: one queue head, then transfer descriptors, the SETUP packet and
// the data buffer. The areas must not overlap. From TDS to SETUP there is room for 0xF000 / 0x20 =
// 1920 descriptors at the spacing control() uses.
const uint32_t QH = 0x20000, TDS = 0x21000, SETUP = 0x30000, DATA = 0x40000;
// The last valid block is 599 (0x257), which READ CAPACITY must report, and kBlocks itself serves
// as the first address past the end. Tests that write up to block 499 rely on some blocks being
// left after it.
const uint32_t kBlocks = 600;

std::string sh(const std::string &cmd) {
  // Starts as a failure, so a run that never stores an exit code is reported too. The check is an
  // EXPECT, so the caller carries on after a failed command with whatever output there was.
  int rc = -1;
  std::string out = kvtest::shell_output(cmd + " 2>&1", &rc);
  EXPECT_EQ(0, rc) << cmd << "\n" << out;
  return out;
}

// Shifts the bytes out lowest first, so the result does not depend on the byte order of the host:
// 0x43425355 gives "USBC".
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[(size_t)i] = (char)(v >> (8 * i));
  return s;
}

// A command wrapper: signature, tag, data length, flags, LUN, the block.
std::string cbw(uint32_t tag, uint32_t data_len, bool in, std::vector<uint8_t> cmd,
                uint8_t lun = 0, uint32_t sig = 0x43425355u) {
  // The result must come to 31 bytes: three 32-bit fields, three single bytes and a command block
  // of 16. Most tests compare the return of send() with that 31.
  std::string w = le32(sig) + le32(tag) + le32(data_len);
  w += (char)(in ? 0x80 : 0x00);
  w += (char)lun;
  w += (char)cmd.size();
  // The padding to 16 zero-filled bytes has to follow the line that stores cmd.size(), because the
  // length byte carries the real command length, such as 10 for a READ(10).
  cmd.resize(16);
  w.append((const char *)cmd.data(), 16);
  return w;
}
// 13 bytes: signature, the tag echoed from the command wrapper, the residue and one status byte.
// The residue is the requested length less what really counted as moved; status 0 is success and 1
// is failure.
std::string csw(uint32_t tag, uint32_t residue, uint8_t status) {
  return "USBS" + le32(tag) + le32(residue) + std::string(1, (char)status);
}
// SCSI fields are big-endian, unlike the wrapper around them. rw10(0x28, 40, 8) gives 28 00 00 00
// 00 28 00 00 08 00: address 40 in bytes 2 to 5 and count 8 in bytes 7 and 8.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t count) {
  return {op, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
          0, (uint8_t)(count >> 8), (uint8_t)count, 0};
}

// Adds a random disk image, an ISO and a bulk-only host to the UHCI machine. A test calls plug()
// first, then optionally enumerate(), then pairs send() with in() or bulk(). Every transfer is
// built in guest RAM and executed by running one frame, so the device is exercised through the
// controller and not called directly.
class UsbMsd : public UhciMachine {
 protected:
  void SetUp() override {
    UhciMachine::SetUp();
    dir = kvtest::make_temp_dir("usbmsd");
    disk_path = dir + "/disk.img";
    sh("dd if=/dev/urandom of=" + disk_path + " bs=512 count=" + std::to_string(kBlocks));
    // Kept as the reference copy: reads are compared with it, and the file is read again later to
    // show what a write did or did not change.
    disk_bytes = kvtest::read_file(disk_path);
    sh("mkdir -p " + dir + "/tree && dd if=/dev/urandom of=" + dir +
       "/tree/data.bin bs=2048 count=40");
    iso_path = dir + "/cd.iso";
    sh("xorriso -as mkisofs -quiet -R -o " + iso_path + " " + dir + "/tree");
    iso_bytes = kvtest::read_file(iso_path);
  }
  // The controller with `device` plugged into root port 1 through its port
  // string, as at run time; the port reset and enabled.
  usb_msd_device_c *plug(const std::string &device, const std::string &options = "") {
    start(false);
    // The options go in ahead of the device text, so they are already there when the device is
    // made, as the journal option needs.
    SIM->get_param_string("ports.usb.uhci.port1.options")->set(options.c_str());
    SIM->get_param_string("ports.usb.uhci.port1.device")->set(device.c_str());
    // All 1024 frame list entries point at the same queue head, so whichever frame comes next runs
    // what QH holds at that moment.
    for (unsigned i = 0; i < 1024; i++) put32(FRAMES + 4 * i, QH | Q);
    // Both pointers carry the terminate bit, so the schedule is empty until a transfer hooks its
    // descriptors in.
    put_qh(QH, T, T);
    outl(IO + 8, FRAMES);
    outw(IO + 0, 0x0001);
    frame();
    // Null when the port refused the device or holds some other type. The port reset below is then
    // left out and the caller gets the null to check.
    msd = dynamic_cast<usb_msd_device_c *>(uhci->hub.usb_port[0].device);
    if (msd) {
      // Bit 9 of the port register holds the port in reset. The second write drops that bit and
      // sets bit 2, port enable, without which no token reaches the device.
      outw(portsc(0), 0x0200);
      outw(portsc(0), 0x0004);
    }
    return msd;
  }
  // One bulk transfer of up to len bytes; the bytes moved, or -1 when the
  // descriptor stalled.
  int bulk(uint8_t pid, uint8_t ep, unsigned len, const std::string &out = std::string()) {
    if (pid == USB_TOKEN_OUT) put_bytes(DATA, out);
    put_td(TDS, T, ACTIVE | ERRORS3, token(pid, addr, ep, len), DATA);
    put_qh(QH, T, TDS);
    frame();
    const uint32_t w1 = get32(TDS + 4);
    // A descriptor still active after the frame was not completed, for example because the device
    // answered NAK. The value -2 keeps that apart from a stall and from a transfer of zero bytes.
    if (w1 & ACTIVE) return -2;
    if (w1 & (1u << 22)) return -1;
    // The controller stores the actual length minus one in 11 bits. 0x1FF becomes 512, and 0x7FF,
    // the code for an empty packet, wraps round to 0.
    return (int)((w1 + 1) & 0x7FF);
  }
  // Returns 31 when a well-formed wrapper is accepted and -1 when the device stalls it. Endpoint 2
  // is the bulk OUT endpoint, endpoint 1 the bulk IN one.
  int send(const std::string &wrapper) { return bulk(USB_TOKEN_OUT, 2, (unsigned)wrapper.size(), wrapper); }
  std::string in(unsigned len, int *result = nullptr) {
    // Filling the buffer with 0xEE first means that data left by an earlier transfer cannot pass
    // for a fresh answer, and that zero padding must really have been written by the device.
    mem_fill(len);
    int r = bulk(USB_TOKEN_IN, 1, len);
    if (result) *result = r;
    // A stall, an unfinished descriptor and an empty packet all give an empty string; a caller
    // that must tell them apart passes result.
    return r > 0 ? bytes(DATA, (size_t)r) : std::string();
  }
  void mem_fill(unsigned len) { put_bytes(DATA, std::string(len, '\xEE')); }
  // A control transfer: SETUP, data stages of up to 64 bytes, status.
  // The bytes of an IN data stage, or "STALL".
  std::string control(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t len) {
    put_bytes(SETUP, std::string((const char *)setup_bytes(type, req, value, index, len).data(), 8));
    const bool is_in = type & 0x80;
    unsigned n = 0;
    uint32_t a = TDS;
    // The descriptors are chained depth first (VF), so the controller goes straight on to the next
    // one and the whole control transfer fits into the single frame() below.
    put_td(a, (a + 0x20) | VF, ACTIVE | ERRORS3, token(USB_TOKEN_SETUP, addr, 0, 8), SETUP);
    // A length of 0 makes no data stage at all; 255 makes four descriptors of 64, 64, 64 and 63
    // bytes. A shorter answer leaves the later ones to complete with nothing in them.
    for (unsigned off = 0; off < len; off += 64, n++) {
      a += 0x20;
      unsigned piece = len - off < 64 ? len - off : 64;
      put_td(a, (a + 0x20) | VF, ACTIVE | ERRORS3, token(is_in ? USB_TOKEN_IN : USB_TOKEN_OUT, addr, 0, piece),
             DATA + off);
    }
    a += 0x20;
    // The status stage is an empty packet in the direction opposite to the data stage. It ends the
    // chain, so its link carries the terminate bit.
    put_td(a, T, ACTIVE | ERRORS3, token(is_in ? USB_TOKEN_OUT : USB_TOKEN_IN, addr, 0, 0), 0);
    put_qh(QH, T, TDS);
    frame();
    std::string got;
    for (uint32_t t = TDS; t <= a; t += 0x20) {
      const uint32_t w1 = get32(t + 4);
      // A descriptor that is still active counts as "STALL" too, so that answer also covers a
      // request whose later stages never ran.
      if (w1 & ((1u << 22) | ACTIVE)) return "STALL";
      // The first descriptor is SETUP and the last is status, so neither adds data. The one at TDS
      // + 0x40 is the second data stage: (0x40 - 0x20) / 0x20 * 64 gives offset 64 in DATA.
      if (t != TDS && t != a) got += bytes(DATA + (t - TDS - 0x20) / 0x20 * 64, (size_t)((w1 + 1) & 0x7FF));
    }
    return got;
  }
  // Address 1 and configured, as a host enumerates.
  void enumerate() {
    ASSERT_EQ("", control(0x00, 0x05, 1, 0, 0));
    // Changed after the request has completed, because SET_ADDRESS itself, its status stage
    // included, still goes to address 0. A failed ASSERT leaves this helper but not the test that
    // called it.
    addr = 1;
    ASSERT_EQ("", control(0x00, 0x09, 1, 0, 0));
  }
  // A whole command without a data phase; the status wrapper.
  std::string command(uint32_t tag, std::vector<uint8_t> cdb) {
    // With a data length of 0 the device goes directly to the status phase, so the 13-byte IN can
    // follow at once. A command that moves data must not be sent this way.
    EXPECT_EQ(31, send(cbw(tag, 0, false, cdb)));
    return in(13);
  }

  // disk_bytes and iso_bytes are the contents as made by SetUp(); they are not refreshed when a
  // test writes to the image.
  std::string dir, disk_path, iso_path, disk_bytes, iso_bytes;
  // Borrowed from the hub port and set anew by each plug(); null after a refused device.
  usb_msd_device_c *msd = nullptr;
  // Address used in each token; 0 is the default address a device answers to until enumerate() has
  // run.
  uint8_t addr = 0;
};

TEST_F(UsbMsd, DescriptorsStringsAndClassRequests) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  EXPECT_TRUE(log->has("port #1: connect: USB HD: path='" + disk_path + "', mode='flat'"));
  EXPECT_EQ("12 01 00 02 00 00 00 40 00 00 00 00 00 01 01 02 03 01",
            hex_bytes(control(0x80, 0x06, 0x0100, 0, 18)));
  enumerate();
  EXPECT_EQ(1, msd->get_address());
  EXPECT_EQ(USB_STATE_DEFAULT, msd->d.state) << "address and configuration change no state";
  // The host asks for 255 bytes and gets 32, the total length 0x0020 in the descriptor: 9 for the
  // configuration, 9 for the interface and 7 for each of the two endpoints.
  EXPECT_EQ(
      "09 02 20 00 01 01 00 C0 00 09 04 00 00 02 08 06 50 00 07 05 81 02 40 00 00 07 05 02 02 40 "
      "00 00",
      hex_bytes(control(0x80, 0x06, 0x0200, 0, 255)));
  EXPECT_EQ("0A 06 00 02 00 00 00 40 01 00", hex_bytes(control(0x80, 0x06, 0x0600, 0, 10)));
  EXPECT_EQ("04 03 09 04", hex_bytes(control(0x80, 0x06, 0x0300, 0, 255)));
  EXPECT_EQ("0C 03 4B 00 41 00 56 00 52 00 4F 00", hex_bytes(control(0x80, 0x06, 0x0301, 0x409, 255)));
  // 0x28 is 40: two header bytes and 19 characters of two bytes each. The loop appends the zero as
  // a char, since a string literal holding just a zero would append nothing.
  std::string product = "\x28\x03";
  for (char c : std::string("KAVRO USB HARDDRIVE")) product += std::string(1, c) + '\0';
  EXPECT_EQ(hex_bytes(product), hex_bytes(control(0x80, 0x06, 0x0302, 0x409, 255)));
  EXPECT_EQ("12 03 31 00 32 00 33 00 34 00 35 00 36 00 37 00 38 00",
            hex_bytes(control(0x80, 0x06, 0x0303, 0x409, 255)))
      << "the target's serial number";
  EXPECT_EQ("STALL", control(0x80, 0x06, 0x0304, 0x409, 255));
  EXPECT_TRUE(log->has("USB MSD handle_control: unknown string descriptor 0x04"));
  EXPECT_EQ("STALL", control(0x80, 0x06, 0x0700, 0, 255));
  EXPECT_TRUE(log->has("USB MSD handle_control: unknown descriptor type 0x07"));
  EXPECT_EQ("00", hex_bytes(control(0xA1, 0xFE, 0, 0, 1))) << "GET MAX LUN";
  EXPECT_EQ("01 00", hex_bytes(control(0x80, 0x00, 0, 0, 2)));
  EXPECT_EQ("01 00", hex_bytes(control(0x82, 0x00, 0, 0x81, 2)));
  EXPECT_EQ("01", hex_bytes(control(0x80, 0x08, 0, 0, 1)));
  EXPECT_EQ("", control(0x01, 0x0B, 0, 0, 0)) << "SET_INTERFACE";
  EXPECT_EQ("", control(0x02, 0x01, 0, 0x81, 0));
  EXPECT_EQ("", control(0x02, 0x01, 0, 0x02, 0)) << "the OUT endpoint's halt clears too";
  EXPECT_EQ("STALL", control(0x02, 0x01, 0, 0x83, 0)) << "no such endpoint";
  EXPECT_EQ("STALL", control(0x40, 0x07, 0, 0, 0));
  EXPECT_TRUE(log->has("USB MSD handle_control: unknown request 0x4007"));
  // The CD-ROM's name.
  usb_msd_device_c cd(USB_DEV_TYPE_CDROM, iso_path.c_str());
  EXPECT_STREQ("KAVRO USB CDROM", cd.d.devname);
}

TEST_F(UsbMsd, TestUnitReadyAndReadInPackets) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  enumerate();
  EXPECT_EQ(31, send(cbw(0x11, 0, false, {0x00})));
  // With no data to move, the wrapper alone takes the device past both data modes to the status
  // phase, and reading the status brings it back to waiting for a wrapper.
  EXPECT_EQ(USB_MSDM_CSW, msd->get_mode());
  EXPECT_EQ(csw(0x11, 0, 0), in(13));
  EXPECT_EQ(USB_MSDM_CBW, msd->get_mode());

  // READ(10) of 8 blocks, 4096 bytes, in 512-byte INs.
  EXPECT_EQ(31, send(cbw(0x12, 4096, true, rw10(0x28, 40, 8))));
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(USB_MSDM_DATAIN, msd->get_mode()) << i;
    // Each IN moves a whole 512-byte block although the endpoint descriptor announces 64. The
    // packet size comes from the transfer descriptor, and several tests use that to keep their
    // loops short.
    EXPECT_TRUE(in(512) == disk_bytes.substr((40 + i) * 512, 512)) << "block " << i;
  }
  EXPECT_EQ(USB_MSDM_CSW, msd->get_mode()) << "the eighth ended the command";
  EXPECT_EQ(csw(0x12, 0, 0), in(13));

  // INQUIRY and READ CAPACITY through the transport.
  EXPECT_EQ(31, send(cbw(0x13, 36, true, {0x12, 0, 0, 0, 36})));
  // A 64-byte IN is answered with the 36 bytes there are, and that short packet ends the data
  // phase.
  std::string inq = in(64);
  EXPECT_EQ(36u, inq.size());
  EXPECT_EQ("KAVRO HARDDISK ", inq.substr(16, 15));
  EXPECT_EQ(csw(0x13, 0, 0), in(13));
  EXPECT_EQ(31, send(cbw(0x14, 8, true, {0x25})));
  // The capacity answer holds the last block address, not the count: 600 blocks give 0x257,
  // followed by the block size 0x200.
  EXPECT_EQ("00 00 02 57 00 00 02 00", hex_bytes(in(64)));
  EXPECT_EQ(csw(0x14, 0, 0), in(13));

  // A status wrapper into 12 bytes: nothing, and the status is kept.
  EXPECT_EQ(31, send(cbw(0x15, 0, false, {0x00})));
  int r = 0;
  in(12, &r);
  EXPECT_EQ(0, r);
  EXPECT_EQ(USB_MSDM_CSW, msd->get_mode());
  EXPECT_EQ(csw(0x15, 0, 0), in(13));
}

TEST_F(UsbMsd, ReadsAcrossChunksWithOddPackets) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  // 300 blocks cross the target's 128 KiB chunk; 1000-byte packets straddle
  // its end.
  const uint32_t total = 300 * 512;
  EXPECT_EQ(31, send(cbw(0x21, total, true, rw10(0x28, 3, 300))));
  std::string got;
  // 153600 bytes take 154 packets, the last one moving 600. The chunk ends at byte 131072, so the
  // packet that starts at 131000 takes 72 bytes from before the end and 928 from after it.
  for (int i = 0; i < 200 && got.size() < total; i++) {
    int r = 0;
    std::string piece = in(1000, &r);
    ASSERT_GT(r, 0) << "at " << got.size();
    got += piece;
  }
  EXPECT_TRUE(got == disk_bytes.substr(3 * 512, total));
  EXPECT_EQ(csw(0x21, 0, 0), in(13));
}

TEST_F(UsbMsd, LinuxStyleScheduleReadsAMebibyteAtFullSpeed) {
  // A common driver's schedule: the bulk queue holds every 64-byte IN of a
  // 1 MiB READ(10) breadth first (no Vf), and a terminating queue head links
  // back to it (bandwidth reclamation), so the frame comes round to it again.
  const std::string big = dir + "/big.img";
  sh("dd if=/dev/urandom of=" + big + " bs=512 count=2100 status=none");
  const std::string image = kvtest::read_file(big);
  ASSERT_NE(nullptr, plug("disk:" + big));
  enumerate();
  // 16384 packets need as many 16-byte descriptors, 0x40000 bytes from tds, which end well below
  // the data area at buffers.
  const uint32_t total = 1u << 20, packets = total / 64;
  ASSERT_EQ(31, send(cbw(0x31, total, true, rw10(0x28, 10, 2048))));
  const uint32_t bulk_qh = 0x20100, term_qh = 0x20200, term_td = 0x20300;
  const uint32_t tds = 0x400000, buffers = 0x800000;
  for (uint32_t i = 0; i < packets; i++)
    put_td(tds + 16 * i, i + 1 < packets ? tds + 16 * (i + 1) : T,
           ACTIVE | ERRORS3 | (i + 1 < packets ? 0 : IOC), token(USB_TOKEN_IN, addr, 1, 64),
           buffers + 64 * i);
  // Not marked active, so the controller never executes it, and the queue that holds it serves
  // just as a link.
  put_td(term_td, T, 0, token(USB_TOKEN_IN, 0x7F, 0, 0), 0);
  put_qh(term_qh, bulk_qh | Q, term_td);
  put_qh(bulk_qh, term_qh | Q, tds);
  // The entry queue leads to the bulk queue, that one to the terminating queue, and that one back
  // to the bulk queue. The loop is left when the frame has no time for more.
  put_qh(QH, bulk_qh | Q, T);
  unsigned frames = 0;
  // The queue is worked in order, so the last descriptor going inactive means that all before it
  // are done. The limit of 5000 frames ends the loop if the transfer stops moving.
  while ((get32(tds + 16 * (packets - 1) + 4) & ACTIVE) && frames < 5000) {
    frame();
    frames++;
  }
  // A frame is 1 ms, so 2000 frames need more than 8 packets in each. Breadth first, a queue gives
  // one packet per visit; without the link back the read would take 16384 frames.
  EXPECT_LE(frames, 2000u) << "1 MiB in under 2 s";
  std::string got(total, '\0');
  kv_mem.device_read(buffers, (uint8_t *)&got[0], total);
  EXPECT_TRUE(got == image.substr(10 * 512, total));
  put_qh(QH, T, T);
  EXPECT_EQ(csw(0x31, 0, 0), in(13));
}

TEST_F(UsbMsd, WritesReachTheImage) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  std::string data(300 * 512, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 13 + 1);
  EXPECT_EQ(31, send(cbw(0x31, (uint32_t)data.size(), false, rw10(0x2A, 200, 300))));
  for (size_t off = 0; off < data.size(); off += 1000) {
    std::string piece = data.substr(off, 1000);
    ASSERT_EQ((int)piece.size(), bulk(USB_TOKEN_OUT, 2, (unsigned)piece.size(), piece)) << off;
  }
  EXPECT_EQ(csw(0x31, 0, 0), in(13));
  // The device still has the image open here, so the data has to be visible in the file once the
  // status wrapper is out, not just after an unplug.
  std::string after = kvtest::read_file(disk_path);
  ASSERT_EQ(disk_bytes.size(), after.size());
  EXPECT_TRUE(after.substr(200 * 512, data.size()) == data);
  // The write covers blocks 200 to 499. The two comparisons around it catch data that landed
  // outside that range on either side.
  EXPECT_TRUE(after.substr(0, 200 * 512) == disk_bytes.substr(0, 200 * 512));
  EXPECT_TRUE(after.substr(500 * 512) == disk_bytes.substr(500 * 512));
}

TEST_F(UsbMsd, FailedAndDisagreeingDataPhasesStayInStep) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  // A READ past the end: the data phase is padded with zero packets.
  EXPECT_EQ(31, send(cbw(0x41, 512, true, rw10(0x28, kBlocks, 1))));
  for (int i = 0; i < 8; i++) EXPECT_EQ(std::string(64, '\0'), in(64)) << i;
  // The 512 zero bytes were padding, so they all count as residue even though the host received
  // them.
  EXPECT_EQ(csw(0x41, 512, 1), in(13));
  EXPECT_EQ(31, send(cbw(0x42, 18, true, {0x03, 0, 0, 0, 18})));
  EXPECT_EQ("F0 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
            hex_bytes(in(64)))
      << "hardware error left behind, padded to the host's 18";
  EXPECT_EQ(csw(0x42, 14, 0), in(13)) << "the host's 18 bytes: 4 sent, the rest padded";

  // The residue tells real data from padding. In case 0x52 the command supplies 512 of the 1024
  // bytes asked for, so 512 remain and the status is good. In case 0x51 all 512 bytes are real, so
  // the residue is 0, yet the command fails because it had 1024 to give.
  struct {
    const char *name;
    std::string wrapper;
    std::string out;      // data out sent after the wrapper
    unsigned in_bytes;    // data in asked for after it
    std::string status;
  } const cases[] = {
      {"host wants less than the command has", cbw(0x51, 512, true, rw10(0x28, 0, 2)), "", 512,
       csw(0x51, 0, 1)},
      {"host wants more than the command has", cbw(0x52, 1024, true, rw10(0x28, 0, 1)), "", 1024,
       csw(0x52, 512, 0)},
      {"a read in an OUT wrapper", cbw(0x53, 512, false, rw10(0x28, 0, 1)), std::string(512, 'r'),
       0, csw(0x53, 512, 1)},
      {"a write in an IN wrapper", cbw(0x54, 512, true, rw10(0x2A, 0, 1)), "", 512,
       csw(0x54, 512, 1)},
      {"a write without data", cbw(0x55, 0, false, rw10(0x2A, 0, 1)), "", 0, csw(0x55, 0, 1)},
      {"a write given half its data", cbw(0x56, 512, false, rw10(0x2A, 0, 2)),
       std::string(512, 'h'), 0, csw(0x56, 0, 1)},
      {"unknown command with data", cbw(0x57, 64, true, {0x04}), "", 64, csw(0x57, 64, 1)},
      {"LUN 1", cbw(0x58, 512, true, rw10(0x28, 0, 1), 1), "", 512, csw(0x58, 512, 1)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(31, send(c.wrapper)) << c.name;
    // Outgoing data is accepted in full even when the command has already failed; otherwise the
    // host and the device would disagree about where the status phase starts.
    for (size_t off = 0; off < c.out.size(); off += 64)
      EXPECT_EQ(64, bulk(USB_TOKEN_OUT, 2, 64, c.out.substr(off, 64))) << c.name;
    std::string got;
    // Just the amount is checked here, since some cases return disk data and others zero padding.
    for (unsigned off = 0; off < c.in_bytes; off += 64) got += in(64);
    EXPECT_EQ(c.in_bytes, got.size()) << c.name;
    EXPECT_EQ(c.status, in(13)) << c.name;
    // The transport is in step: the next command runs.
    EXPECT_EQ(csw(0x99, 0, 0), command(0x99, {0x00})) << c.name;
  }
  EXPECT_EQ(disk_bytes, kvtest::read_file(disk_path)) << "no disagreeing write reached the disk";

  // A host that gives up a data phase and asks for the status.
  EXPECT_EQ(31, send(cbw(0x61, 1024, false, rw10(0x2A, 0, 2))));
  EXPECT_EQ(64, bulk(USB_TOKEN_OUT, 2, 64, std::string(64, 'g')));
  // One packet of 64 bytes was taken out of 1024, which leaves 960. The IN token itself tells the
  // device that the host has given up on the data phase.
  EXPECT_EQ(csw(0x61, 960, 1), in(13));
  EXPECT_EQ(csw(0x62, 0, 0), command(0x62, {0x00}));
  EXPECT_EQ(disk_bytes, kvtest::read_file(disk_path));
}

TEST_F(UsbMsd, WrongWrappersStallUntilResetAndClearHalt) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  enumerate();
  EXPECT_EQ(-1, send(cbw(0x71, 0, false, {0x00}, 0, 0x12345678)));
  EXPECT_TRUE(log->has("bad signature 12345678"));
  // This wrapper is well formed; it is refused because of the one before it.
  EXPECT_EQ(-1, send(cbw(0x72, 0, false, {0x00}))) << "halted until the host recovers";
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0)) << "bulk-only reset";
  EXPECT_EQ("", control(0x02, 0x01, 0, 0x81, 0));
  EXPECT_EQ("", control(0x02, 0x01, 0, 0x02, 0));
  EXPECT_EQ(csw(0x73, 0, 0), command(0x73, {0x00}));
  EXPECT_EQ(-1, bulk(USB_TOKEN_OUT, 2, 30, std::string(30, 'x')));
  EXPECT_TRUE(log->has("bad CBW len"));
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0));
  // Tokens in the wrong phase, and endpoints that are not there.
  int r = 0;
  in(13, &r);
  EXPECT_EQ(-1, r);
  EXPECT_TRUE(log->has("USB MSD handle_data: unexpected mode at USB_TOKEN_IN"));
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0));
  // The reset alone made the device take a wrapper again, without the two clear-halt requests sent
  // earlier. It now waits to send its status, so the next wrapper arrives in the wrong phase.
  EXPECT_EQ(31, send(cbw(0x74, 0, false, {0x00})));
  EXPECT_EQ(-1, send(cbw(0x75, 0, false, {0x00})));
  EXPECT_TRUE(log->has("USB MSD handle_data: unexpected mode at USB_TOKEN_OUT"));
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0));
  // Endpoint 2 exists for OUT but not for IN.
  EXPECT_EQ(-1, bulk(USB_TOKEN_IN, 2, 13));
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0));
  // A reset in the middle of a read drops it; the next command runs.
  EXPECT_EQ(31, send(cbw(0x76, 4096, true, rw10(0x28, 0, 8))));
  // One packet out of eight is taken, so the reset that follows finds a read still under way in
  // the target.
  in(512);
  EXPECT_EQ("", control(0x21, 0xFF, 0, 0, 0));
  EXPECT_EQ(csw(0x77, 0, 0), command(0x77, {0x00}));
}

TEST_F(UsbMsd, DiskTextRule) {
  // The text before the colon names the image mode. A single letter there is taken as a drive
  // letter and a colon with nothing after it as part of the name, so both keep the whole text as a
  // flat path. A longer unknown word is still cut off, and gives mode 0xFF.
  struct {
    std::string text;
    const char *fname;
    int mode;
  } const cases[] = {
      {"vmware4:/x/y.vmdk", "/x/y.vmdk", KV_HDIMAGE_MODE_VMWARE4},
      {"flat:" + disk_path, disk_path.c_str(), KV_HDIMAGE_MODE_FLAT},
      {"c:path", "c:path", KV_HDIMAGE_MODE_FLAT},
      {"growing:", "growing:", KV_HDIMAGE_MODE_FLAT},
      {"/plain/file", "/plain/file", KV_HDIMAGE_MODE_FLAT},
      {"bogus:/x", "/x", 0xFF},
  };
  build();
  for (const auto &c : cases) {
    // The device is made without a port. Paths such as /x/y.vmdk need not exist, as the checks
    // concern how the text is split.
    usb_msd_device_c d(USB_DEV_TYPE_DISK, c.text.c_str());
    EXPECT_STREQ(c.fname, d.get_fname()) << c.text;
    EXPECT_EQ(c.mode, d.get_image_mode()) << c.text;
  }
}

TEST_F(UsbMsd, DriveLetterTextOpensWholeAsFlat) {
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
  // The text has to begin with "c:", so the link is reached by a relative name from inside the
  // temporary directory.
  ASSERT_EQ(0, chdir(dir.c_str()));
  ASSERT_EQ(0, symlink("disk.img", "c:disk"));
  usb_msd_device_c *d = plug("disk:c:disk");
  // The directory is put back before the pointer is checked, so a failed plug does not leave later
  // tests running in the temporary directory. The read below shows that the open image does not
  // depend on it.
  EXPECT_EQ(0, chdir(here));
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(log->has("USB HD: path='c:disk', mode='flat'"));
  EXPECT_EQ(31, send(cbw(1, 512, true, rw10(0x28, 1, 1))));
  EXPECT_TRUE(in(512) == disk_bytes.substr(512, 512));
}

TEST_F(UsbMsd, RefusedMediaLeaveThePortDisconnected) {
  struct {
    std::string device;
    const char *message;
  } const cases[] = {
      {"disk:bogus:" + disk_path, "unknown disk image mode 'bogus'"},
      {"disk:external:" + disk_path, "no disk image of mode 'external' made"},
      {"disk:" + dir + "/missing.img", "could not open hard drive image file"},
      {"cdrom:" + dir + "/missing.iso", "could not open cdrom image file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.device);
    // Each case gets a new machine, so a message logged by an earlier case cannot satisfy the
    // checks. The base SetUp() is called on purpose: the images and dir from the fixture's own
    // SetUp() stay in use.
    TearDown();
    UhciMachine::SetUp();
    EXPECT_EQ(nullptr, plug(c.device));
    EXPECT_TRUE(log->has(c.message));
    EXPECT_TRUE(log->has("port #1: connect failed"));
    EXPECT_EQ(nullptr, uhci->hub.usb_port[0].device);
    // Bit 0 of the port register is the current connect status as the guest sees it.
    EXPECT_EQ(0, inw(portsc(0)) & 1) << "nothing connected";
    // The port takes a device again later.
    SIM->get_param_string("ports.usb.uhci.port1.device")->set(("disk:" + disk_path).c_str());
    frame();
    EXPECT_NE(nullptr, uhci->hub.usb_port[0].device);
    EXPECT_EQ(1, inw(portsc(0)) & 1);
  }
}

TEST_F(UsbMsd, CdromReadsAndRunTimeMediumChanges) {
  ASSERT_NE(nullptr, plug("cdrom:" + iso_path));
  EXPECT_TRUE(log->has("USB CD: path='" + iso_path + "'"));
  EXPECT_EQ(31, send(cbw(1, 8, true, {0x25})));
  std::string cap = in(64);
  const uint32_t blocks = (uint32_t)(iso_bytes.size() / 2048);
  // The string is built from a list because its zero bytes would end a literal early. The two
  // upper address bytes can be fixed at 0 because the ISO is far below 65536 blocks.
  EXPECT_EQ(hex_bytes(std::string({0, 0, (char)((blocks - 1) >> 8), (char)(blocks - 1), 0, 0, 8, 0})),
            hex_bytes(cap));
  in(13);
  EXPECT_EQ(31, send(cbw(2, 4096, true, rw10(0x28, 16, 2))));
  std::string got;
  // Two CD blocks of 2048 bytes are 4096 bytes, or 64 packets of 64.
  for (int i = 0; i < 64; i++) got += in(64);
  EXPECT_TRUE(got == iso_bytes.substr(16 * 2048, 4096));
  EXPECT_EQ(csw(2, 0, 0), in(13));

  kv_param_string_c *path = SIM->get_param_string("menu.runtime.usb.cdrom1.path");
  kv_param_bool_c *status = SIM->get_param_bool("menu.runtime.usb.cdrom1.status");
  ASSERT_NE(nullptr, path);
  ASSERT_NE(nullptr, status);
  EXPECT_EQ(iso_path, path->getptr());
  EXPECT_EQ(1, status->get());
  // A new path while a medium is in: ejected, and the path shows "none".
  const std::string other = dir + "/other.iso";
  sh("cp " + iso_path + " " + other);
  path->set(other.c_str());
  EXPECT_TRUE(log->has("direct path change not supported (setting to 'none')"));
  EXPECT_STREQ("none", path->getptr());
  EXPECT_EQ(0, status->get());
  EXPECT_FALSE(msd->get_inserted());
  EXPECT_EQ(csw(3, 0, 1), command(3, {0x00}));
  EXPECT_EQ(31, send(cbw(4, 18, true, {0x03, 0, 0, 0, 18})));
  // Sense key 2 is "not ready" and additional code 3A at byte 12 is "medium not present". The
  // length 0A at byte 7 counts the bytes after it: 8 + 10 = 18.
  EXPECT_EQ("F0 00 02 00 00 00 00 0A 00 00 00 00 3A 00 00 00 00 00", hex_bytes(in(64)));
  in(13);
  // "status" with no path stays 0; a path that does not open stays out.
  status->set(1);
  // The parameter corrects itself: after a failed insertion it reads 0, so it shows whether a
  // medium is in and not what was last asked for.
  EXPECT_EQ(0, status->get());
  path->set((dir + "/nothing.iso").c_str());
  status->set(1);
  EXPECT_EQ(0, status->get());
  EXPECT_FALSE(msd->get_inserted());
  // A path with no medium in is stored; "status" then inserts it.
  path->set(other.c_str());
  EXPECT_EQ(other, path->getptr());
  status->set(1);
  EXPECT_EQ(1, status->get());
  EXPECT_TRUE(msd->get_inserted());
  EXPECT_EQ(csw(5, 0, 0), command(5, {0x00}));
  // Eject through "status", and through the guest's START STOP UNIT.
  status->set(0);
  EXPECT_FALSE(msd->get_inserted());
  status->set(1);
  // Byte 4 of START STOP UNIT is 0x02: the load/eject bit is set and the start bit is clear, which
  // means eject.
  EXPECT_EQ(csw(6, 0, 0), command(6, {0x1B, 0, 0, 0, 0x02}));
  EXPECT_FALSE(msd->get_inserted());
  EXPECT_EQ(0, status->get()) << "the guest's eject shows in the run-time list";
  EXPECT_EQ(csw(7, 0, 1), command(7, {0x00}));
  // Loading again through "status" after the guest's eject.
  status->set(1);
  EXPECT_EQ(1, status->get());
  EXPECT_TRUE(msd->get_inserted());
  EXPECT_EQ(csw(8, 0, 0), command(8, {0x00}));
  path->set("");
  EXPECT_EQ(0, status->get());
}

TEST_F(UsbMsd, CdromNamesAndSerialsCountPerMachineBuild) {
  // The second pass repeats the checks on a newly built machine. A counter that kept running
  // across builds would give the drive a higher number there, and cdrom1 would not be found.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    if (pass) {
      TearDown();
      UhciMachine::SetUp();
    }
    ASSERT_NE(nullptr, plug("cdrom:" + iso_path));
    EXPECT_NE(nullptr, SIM->get_param("menu.runtime.usb.cdrom1"));
    EXPECT_STREQ("12345678", msd->get_scsi_dev()->get_serial_number());
    EXPECT_STREQ("USB CD-ROM #1 Configuration",
                 ((kv_list_c *)SIM->get_param("menu.runtime.usb.cdrom1"))->get_title()->getptr());
    // Lives to the end of the pass, and its cdrom2 list has to go with it, as the last check of
    // the test shows.
    usb_msd_device_c second(USB_DEV_TYPE_CDROM, iso_path.c_str());
    EXPECT_NE(nullptr, SIM->get_param("menu.runtime.usb.cdrom2"));
  }
  // Taking the device away removes its list.
  SIM->get_param_string("ports.usb.uhci.port1.device")->set("none");
  // No frame is run after "none" is set, so the list must already be gone when set() returns.
  EXPECT_EQ(nullptr, SIM->get_param("menu.runtime.usb.cdrom1"));
  EXPECT_EQ(nullptr, SIM->get_param("menu.runtime.usb.cdrom2"));
}

TEST_F(UsbMsd, SavedStateAndACommandCutByARestore) {
  ASSERT_NE(nullptr, plug("disk:" + disk_path));
  kv_list_c *sr = (kv_list_c *)SIM->get_param("usb_uhci.hub.port1.device", SIM->get_kavro_root());
  ASSERT_NE(nullptr, sr);
  // These names are the keys of the saved state. Renaming one would keep states saved earlier from
  // matching, so the list is spelled out here.
  for (const char *name : {"s.mode", "s.scsi_len", "s.usb_len", "s.data_len", "s.residue", "s.tag",
                           "s.result", "s.scsidev.sense", "d.addr"})
    EXPECT_NE(nullptr, SIM->get_param(name, sr)) << name;
  EXPECT_STREQ("USB MSD Device State", ((kv_list_c *)SIM->get_param("s", sr))->get_title()->getptr());
  // Saved in the middle of a read; the sense key of an earlier failure.
  EXPECT_EQ(csw(0x80, 0, 1), command(0x80, {0x04}));
  EXPECT_EQ(31, send(cbw(0x81, 4096, true, rw10(0x28, 0, 8))));
  EXPECT_TRUE(in(512) == disk_bytes.substr(0, 512));
  kv_pc_system.register_state();
  const std::string folder = dir + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // The read goes on to its end; the restore undoes that.
  for (int i = 1; i < 8; i++) EXPECT_TRUE(in(512) == disk_bytes.substr(512 * i, 512)) << i;
  EXPECT_EQ(csw(0x81, 0, 0), in(13));
  EXPECT_EQ(csw(0x82, 0, 0), command(0x82, {0x00}));
  // The order matters: the folder is named first, then the values are read back, and last the
  // devices are told, so that they can bring the restored values in line with a target that has
  // lost its request.
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(USB_MSDM_DATAIN, msd->get_mode());
  // Sense key 5, illegal request, comes from the unknown command 0x80 that failed before the save.
  EXPECT_EQ(5, msd->get_scsi_dev()->get_sense());
  // The target's request is gone: the rest of the read is padded and fails.
  for (int i = 0; i < 7; i++) EXPECT_EQ(std::string(512, '\0'), in(512)) << i;
  // 512 bytes had moved before the save, so 4096 - 512 = 3584 remain. The padding does not lower
  // the residue.
  EXPECT_EQ(csw(0x81, 3584, 1), in(13));
  EXPECT_EQ(csw(0x83, 0, 0), command(0x83, {0x00}));
  // A mode that no build writes.
  SIM->get_param_num("s.mode", sr)->set(9);
  // The value 9 is outside the known modes, and the device falls back to waiting for a command
  // wrapper.
  msd->after_restore_state();
  EXPECT_EQ(USB_MSDM_CBW, msd->get_mode());
}

TEST_F(UsbMsd, JournalOptionKeepsTheImage) {
  const std::string journal = dir + "/disk.redolog";
  ASSERT_NE(nullptr, plug("disk:undoable:" + disk_path, "journal:" + journal + ", bogus"));
  // An unknown option is logged and skipped; the journal option beside it still takes effect and
  // the device still connects.
  EXPECT_TRUE(log->has("unknown USB device option: 'bogus'"));
  EXPECT_TRUE(log->has("mode='undoable'"));
  std::string data(512, 'J');
  EXPECT_EQ(31, send(cbw(1, 512, false, rw10(0x2A, 7, 1))));
  for (int i = 0; i < 8; i++) EXPECT_EQ(64, bulk(USB_TOKEN_OUT, 2, 64, data.substr(0, 64)));
  EXPECT_EQ(csw(1, 0, 0), in(13));
  EXPECT_EQ(31, send(cbw(2, 512, true, rw10(0x28, 7, 1))));
  // The device reads back its own write, although the image file checked next still holds the old
  // block, so reads must look in the journal first.
  EXPECT_EQ(data, in(512));
  EXPECT_EQ(disk_bytes, kvtest::read_file(disk_path)) << "the write went to the journal";
  EXPECT_NE(std::string::npos, kvtest::read_file(journal).find(data));
}

}  // namespace
