// The sound card's core on the in-process machine with the real interrupt
// and DMA controllers: the mixer's write table, the interrupt and DMA
// selection through it, the unsupported ports, the card log with its
// gating and run-time level, the missing back-end and the saved state.
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "sb16_fixture.h"

namespace {

using namespace sb16test;

// Adds to the machine two views of the real controllers' own state. The cases can then compare
// what the card claims with what the interrupt and DMA controllers really hold, not only with the
// card's fields.
class Sb16 : public Sb16Machine {
 protected:
  // Channels are numbered across both controllers, four to each, so channel 5 is entry 1 of the
  // second one.
  bool dma_used(unsigned ch) {
    return ch < 4 ? theDmaDevice->s[0].chan[ch].used != 0
                  : theDmaDevice->s[1].chan[ch - 4].used != 0;
  }
  // A free line has a null name, so a released line is compared with nullptr and an owned one by
  // its text.
  const char *irq_owner(unsigned irq) { return kv_devices.irq_handler_name[irq]; }
};

bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// One write through 0x224/0x225 and the registers it must leave.
struct mixer_case_t {
  const char *name;
  uint8_t reg, value;
  // Pairs of register and value, read back after the write. The written register itself may be
  // left out, as in the midi pair.
  std::vector<std::pair<uint8_t, uint8_t>> expect;
  bool stored;  // logged as a stored register
};

TEST_F(Sb16, MixerWriteTableStoresMirrorsAndIgnores) {
  // An old stereo register holds two nibbles and each new register one side in its high bits. 0xA6
  // in 0x22 gives 0xA0 | 8 = 0xA8 on the left and 0x60 | 8 = 0x68 on the right. The other way only
  // one nibble changes: 0x50 in 0x31 turns the default 0xCC of 0x22 into 0xC5. The microphone has
  // three bits: 7 becomes 7 << 5 | 0x18 = 0xF8, and 0xE0 >> 5 is 7 again.
  const std::vector<mixer_case_t> cases = {
      {"master pair", 0x22, 0xA6, {{0x22, 0xA6}, {0x30, 0xA8}, {0x31, 0x68}},
       true},
      {"voice pair", 0x04, 0x35, {{0x04, 0x35}, {0x32, 0x38}, {0x33, 0x58}}, true},
      {"midi pair", 0x26, 0x7E, {{0x34, 0x78}, {0x35, 0xE8}}, true},
      {"cd pair", 0x28, 0x12, {{0x36, 0x18}, {0x37, 0x28}}, true},
      {"line pair", 0x2E, 0xF0, {{0x38, 0xF8}, {0x39, 0x08}}, true},
      {"right master into low nibble", 0x31, 0x50, {{0x31, 0x50}, {0x22, 0xC5}}, true},
      {"left cd into high nibble", 0x36, 0xA0, {{0x36, 0xA0}, {0x28, 0xA0}}, true},
      {"right line", 0x39, 0x90, {{0x2E, 0x09}}, true},
      {"mic to new mic", 0x0A, 0x07, {{0x0A, 0x07}, {0x3A, 0xF8}}, true},
      {"new mic to mic", 0x3A, 0xE0, {{0x3A, 0xE0}, {0x0A, 0x07}}, true},
      {"plain register", 0x47, 0x12, {{0x47, 0x12}}, true},
      {"beyond the table", 0x48, 0x12, {{0x48, 0xFF}}, false},
      {"below the table", 0x03, 0x12, {{0x03, 0xFF}}, false},
      {"interrupt status is read-only", 0x82, 0x07, {{0x82, 0x40}}, false},
  };
  start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mixer_write(0x00, 0x00);  // defaults before each case
    // Taken after the reset, so that the text cut out below starts with the write under test.
    size_t before = card_log().size();
    mixer_write(c.reg, c.value);
    // The unary plus turns the byte into an int; otherwise the stream would print it as a
    // character.
    for (const auto &e : c.expect) EXPECT_EQ(e.second, mixer_read(e.first)) << std::hex << +e.first;
    std::string added = card_log().substr(before);
    char line[40];
    snprintf(line, sizeof(line), "(4) mixer register %02x set to %02x\n", c.reg, c.value);
    EXPECT_EQ(c.stored, added.find(line) != std::string::npos) << added;
    // Just one such line for a stored write: the mirrored registers change without a line of their
    // own.
    EXPECT_EQ(c.stored ? 1u : 0u, kvtest::count_of(added, " set to ")) << added;
  }
}

TEST_F(Sb16, MixerResetSetsDefaultsAndKeepsTheSelection) {
  start();
  EXPECT_EQ(0x40, mixer_read(0x82));
  EXPECT_EQ(0x10, mixer_read(0xFD));
  EXPECT_EQ(0x06, mixer_read(0xFE));
  // The selection in 0x80 and 0x81 and two ordinary registers leave their defaults. The reset has
  // to undo the second kind only.
  mixer_write(0x80, 0x08);
  mixer_write(0x81, 0x22);
  mixer_write(0x3C, 0x00);
  mixer_write(0x44, 0x00);
  out(0x224, 0x00);
  out(0x225, 0x5A);  // any value resets
  // Looked at before the reads below, which select other registers.
  EXPECT_EQ(0, card->mixer.regindex);
  const std::pair<uint8_t, uint8_t> defaults[] = {
      {0x04, 0xCC}, {0x0A, 0x00}, {0x22, 0xCC}, {0x26, 0xCC}, {0x28, 0x00}, {0x2E, 0x00},
      {0x30, 0xC0}, {0x35, 0xC0}, {0x36, 0x00}, {0x3B, 0x00}, {0x3C, 0x1F}, {0x3D, 0x15},
      {0x3E, 0x0B}, {0x3F, 0x00}, {0x43, 0x00}, {0x44, 0x80}, {0x47, 0x80}, {0x00, 0x00}};
  for (const auto &d : defaults) EXPECT_EQ(d.second, mixer_read(d.first)) << std::hex << +d.first;
  EXPECT_EQ(0x08, mixer_read(0x80));
  EXPECT_EQ(0x22, mixer_read(0x81));
  // Not only the register values stay: the line and the channel behind them are still owned by the
  // card.
  EXPECT_STREQ("SB16", irq_owner(10));
  EXPECT_TRUE(dma_used(5));
  EXPECT_NE(std::string::npos, card_log().find("(4) Initializing mixer..."));
}

TEST_F(Sb16, StartUpClaimsIrq5AndChannel1Only) {
  start();
  EXPECT_STREQ("SB16", irq_owner(5));
  EXPECT_TRUE(dma_used(1));
  // Channel 4 is left out because it is the cascade between the two controllers.
  for (unsigned ch : {0u, 3u, 5u, 6u, 7u}) EXPECT_FALSE(dma_used(ch)) << ch;
  EXPECT_EQ(5, card->currentirq);
  EXPECT_EQ(1, card->currentdma8);
  // Zero stands for no 16-bit channel, and it is what the start-up line prints after the slash in
  // "DMA 1/0".
  EXPECT_EQ(0, card->currentdma16);
  EXPECT_TRUE(log->has("channel 1 used by SB16")) << log->text();
  // The first choice is no change of resources.
  EXPECT_EQ(std::string::npos, card_log().find("Resources set to"));
  // The group at the front ties the match to the start of a line, be it the first of the log or a
  // later one. Eleven digits and the level in brackets precede the text.
  EXPECT_TRUE(std::regex_search(
      card_log(), std::regex("(^|\n)[0-9]{11} \\(1\\) SB16 emulation initialised, IRQ 5, "
                             "IO 220/330/388, DMA 1/0\n")))
      << card_log();
}

TEST_F(Sb16, MixerSelectsInterruptLineAndChannels) {
  start();
  log->clear();

  // The interrupt is chosen by a single bit: 0x02 is IRQ 5, 0x04 IRQ 7 and 0x08 IRQ 10. With two
  // bits set the register is rewritten to 0x02, so a driver reads back the line really in use.
  mixer_write(0x80, 0x03);  // no such line: corrected to IRQ 5
  EXPECT_EQ(0x02, mixer_read(0x80));
  EXPECT_STREQ("SB16", irq_owner(5));
  EXPECT_NE(std::string::npos,
            card_log().find("(3) Bad value 03 in mixer register 0x80. IRQ set to 5"));

  mixer_write(0x80, 0x08);
  EXPECT_STREQ("SB16", irq_owner(10));
  // The old line has to be given up on a change, or the card would own two.
  EXPECT_EQ(nullptr, irq_owner(5));
  EXPECT_NE(std::string::npos, card_log().find("(1) Resources set to I10 D1 H0"));

  // Here the bit number is the channel number: bit 1 selects channel 1 and bit 5 channel 5. The
  // low nibble serves 8-bit transfers, the high one 16-bit transfers.
  mixer_write(0x81, 0x22);
  EXPECT_TRUE(dma_used(1));
  EXPECT_TRUE(dma_used(5));
  EXPECT_TRUE(log->has("channel 5 used by SB16")) << log->text();
  // Channel 1 is in both the old and the new selection, so it must not be released on the way.
  EXPECT_FALSE(log->has("channel 1 no longer used")) << log->text();
  EXPECT_NE(std::string::npos, card_log().find("Resources set to I10 D1 H5"));

  // Without this the earlier claim of channel 5 would still match "used by SB16" below.
  log->clear();
  // An empty high nibble is a valid choice: the 16-bit channel is released and none takes its
  // place.
  mixer_write(0x81, 0x02);
  EXPECT_FALSE(dma_used(5));
  EXPECT_TRUE(log->has("channel 5 no longer used")) << log->text();
  EXPECT_FALSE(log->has("used by SB16")) << log->text();
  EXPECT_EQ(0, card->currentdma16);

  log->clear();
  mixer_write(0x81, 0x48);  // channel 3 and channel 6 together
  EXPECT_TRUE(dma_used(3));
  EXPECT_FALSE(dma_used(1));
  EXPECT_TRUE(dma_used(6));
  EXPECT_TRUE(log->has("channel 1 no longer used")) << log->text();

  // Both nibbles bad: channel 1, no 16-bit channel.
  mixer_write(0x81, 0x13);
  // The nibbles are corrected one after the other, which explains the two values in the log. 0x13
  // has the bad low nibble 3, replaced by 2, giving 0x12. Then the high nibble 1 is dropped,
  // leaving 0x02, and the second message therefore names 12 and not 13.
  EXPECT_EQ(0x02, mixer_read(0x81));
  EXPECT_TRUE(dma_used(1));
  EXPECT_FALSE(dma_used(3));
  EXPECT_FALSE(dma_used(6));
  const std::string cl = card_log();
  EXPECT_NE(std::string::npos, cl.find("Bad value 13 in mixer register 0x81. DMA8 set to 1"));
  EXPECT_NE(std::string::npos, cl.find("Bad value 12 in mixer register 0x81. DMA16 set to 0"));
}

TEST_F(Sb16, UnsupportedPortsAnswer0xFFWithALevel3Line) {
  start();
  // Some of these ports work in one direction only: 0x224 takes the mixer index and 0x226 the DSP
  // reset, but neither can be read. That is why this list differs from the one for writes.
  for (uint16_t port : {0x221, 0x223, 0x224, 0x226, 0x227, 0x229, 0x22B, 0x22D, 0x332, 0x389,
                        0x38B}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(0xFF, in(port));
    char line[64];
    snprintf(line, sizeof(line), " (3) Read access to 0x%04x: unsupported port!\n", port);
    // The whole log is searched, but the line carries the port number, so the line of an earlier
    // port cannot satisfy it.
    EXPECT_NE(std::string::npos, card_log().find(line));
  }
  // 0x22A, 0x22E and 0x22F belong here because they are for reading: the DSP's answers and the two
  // interrupt acknowledges.
  for (uint16_t port : {0x227, 0x22A, 0x22B, 0x22D, 0x22E, 0x22F, 0x332}) {
    SCOPED_TRACE(port);
    out(port, 0x5A);
    char line[80];
    snprintf(line, sizeof(line), " (3) Write access to 0x%04x (value = 0x5a): unsupported port!\n",
             port);
    EXPECT_NE(std::string::npos, card_log().find(line));
  }
  // The OPL index ports hold the whole value; the status ports answer the flags.
  out(0x388, 0xBD);
  // Each of the two index ports has its own slot, so the second write must not disturb the first
  // chip's index.
  EXPECT_EQ(0xBD, card->opl.index[0]);
  out(0x38A, 0xFE);
  EXPECT_EQ(0xFE, card->opl.index[1]);
  // No timer has run out, so no flag is set, and the answer is 0x00 rather than the 0xFF of an
  // unsupported port.
  EXPECT_EQ(0x00, in(0x388));
  EXPECT_EQ(0x00, in(0x222));
}

TEST_F(Sb16, CardLogNeedsALevelAndAFile) {
  // What to configure and what must be left after the start: whether the file exists, the level
  // the parameter then shows, and a line in the device log, null where none is looked for.
  struct log_case_t {
    const char *name;
    int level;
    std::string file;
    bool created;
    int level_after;
    const char *device_line;
  };
  const std::string blocked = "/nonexistent-dir/sb16.log";
  // Logging needs both a level above 0 and a file that opens. If either is missing the level ends
  // at 0, even where 5 or 3 was asked for.
  const std::vector<log_case_t> cases = {
      {"level 0", 0, "zero.log", false, 0, nullptr},
      {"no file", 5, "", false, 0, nullptr},
      {"unopenable file", 3, blocked, false, 0,
       "Error opening file /nonexistent-dir/sb16.log. Logging disabled."},
      {"level 1", 1, "one.log", true, 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sb16_options_t o;
    o.loglevel = c.level;
    o.logfile = c.file;
    start(o);
    // Provokes a level 3 line. At level 1 it must stay out of the card log although the level 1
    // start-up line is there.
    in(0x221);
    EXPECT_EQ(c.created, exists(path(c.file)));
    // Read from the parameter and not from the card, so a level that was turned off is also
    // visible to the user.
    EXPECT_EQ(c.level_after, SIM->get_param_num("sound.sb16.loglevel")->get());
    if (c.device_line) {
      EXPECT_TRUE(log->has(c.device_line)) << log->text();
    }
    if (c.created) {
      EXPECT_NE(std::string::npos, card_log().find("SB16 emulation initialised"));
      EXPECT_EQ(std::string::npos, card_log().find("unsupported port"));  // level 3
    }
    // Ends the card before the next round starts one with other options.
    stop();
  }
}

TEST_F(Sb16, MidiAndWaveLinesOnlyInTheirModes) {
  const char *timers = "(4) Timers initialized, midi ";
  sb16_options_t o;
  start(o);
  // The control: with default options the timer line is absent, so its presence below comes from
  // the MIDI mode.
  EXPECT_EQ(std::string::npos, card_log().find(timers));
  stop();

  o.midimode = 2;
  o.midifile = "m.mid";
  start(o);
  EXPECT_NE(std::string::npos, card_log().find(timers));
  stop();

  // A wave file that cannot be opened: its W line while the mode is on, and
  // no W line once the mode went off.
  o = sb16_options_t();
  o.wavemode = 2;
  o.wavefile = "/nonexistent-dir/out.voc";
  start(o);
  // The failed open switches the mode to 0, and the two calls below then run with the output
  // already off.
  card->start_wave_output();
  EXPECT_EQ(0, card->wavemode);
  EXPECT_NE(std::string::npos,
            card_log().find("(2) Error opening file /nonexistent-dir/out.voc. Wavemode disabled."));
  // Sixteen bytes are made to wait. With an empty packet the index would be 0 anyway and the check
  // at the end would prove nothing.
  card->dsp.dma.chunkindex = 16;
  card->dsp_sendwavepacket();
  card->writevocblock(9, 0, nullptr, 0, nullptr);
  EXPECT_EQ(std::string::npos, card_log().find("Voc block"));
  EXPECT_EQ(0, card->dsp.dma.chunkindex);
}

TEST_F(Sb16, RunTimeParametersReachTheCard) {
  sb16_options_t o;
  o.loglevel = 1;
  start(o);
  // Marks both parameters as changeable while the machine runs.
  EXPECT_EQ(1, SIM->get_param_num("sound.sb16.loglevel")->get_runtime_param());
  EXPECT_EQ(1, SIM->get_param_num("sound.sb16.dmatimer")->get_runtime_param());
  in(0x221);
  EXPECT_EQ(std::string::npos, card_log().find("unsupported port"));
  // Setting the parameter has to reach the card through its handler. The first read left no line
  // at level 1, so the same read must now bring the count to exactly one.
  SIM->get_param_num("sound.sb16.loglevel")->set(3);
  EXPECT_EQ(3, card->loglevel);
  in(0x221);
  EXPECT_EQ(1u, kvtest::count_of(card_log(), "unsupported port"));
  SIM->get_param_num("sound.sb16.loglevel")->set(0);
  in(0x221);
  // Still one: back at level 0 the last read added nothing.
  EXPECT_EQ(1u, kvtest::count_of(card_log(), "unsupported port"));

  SIM->get_param_num("sound.sb16.dmatimer")->set(250000);
  EXPECT_EQ(250000u, card->dmatimer);

  // Any other parameter: the panic, and the card keeps its value.
  kv_param_c *other = SIM->get_param("sound.sb16.midimode");
  // The handler is called directly with a parameter it does not serve. It hands back the value it
  // was given, 3, while the card's own MIDI mode stays at 0.
  EXPECT_EQ(3, kv_sb16_c::sb16_param_handler(other, 1, 3));
  EXPECT_TRUE(log->has("sb16_param_handler called with unexpected parameter "
                       "'sound.sb16.midimode'"))
      << log->text();
  EXPECT_EQ(0, card->midimode);
  EXPECT_EQ(250000u, card->dmatimer);
  EXPECT_EQ(0, card->loglevel);

  // The handlers go with the card.
  stop();
  // The parameters outlive the card. A handler left behind would act on a card that is gone at the
  // next change of the level or the timer.
  EXPECT_EQ(nullptr, SIM->get_param_num("sound.sb16.loglevel")->get_handler());
  EXPECT_EQ(nullptr, SIM->get_param_num("sound.sb16.dmatimer")->get_handler());
}

TEST_F(Sb16, WithoutABackEndOutputIsOffAndTheCardRuns) {
  build();  // no card yet
  // Has to happen before the plug-in starts, since the card asks for its output module during
  // init().
  kv_devices.pluginSoundModCtl = &kv_devices.stubSoundModCtl;
  sb16_options_t o;
  o.midimode = 2;
  o.midifile = "m.mid";
  o.wavemode = 3;
  o.wavefile = "w.raw";
  configure(o);
  log->clear();
  // The start-up is done by hand here: the plug-in entry creates the device, then init() connects
  // it. The pointer is asserted in between because all that follows uses it.
  libsb16_LTX_plugin_init(nullptr, PLUGTYPE_OPTIONAL, 0, nullptr);
  ASSERT_NE(nullptr, theSB16Device);
  theSB16Device->init();
  EXPECT_TRUE(log->has("soundmod_ctl called in init_module stub. you must not have loaded the "
                       "soundmod_ctl plugin"))
      << log->text();
  EXPECT_NE(std::string::npos,
            card_log().find("(2) Couldn't initialize output devices. Output disabled."));
  // Both modes were requested, and both must fall to 0 when no module can be had.
  EXPECT_EQ(0, theSB16Device->midimode);
  EXPECT_EQ(0, theSB16Device->wavemode);
  EXPECT_EQ(nullptr, theSB16Device->soundmod);
  // Note 60 at velocity 127, sent as a note-on for the first MIDI channel. With soundmod null,
  // this call and the next must return without touching it.
  uint8_t note[2] = {60, 127};
  theSB16Device->writemidicommand(0x90, 2, note);
  theSB16Device->start_wave_output();
  // The mixer still answers with its default, so only the output is off and not the card.
  EXPECT_EQ(0xCC, mixer_read(0x22));
  stop();
  // Looked for after the stop, so that a file created while closing down would be noticed too.
  EXPECT_FALSE(exists(path("m.mid")));
  EXPECT_FALSE(exists(path("w.raw")));
}

TEST_F(Sb16, UnknownModuleNameMakesNoBackEnd) {
  start();
  // A pointer that is not null to begin with, to show that a failed call clears it and does not
  // just leave it alone.
  void *module = reinterpret_cast<void *>(1);
  EXPECT_EQ(0, kv_devices.pluginSoundModCtl->init_module("bogus", &module, card));
  EXPECT_EQ(nullptr, module);
  EXPECT_TRUE(log->has("unknown sound module type 'bogus'")) << log->text();
  // The return value is 0 here as well as for the unknown name, so only the module pointer tells
  // success from failure.
  ASSERT_EQ(0, kv_devices.pluginSoundModCtl->init_module("dummy", &module, card));
  ASSERT_NE(nullptr, module);
  // The caller has to delete the module, and a void pointer must first be cast back to its class
  // for that.
  delete static_cast<kv_sound_output_c *>(module);
}

TEST_F(Sb16, SavedStateKeepsRemapsAndRederivesTheResources) {
  start();
  // IRQ 7 and channels 3 and 6: all differ from the start-up choice, so a restore that did nothing
  // would show.
  mixer_write(0x80, 0x04);
  mixer_write(0x81, 0x48);
  for (int i = 0; i < 4; i++)
    card->emuldata.remaplist[i] = {255, 255, (uint8_t)i, 255, 255, (uint8_t)(i + 40)};
  card->emuldata.remaps = 4;
  card->mpu401.program[15] = 77;
  card->opl.timerinit[3] = 0x3FC;
  // The values are looked up and saved by name in the parameter tree, so they are registered
  // first.
  DEV_register_state();
  // Several names pick a high index, such as 0xff, 0x3ff or operator 35, so that a table
  // registered too short is noticed.
  for (const char *p :
       {"kavro.sb16.mixer_reg.0x81", "kavro.sb16.mixer_regindex", "kavro.sb16.emul.remaps",
        "kavro.sb16.emul.remaplist.0xff.newprogch", "kavro.sb16.mpu.patchtable.0x3ff.program",
        "kavro.sb16.mpu.last_delta_time", "kavro.sb16.dsp.dma.samplerate",
        "kavro.sb16.dsp.outputinit", "kavro.sb16.chunk", "kavro.sb16.csp_reg.0x09",
        "kavro.sb16.opl.chip2.timerinit2", "kavro.sb16.opl.oper.35.5",
        "kavro.sb16.opl.chan.17.outputlevel4", "kavro.sb16.opl.chan.0.needprogch"})
    EXPECT_NE(nullptr, SIM->get_param(p)) << p;
  EXPECT_EQ(0x48, SIM->get_param_num("kavro.sb16.mixer_reg.0x81")->get());
  std::string folder = kvtest::make_temp_dir("sb16_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();

  // Everything saved is overwritten, so that what is found after the restore cannot be left over
  // from before.
  mixer_write(0x80, 0x02);
  mixer_write(0x81, 0x02);
  memset(card->emuldata.remaplist, 0, sizeof(card->emuldata.remaplist));
  card->emuldata.remaps = 0;
  card->mpu401.program[15] = 0;
  card->opl.timerinit[3] = 0;
  ASSERT_STREQ("SB16", irq_owner(5));

  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  // The line and the channels are not values in the saved registers but follow from them: 0x04 in
  // 0x80 gives IRQ 7, and 0x48 in 0x81 gives channels 3 and 6. IRQ 5 and channel 1, taken just
  // before, must be given back.
  DEV_after_restore_state();
  EXPECT_STREQ("SB16", irq_owner(7));
  EXPECT_EQ(nullptr, irq_owner(5));
  EXPECT_TRUE(dma_used(3));
  EXPECT_TRUE(dma_used(6));
  EXPECT_FALSE(dma_used(1));
  EXPECT_EQ(4, card->emuldata.remaps);
  // Entry 3 was filled with i = 3, so its new program is 3 + 40 = 43.
  EXPECT_EQ(43, card->emuldata.remaplist[3].newprogch);
  EXPECT_EQ(3, card->emuldata.remaplist[3].oldprogch);
  EXPECT_EQ(77, card->mpu401.program[15]);
  EXPECT_EQ(0x3FC, card->opl.timerinit[3]);

  // A count beyond the table is cut to it.
  card->emuldata.remaps = 300;
  card->after_restore_state();
  EXPECT_EQ(KV_SB16_REMAPS, card->emuldata.remaps);
}

}  // namespace

namespace {

// Works on the byte queue by itself, without a machine: first the ring, then the command
// bookkeeping on top of it, then formatted text.
TEST(Sb16Buffer, RingCommandAndTextRules) {
  kv_sb16_buffer q;
  uint8_t b = 0x11;
  uint16_t w = 0x1234;
  EXPECT_FALSE(q.put(1));  // no ring yet
  EXPECT_FALSE(q.get(&b));
  // Even a failed get() writes its argument: 0x11 is replaced by the last byte read, which is 0 at
  // the start.
  EXPECT_EQ(0, b);
  q.init(4);
  for (uint8_t v : {0xA1, 0xA2, 0xA3}) EXPECT_TRUE(q.put(v));
  EXPECT_TRUE(q.full());
  EXPECT_FALSE(q.put(0xA4));  // a ring of 4 holds 3
  EXPECT_EQ(3, q.bytes());
  // The first byte is the low one: 0xA1 then 0xA2 gives 0xA2A1.
  EXPECT_TRUE(q.getw(&w));
  EXPECT_EQ(0xA2A1, w);
  EXPECT_TRUE(q.getw1(&w));  // one byte left: it is the word
  EXPECT_EQ(0x00A3, w);
  w = 0x5555;
  // Unlike get(), a getw() that finds too little leaves its argument alone.
  EXPECT_FALSE(q.getw(&w));
  EXPECT_EQ(0x5555, w);
  EXPECT_FALSE(q.get(&b));  // empty: the byte last read, once more
  EXPECT_EQ(0xA3, b);
  for (uint8_t v : {0xB1, 0xB2}) q.put(v);  // wraps round the ring's end
  EXPECT_TRUE(q.getw1(&w));
  // getw1() takes the first byte as the high one, the reverse of getw().
  EXPECT_EQ(0xB1B2, w);
  EXPECT_FALSE(q.get(&b));
  EXPECT_EQ(0xB2, b);

  EXPECT_FALSE(q.commanddone());
  // Two argument bytes are expected. The command counts as done once the ring holds that many, so
  // the ring must be empty when it starts.
  q.newcommand(0x41, 2);
  EXPECT_TRUE(q.hascommand());
  EXPECT_EQ(0x41, q.currentcommand());
  q.put(1);
  EXPECT_FALSE(q.commanddone());
  q.put(2);
  EXPECT_TRUE(q.commanddone());
  q.flush();
  EXPECT_TRUE(q.empty());
  q.clearcommand();
  EXPECT_FALSE(q.hascommand());
  EXPECT_EQ(0, q.commandbytes());

  kvtest::shared_log_capture_c log;
  kv_sb16_buffer t;
  t.init(8);
  EXPECT_TRUE(t.puts("ab%d", 5));
  EXPECT_EQ(3, t.bytes());
  // The ring of 8 holds 7 bytes and 3 are used, so "xyzw" goes in and the last letter fails.
  EXPECT_FALSE(t.puts("%s", "xyzwv"));  // stops when the ring is full
  EXPECT_EQ(7, t.bytes());
  EXPECT_FALSE(log.has("puts() too long"));
  t.flush();
  // A different limit from the one above: the ten characters are cut to seven while formatting,
  // and these fit the empty ring. The result is therefore true, and the loss shows only in the
  // log.
  EXPECT_TRUE(t.puts("0123456789"));  // cut to the scratch buffer, which fits
  EXPECT_TRUE(log.has("kv_sb16_buffer: puts() too long!")) << log.text();
  std::string got;
  while (t.get(&b)) got.push_back((char)b);
  EXPECT_EQ("0123456", got);
}

}  // namespace
