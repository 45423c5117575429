// Debian's iPXE boots from a CD through the system BIOS and drives an
// NE2000 PCI card on the virtual network: it takes its address from the
// DHCP server in one session, fetches the boot file the server names by
// TFTP (an iPXE script), which chains a second script from a subfolder,
// which boots the multiboot test guest from the TFTP root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string kIpxeIso = "/usr/lib/ipxe/ipxe.iso";  // Debian's ipxe package

TEST(IpxeBoot, DhcpThenTftpChainToAMultibootGuest) {
  if (access(kIpxeIso.c_str(), R_OK) != 0)
    GTEST_SKIP() << kIpxeIso << " cannot be read (scripts/install-deps installs ipxe)";
  const std::string dir = kvtest::make_temp_dir("ipxe_boot"), root = dir + "/root";
  kvtest::media_sh("mkdir -p " + root + "/sub && cp " + kvtest::kMbootGuest + " " + root +
                   "/guest.elf");
  // The server always names "pxelinux.0" as the boot file.
  kvtest::write_file(root + "/pxelinux.0",
                     "#!ipxe\nchain tftp://192.168.10.1/sub/next.ipxe\n");
  kvtest::write_file(root + "/sub/next.ipxe",
                     "#!ipxe\nkernel tftp://${next-server}/guest.elf ipxe-chained\nboot\n");

  kvtest::firmware_machine_t m;
  m.rom = kvtest::firmware_image("bios.bin");
  m.slot1 = "ne2k";
  m.megs = 64;
  m.extra = "ata0-slave: type=cdrom, path=" + kIpxeIso +
            ", status=inserted\n"
            "boot: cdrom\n"
            "port_e9_hack: enabled=1\n"
            "ne2k: mac=52:54:00:12:34:56, ethmod=vnet, ethdev=" +
            root + "\n";
  kvtest::firmware_run_t r = kvtest::run_firmware("ipxe", dir, m, kvtest::kUntracedRun, 120);
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos,
            r.out.find("mboot cmdline: tftp://192.168.10.1/guest.elf ipxe-chained\n"))
      << r.describe();

  // One DHCP session: the client may repeat its DISCOVER while it waits for
  // offers, but it asks once and takes the ACK.
  EXPECT_EQ(1u, kvtest::count_of(r.log, "dhcp server: DHCPREQUEST")) << r.describe(80);
  const size_t request = r.log.find("dhcp server: DHCPREQUEST");
  EXPECT_EQ(std::string::npos, r.log.find("dhcp server: DHCPDISCOVER", request)) << r.describe(80);
  EXPECT_EQ("", kvtest::first_out_of_order(r.log, {"dhcp server: DHCPREQUEST",
                                                   "tftp req: pxelinux.0",
                                                   "tftp req: sub/next.ipxe",
                                                   "tftp req: guest.elf"}))
      << r.describe(80);
  EXPECT_EQ(1u, kvtest::count_of(r.log, "tftp req: guest.elf")) << r.describe(80);
  EXPECT_EQ(std::string::npos, r.log.find("receive ring outside")) << r.describe(80);
}

}  // namespace
