// The sound card's OPL FM chips: the mode changes with their reset and the
// key-on and key-off notes. The register writes are not emulated yet, so no
// key is pressed and no FM timer starts.
#include <cstring>

#include "iodev/sb16.h"

namespace {
const int KV_SB16_PART_OPL = 2;
}

void kv_sb16_c::opl_data(uint32_t, int) { unbuilt(KV_SB16_PART_OPL, "OPL FM register set"); }

void kv_sb16_c::opl_timer(void *) {}

// Only the step from single to opl3 keeps the registers, timers and sounding notes. Every other
// change of mode silences the channels and rebuilds the whole FM state, and asking for the current
// mode does nothing.
void kv_sb16_c::opl_entermode(kv_sb16_fm_mode newmode) {
  if (opl.mode == newmode) return;
  if (opl.mode == single && newmode == opl3) {
    writelog(midilog(4), "OPL3 mode enabled");
    opl.mode = newmode;
    return;
  }
  writelog(midilog(4), "Switching to OPL mode %d from %d", newmode, opl.mode);
  // Notes are released before the mode changes, because opl_keyonoff judges by the old mode: it
  // returns at once in fminit, so leaving that mode sends no MIDI.
  for (int i = 0; i < 18; i++) opl_keyonoff(i, false);
  opl.mode = newmode;
  if (opl.timer_running) {
    if (opl.timer_handle != KV_NULL_TIMER_HANDLE)
      kv_pc_system.deactivate_timer((unsigned)opl.timer_handle);
    opl.timer_running = 0;
  }
  opl.drumchannel = 10;
  opl.midichannels = 0xFBFF;  // every MIDI channel free but the drums
  for (int c = 0; c < 2; c++) {
    opl.wsenable[c] = 0;
    opl.tmask[c] = 0;
    opl.tflag[c] = 0;
    opl.percmode[c] = 0;
  }
  memset(opl.timer, 0, sizeof(opl.timer));
  memset(opl.timerinit, 0, sizeof(opl.timerinit));
  memset(opl.oper, 0, sizeof(opl.oper));
  for (int c = 0; c < 18; c++) {
    kv_sb16_fm_channel &ch = opl.chan[c];
    ch.nop = 2;
    // Operators lie in groups of six, and a channel's two are three apart. Channel 4 gets 4 + 3 *
    // 1 = 7 and then 10.
    ch.opnum[0] = c + 3 * (c / 3);
    ch.opnum[1] = ch.opnum[0] + 3;
    ch.opnum[2] = ch.opnum[3] = 0;
    ch.freq = 0;
    ch.afreq = 0;
    ch.midichan = 0xFF;
    ch.needprogch = 0;
    ch.midinote = 0;
    ch.midion = 0;
    ch.midibend = 0;
    memset(ch.outputlevel, 0, sizeof(ch.outputlevel));
    ch.midivol = 0;
  }
  static const int pairs[6] = {0, 1, 2, 9, 10, 11};
  // This needs the operator numbers from the loop above. Channel 0 borrows operators 6 and 9 from
  // channel 3, while nop stays at 2.
  for (int c : pairs) {
    opl.chan[c].opnum[2] = opl.chan[c + 3].opnum[0];
    opl.chan[c].opnum[3] = opl.chan[c + 3].opnum[1];
  }
}

void kv_sb16_c::opl_keyonoff(int channel, bool onoff) {
  if (channel < 0 || channel >= 18 || opl.mode == fminit) return;
  kv_sb16_fm_channel &ch = opl.chan[channel];
  if ((ch.midion != 0) == onoff) return;
  ch.midion = onoff ? 1 : 0;
  // A channel claims the lowest free MIDI channel at its first key change and keeps it until
  // opl_entermode rebuilds the table.
  if (ch.midichan == 0xFF) {
    for (int i = 0; i < 16; i++)
      if (opl.midichannels & (1u << i)) {
        ch.midichan = (uint8_t)i;
        opl.midichannels &= (uint16_t)~(1u << i);
        ch.needprogch = 1;
        break;
      }
    if (ch.midichan == 0xFF) return;
  }
  uint8_t data[2] = {ch.midinote, (uint8_t)(onoff ? ch.midivol : 0x00)};
  writemidicommand((onoff ? 0x90 : 0x80) | ch.midichan, 2, data);
}
