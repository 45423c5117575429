// The registry's machine build and teardown: which devices are created, the
// memory-size bytes written into CMOS, port 0x92, the device timer, saved
// state, and repeated build/teardown cycles.
#include <algorithm>

#include <gtest/gtest.h>

#include "iodev_fixture.h"
#include "iodev/platform/biosdev.h"
#include "iodev/platform/pic.h"
#include "iodev/platform/unmapped.h"

namespace {

using namespace iodevtest;

// The tests drive a built device layer through ports, CMOS registers and memory links, and compare
// the results with the parameter tree, the log and the registry's global slots. Parameters and
// guest memory have to be set before build(), which creates the devices from them. The registry,
// the device list and the parameter tree are globals, so whatever a teardown leaves behind would
// reach the next build; the last test repeats the whole cycle to check this. A test that shuts the
// registry down without teardown() must clear `built` itself, or TearDown would call
// kv_devices.exit() again.
class Lifecycle : public DeviceMachine {};

// Expected sizes for one amount of memory. `ext` counts KiB above 1 MiB and stops at 0xFC00 (63
// MiB); `high` counts 64 KiB blocks above 16 MiB. For 32 MiB, 31 * 1024 = 0x7C00 and 16 * 16 =
// 0x0100.
struct mem_case_t {
  uint64_t mib;
  uint16_t ext;   // 0x17/0x18 and 0x30/0x31
  uint16_t high;  // 0x34/0x35
};

TEST_F(Lifecycle, MemorySizeBytesInCmos) {
  // 0x34/0x35 stop at the PCI window (0xE0000000): firmware adds 16 MiB
  // to them in 32 bits.
  const mem_case_t cases[] = {{16, 0x3C00, 0},       {32, 0x7C00, 0x0100},  {128, 0xFC00, 0x0700},
                              {1, 0, 0},             {3584, 0xFC00, 0xDF00}, {4096, 0xFC00, 0xDF00},
                              {8192, 0xFC00, 0xDF00}};
  for (const mem_case_t &c : cases) {
    SCOPED_TRACE(c.mib);
    kv_mem.cleanup_memory();
    // This replaces the memory made in SetUp and has to come before build(), which writes the size
    // bytes. The second size stops at 64 MiB, so the 8192 case passes 8 GiB and 64 MiB.
    kv_mem.init_memory(c.mib * MiB, std::min<uint64_t>(c.mib, 64) * MiB);
    build();
    // Each size is split low byte first. 0x15/0x16 hold 0x0280, the 640 KiB of base memory, in
    // every case, even with 1 MiB in all.
    std::vector<std::pair<unsigned, uint32_t>> want = {
        {0x15, 0x80},           {0x16, 0x02},          {0x17, c.ext & 0xFFu},
        {0x18, c.ext >> 8},     {0x30, c.ext & 0xFFu}, {0x31, c.ext >> 8},
        {0x34, c.high & 0xFFu}, {0x35, c.high >> 8}};
    std::vector<std::pair<unsigned, uint32_t>> got;
    for (const auto &w : want) got.push_back({w.first, kv_devices.pluginCmosDevice->get_reg(w.first)});
    EXPECT_EQ(want, got);
    // The checksum over 0x10-0x2D is stored big-endian at 0x2E/0x2F.
    unsigned sum = 0;
    // The sum takes in 0x15-0x18 but not 0x30-0x35, so it changes with `ext` and not with `high`.
    // Thirty bytes add up to at most 7650, which fits the 16-bit checksum.
    for (unsigned r = 0x10; r <= 0x2D; r++) sum += kv_devices.pluginCmosDevice->get_reg(r);
    EXPECT_EQ(sum & 0xFFFF, (kv_devices.pluginCmosDevice->get_reg(0x2E) << 8) | kv_devices.pluginCmosDevice->get_reg(0x2F));
    // The next case builds again in the same test, so the devices and timers of this one must go
    // first.
    teardown();
    EXPECT_EQ(&kv_devices.stubCmos, kv_devices.pluginCmosDevice);
  }
}

TEST_F(Lifecycle, CmosIsLoadedAsACoreDevice) {
  // The CMOS is a core device now: the build reaches the real one, never its stub.
  build();
  // The log has been capturing since SetUp and is not cleared here, so a stub call at any point of
  // the build would be counted.
  EXPECT_EQ(0u, log->count("cmos called in set_reg stub. you must not have loaded the cmos plugin"));
  EXPECT_EQ(0u, log->count("cmos called in checksum stub."));
  EXPECT_NE(&kv_devices.stubCmos, kv_devices.pluginCmosDevice);
}

TEST_F(Lifecycle, OptionalDevicesWithoutPci) {
  set_bool("pci.i440fx_support", false);
  build();
  EXPECT_EQ(0, SIM->get_param_bool("misc.plugin_ctrl.pci_ide")->get());
  EXPECT_EQ(0, SIM->get_param_bool("misc.plugin_ctrl.acpi")->get());
  EXPECT_EQ(1, SIM->get_param_bool("misc.plugin_ctrl.ioapic")->get());
  // The devices of this build: the core devices (interrupt controllers,
  // CMOS, DMA, interval timer) stay out of the list; the optional ones are
  // listed in the order they were loaded.
  std::vector<std::string> names;
  for (auto *d = devices; d != nullptr; d = d->next) names.push_back(d->name);
  EXPECT_EQ((std::vector<std::string>{"unmapped", "biosdev", "speaker", "extfpuirq", "gameport",
                                      "ioapic", "keyboard", "harddrv", "serial", "parallel"}),
            names);
  EXPECT_EQ(thePic, kv_devices.pluginPicDevice);
  EXPECT_TRUE(log->has("init_dev of 'unmapped' plugin device by virtual method"));
  EXPECT_TRUE(log->has("init_dev of 'biosdev' plugin device by virtual method"));
}

TEST_F(Lifecycle, SwitchedOffPluginsAreNotLoaded) {
  set_bool("misc.plugin_ctrl.unmapped", false);
  set_bool("misc.plugin_ctrl.biosdev", false);
  build();
  for (auto *d = devices; d != nullptr; d = d->next) {
    EXPECT_STRNE("unmapped", d->name);
    EXPECT_STRNE("biosdev", d->name);
  }
  EXPECT_EQ(nullptr, theUnmappedDevice);
  // With no unmapped device the default handler answers with all 32 bits set, even for a one-byte
  // read.
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0xE9, 1));
}

TEST_F(Lifecycle, Port92GatesA20AndRequestsAReset) {
  build();
  log->clear();
  kv_devices.outp(0x92, 0x00, 1);
  EXPECT_FALSE(kv_pc_system.get_enable_a20());
  EXPECT_EQ(0x00u, kv_devices.inp(0x92, 1));
  EXPECT_EQ(0, fake_cpu.resets);
  // Bit 1 opens A20 and bit 0 asks for a reset. The reset bit is not kept, so 0x03 reads back as
  // 0x02.
  kv_devices.outp(0x92, 0x03, 1);
  EXPECT_TRUE(kv_pc_system.get_enable_a20());
  EXPECT_EQ(1, fake_cpu.resets);
  EXPECT_TRUE(log->has("iowrite to port0x92 : reset resquested"));
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(SOFTWARE) called"));
  EXPECT_EQ(0x02u, kv_devices.inp(0x92, 1));
  // Had this two-byte write been taken, its zero would have closed A20; the gate staying open
  // shows that it was dropped.
  kv_devices.outp(0x92, 0x00, 2);
  EXPECT_TRUE(kv_pc_system.get_enable_a20());
  EXPECT_TRUE(log->has("write to port 0x0092 with len 2 ignored"));
}

TEST_F(Lifecycle, MemoryWindowsReachTheBridgeAndDisplaySlots) {
  build();
  log->clear();
  ASSERT_NE(nullptr, kv_mem_device_links.rd_memType);
  EXPECT_EQ(0u, kv_mem_device_links.rd_memType(0xC0000));
  EXPECT_EQ(0u, kv_mem_device_links.wr_memType(0xF0000));
  EXPECT_EQ("", log->text());
  // The display window reaches the adapter, whose power-on map is
  // 0xB0000-0xB7FFF: 0xB8000 lies outside it.
  EXPECT_EQ(0xFFu, kv_mem_device_links.vga_mem_read(0xB8000));
  kv_mem_device_links.vga_mem_write(0xB8000, 'A');
  EXPECT_FALSE(log->has("stub."));
  // The memory links stay set after the registry's exit, so the same calls now land in the display
  // stub. The read value tells the two apart: 0xFF from the adapter, 0 from the stub.
  kv_devices.exit();
  built = false;
  log->clear();
  EXPECT_EQ(0u, kv_mem_device_links.vga_mem_read(0xB8000));
  EXPECT_TRUE(log->has("vga called in mem_read stub."));
  kv_mem_device_links.vga_mem_write(0xB8000, 'A');
  EXPECT_TRUE(log->has("vga called in mem_write stub."));
}

// The display hook is a plain function without arguments, so its count has to live outside the
// test, which zeroes it before use.
int events_handled = 0;
void count_events() { events_handled++; }

TEST_F(Lifecycle, DeviceTimerRunsTheDisplayEventsEveryTenthCall) {
  build();
  ASSERT_NE(KV_NULL_TIMER_HANDLE, kv_devices.timer_handle);
  EXPECT_STREQ("devices", kv_pc_system.get_timer_id(kv_devices.timer_handle));
  events_handled = 0;
  kv_sim_display_ops_t ops = {};
  ops.handle_events = count_events;
  kv_sim_set_display_ops(&ops);
  // The integer division gives the expected count: 0 up to call 9, 1 at call 10, 3 at call 30.
  for (int i = 1; i <= 30; i++) {
    kv_devices_c::timer_handler(&kv_devices);
    EXPECT_EQ(i / 10, events_handled) << "call " << i;
  }
  // Ten more calls would normally bring a fourth event; while a kill is requested the count stays
  // at 3. The flag must be cleared again before the clock-driven part.
  kv_pc_system.kill_kavro_request = 1;
  for (int i = 0; i < 10; i++) kv_devices_c::timer_handler(&kv_devices);
  EXPECT_EQ(3, events_handled);
  kv_pc_system.kill_kavro_request = 0;
  // Driven by the clock: 100 microseconds each, so 1 ms of ticks is one tenth.
  kv_pc_system.tickn(1000000);
  // This is only a lower bound, 102 events in total, not an exact count.
  EXPECT_GE(events_handled, 3 + 100 - 1);
  // The hook is global and `ops` is local to this test, so it is removed before the test ends.
  kv_sim_set_display_ops(nullptr);
}

TEST_F(Lifecycle, StateRegistrationHasThePicAndVirtualTimerLists) {
  build();
  DEV_register_state();
  kv_list_c *root = SIM->get_kavro_root();
  kv_list_c *pic = (kv_list_c *)SIM->get_param("pic", root);
  ASSERT_NE(nullptr, pic);
  EXPECT_STREQ("PIC State", pic->get_title()->getptr());
  // The names are compared by index, so this order is part of the check: moving an entry in the
  // registration fails the test as renaming it does.
  const char *entries[] = {"interrupt_offset", "auto_eoi",     "imr",           "isr",
                           "irr",              "read_reg_select", "irq",        "lowest_priority",
                           "INT",              "IRQ_in",       "in_init",       "requires_4",
                           "byte_expected",    "special_mask", "polled",        "rotate_on_autoeoi",
                           "edge_level"};
  for (const char *side : {"master", "slave"}) {
    kv_list_c *l = (kv_list_c *)SIM->get_param(side, pic);
    ASSERT_NE(nullptr, l);
    // A fatal check, because the loop below indexes 17 entries.
    ASSERT_EQ(17, l->get_size());
    for (int i = 0; i < 17; i++) EXPECT_STREQ(entries[i], l->get(i)->get_name());
  }
  // No guest code has programmed the controller, so 0x70 is the offset the slave has straight
  // after the build.
  EXPECT_EQ(0x70, SIM->get_param_num("pic.slave.interrupt_offset", root)->get64());
  kv_list_c *vt = (kv_list_c *)SIM->get_param("virt_timer", root);
  ASSERT_NE(nullptr, vt);
  EXPECT_STREQ("Virtual Timer State", vt->get_title()->getptr());
  EXPECT_EQ(17, vt->get_size());
  EXPECT_NE(nullptr, SIM->get_param("virt_timer.timer.0.timeToFire", root));
  EXPECT_TRUE(log->has("register state of 'unmapped' plugin device by virtual method"));
}

// What every slot and table looks like between two builds.
void expect_clean_registry() {
  // After teardown these slots point at their stubs rather than at null, so a late call through
  // them still finds an object.
  EXPECT_EQ(&kv_devices.stubPic, kv_devices.pluginPicDevice);
  EXPECT_EQ(&kv_devices.stubCmos, kv_devices.pluginCmosDevice);
  EXPECT_EQ(&kv_devices.stubVga, kv_devices.pluginVgaDevice);
  EXPECT_EQ(&kv_devices.stubDma, kv_devices.pluginDmaDevice);
  EXPECT_EQ(&kv_devices.stubKeyboard, kv_devices.pluginKeyboard);
  EXPECT_EQ(&kv_devices.stubIOAPIC, kv_devices.pluginIOAPIC);
  EXPECT_EQ(&kv_devices.stubHDImage, kv_devices.pluginHDImageCtl);
  // Unlike the slots above, the interval timer's goes back to null.
  EXPECT_EQ(nullptr, kv_devices.pluginPitDevice);
  EXPECT_EQ(nullptr, devices);
  EXPECT_EQ(nullptr, thePic);
  EXPECT_EQ(nullptr, theUnmappedDevice);
  EXPECT_EQ(nullptr, theBiosDevice);
  EXPECT_EQ(nullptr, bioslog);
  io_handler_struct *rh = &kv_devices.io_read_handlers, *wh = &kv_devices.io_write_handlers;
  // The handler lists are circular and headed by the default entry, so an empty list is a head
  // that points to itself.
  EXPECT_EQ(rh, rh->next);
  EXPECT_EQ(wh, wh->next);
  EXPECT_STREQ("Default", rh->handler_name);
  EXPECT_EQ(nullptr, rh->this_ptr);
  // A port nobody claims maps to the default entry, not to null. The sample mixes ports of several
  // devices.
  for (unsigned p : {0x20u, 0x80u, 0x92u, 0x402u, 0x8900u}) {
    EXPECT_EQ(rh, kv_devices.read_port_to_handler[p]);
    EXPECT_EQ(wh, kv_devices.write_port_to_handler[p]);
  }
  for (int i = 0; i < KV_MAX_IRQS; i++) EXPECT_EQ(nullptr, kv_devices.irq_handler_name[i]);
}

TEST_F(Lifecycle, TwoBuildAndTeardownCyclesLeaveNoStaleSlot) {
  for (int cycle = 0; cycle < 2; cycle++) {
    SCOPED_TRACE(cycle);
    build();
    ASSERT_NE(nullptr, thePic);
    ASSERT_NE(nullptr, theUnmappedDevice);
    // While the machine is up, the unmapped device stands behind the default entry, which is why
    // teardown has to clear this pointer before the device is gone.
    EXPECT_EQ(theUnmappedDevice, kv_devices.io_read_handlers.this_ptr);
    EXPECT_STREQ("8259 PIC", kv_devices.read_port_to_handler[0x21]->handler_name);
    ASSERT_TRUE(kv_devices.register_irq(3, "serial"));
    kv_devices.outp(0x80, 0x42, 1);
    EXPECT_EQ(0x42u, kv_devices.inp(0x80, 1));
    // The frame's port access goes through the registry.
    EXPECT_EQ(0xFFu, kv_pc_system.inp(0x21, 1));
    DEV_register_state();
    log->clear();
    kv_pc_system.Reset(KV_RESET_HARDWARE);  // reaches the devices through the link
    EXPECT_TRUE(log->has("reset of 'biosdev' plugin device by virtual method"));
    DEV_after_restore_state();
    // The frame's teardown reaches the registry through its link.
    kv_pc_system.exit();
    // kv_pc_system.exit() has already shut the registry down, so TearDown must not do it again.
    built = false;
    expect_clean_registry();
    // A stray access after the teardown reaches no freed device.
    EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0x80, 1));
    kv_devices.outp(0x8900, 'S', 1);
    // The timers and the parameter tree are renewed by hand, as SetUp does, so that the second
    // cycle starts from defaults. After the last cycle TearDown deletes the fresh tree.
    clear_pc_timers();
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
  }
}

}  // namespace
