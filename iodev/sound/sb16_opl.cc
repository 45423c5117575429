// The sound card's OPL FM chips: the registers it needs, the chips' timers
// with their status flags (which guests use to detect the chips), and key-on
// and key-off of the 18 FM channels sent as MIDI notes whose numbers come
// from the channels' frequencies. No FM sound is synthesised.
#include <cstring>

#include "iodev/sound/sb16.h"

// Turns guest register writes into timer state and MIDI notes. opl_data takes the register index
// held for a chip and hands operator registers to opl_operator and channel registers to
// opl_channel; the latter gets the note from opl_setfreq and passes key changes to opl_keyonoff,
// which sends them with writemidicommand. The functions share the opl state, and opl_entermode
// sets it up, so a mode other than fminit must be entered before notes can sound. Timer ticks come
// in separately through opl_timer and work on the masks and counters that register writes have
// set.
void kv_sb16_c::opl_entermode(kv_sb16_fm_mode newmode) {
  if (opl.mode == newmode) return;
  // Going from single to opl3 keeps notes, registers and timers as they are. Other changes, such
  // as opl3 back to single, go on to the full reset below.
  if (opl.mode == single && newmode == opl3) {
    writelog(midilog(4), "OPL3 mode enabled");
    opl.mode = newmode;
    return;
  }
  writelog(midilog(4), "Switching to OPL mode %d from %d", newmode, opl.mode);
  // Key-offs must go out before the mode and the channels are reset: once the mode is fminit
  // opl_keyonoff returns at once, and once midichan is 0xFF the channel that holds the note is
  // forgotten.
  for (int i = 0; i < 18; i++) opl_keyonoff(i, false);
  opl.mode = newmode;
  // opl_settimermask activates the timer only while timer_running is 0, so the field has to be
  // cleared along with the deactivation.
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
    // Operators lie in rows of six, the first three of a row belonging to three channels and the
    // next three being their partners. Channel 4 gives 4 + 3 * 1 = 7, and so operators 7 and 10.
    // opl_operator numbers them the same way.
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
  // This runs after the loop above because it copies operator numbers from channel c + 3: channel
  // 0 gets 6 and 9 from channel 3. The numbers are filled in although nop is still 2 here.
  for (int c : pairs) {
    opl.chan[c].opnum[2] = opl.chan[c + 3].opnum[0];
    opl.chan[c].opnum[3] = opl.chan[c + 3].opnum[1];
  }
}

void kv_sb16_c::opl_keyonoff(int channel, bool onoff) {
  if (channel < 0 || channel >= 18 || opl.mode == fminit) return;
  kv_sb16_fm_channel &ch = opl.chan[channel];
  // A guest may rewrite the key bit with each frequency change; without a change of state no
  // second note event is sent.
  if ((ch.midion != 0) == onoff) return;
  ch.midion = onoff ? 1 : 0;
  // A MIDI channel is claimed at the first key change and then kept, so later notes reuse it. A
  // set bit in midichannels means free. There are 18 FM channels for 15 free MIDI channels, so the
  // search can fail, and then nothing is sent.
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

// Gets the object back from the untyped pointer, so the timer must be registered with a kv_sb16_c
// pointer as its argument.
void kv_sb16_c::opl_timer(void *this_ptr) { static_cast<kv_sb16_c *>(this_ptr)->opl_timerevent(); }

void kv_sb16_c::opl_data(uint32_t value, int chipid) {
  const int index = opl.index[chipid] & 0xFF;
  const uint8_t v = (uint8_t)value;
  writelog(midilog(4), "Write to OPL(%d) register %02x: %02x", chipid, index, v);
  switch (index) {
    case 0x01:
      opl.wsenable[chipid] = (v >> 5) & 1;
      if (v & 0x1F) writelog(midilog(3), "Warning: Test Register set to %02x", v);
      return;
    case 0x02:
      opl.timer[chipid * 2] = opl.timerinit[chipid * 2] = v;
      return;
    case 0x03:
      // The chip's second timer is kept on a ten-bit scale, four counts for each step of the
      // register: 0xFF is stored as 1020. opl_timerevent masks it with 0x3FF accordingly.
      opl.timer[chipid * 2 + 1] = opl.timerinit[chipid * 2 + 1] = (uint16_t)(v * 4);
      return;
    case 0x04:
      // The second chip's register 4 selects four-operator pairs, except in dual mode, where that
      // chip has timers of its own.
      if (chipid == 1 && opl.mode != dual)
        opl_set4opmode(v & 0x3F);
      else
        opl_settimermask(v, chipid);
      return;
    case 0x05:
      if (chipid == 1) opl_entermode((v & 1) ? opl3 : single);
      return;
    case 0x08:
      if (v) writelog(midilog(3), "Warning: write of %02x to CSW/Note-sel ignored", v);
      return;
    // Accepted without effect; without this case the write would end in the unknown-register
    // warning.
    case 0xBD:
      return;
  }
  const int group = index & 0xE0;
  const int local = index & 0x1F;
  // The valid offsets are 0x00-0x05, 0x08-0x0D and 0x10-0x15, 18 operators a chip; the gaps
  // between them go on to the warning at the end.
  if ((group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) &&
      local <= 0x15 && (local & 7) <= 5) {
    opl_operator(group, local, v, chipid);
    return;
  }
  const int row = index & 0xF0;
  if ((row == 0xA0 || row == 0xB0 || row == 0xC0) && (index & 0x0F) <= 8) {
    int ch = (index & 0x0F) + 9 * chipid;
    if (opl.chan[ch].nop == 0) ch = -1;  // the second of a four-operator pair
    writelog(midilog(5), "Is channel %d", ch);
    if (ch >= 0) {
      opl_channel(row, ch, v);
      return;
    }
  }
  writelog(midilog(3), "Attempt to write %02x to unknown OPL(%d) register %02x", v, chipid,
           index);
}

// An operator register: s (low 3 bits) and g (bits 3-4) name operator s + 6g.
void kv_sb16_c::opl_operator(int group, int local, uint8_t v, int chipid) {
  const int s = local & 7, g = local >> 3;
  // For register 0x4B, local is 0x0B, so s is 3 and g is 1: operator 9 of the first chip, which is
  // the second operator (subop 1) of channel 3.
  const int op = s + 6 * g + 18 * chipid;
  int ch = 3 * g + s % 3 + 9 * chipid;
  int subop = s > 2 ? 1 : 0;
  // When channel ch - 3 leads a four-operator pair, this operator counts as its third or fourth,
  // and the program change is noted on the leading channel.
  if (ch >= 3 && opl.chan[ch - 3].nop == 4) {
    ch -= 3;
    subop += 2;
  }
  writelog(midilog(5), "Is Channel %d, Oper %d, Subop %d", ch, op, subop);
  int byte;
  uint8_t stored = v;
  switch (group) {
    case 0x20: byte = 0; break;
    case 0x40:
      byte = 1;
      // The low six bits are left out of the stored byte, so a change in them alone does not set
      // needprogch.
      stored = v & 0xC0;
      opl.chan[ch].midivol = 127;
      break;
    case 0x60: byte = 2; break;
    case 0x80: byte = 3; break;
    default:
      byte = 5;
      stored = v & 7;
  }
  // Bytes 0 to 3 and 5 of an operator are written here. Byte 4 is the channel's own register, kept
  // by opl_channel with the channel's first operator.
  if (opl.oper[op][byte] != stored) opl.chan[ch].needprogch = 1;
  opl.oper[op][byte] = stored;
}

void kv_sb16_c::opl_channel(int group, int ch, uint8_t v) {
  kv_sb16_fm_channel &c = opl.chan[ch];
  if (group == 0xA0) {
    if ((c.freq & 0xFF) != v) {
      c.freq = (uint16_t)((c.freq & 0xFF00) | v);
      opl_setfreq(ch);
    }
  } else if (group == 0xB0) {
    if ((v & 0x1F) != ((c.freq >> 8) & 0x1F)) {
      // freq joins both registers: bits 0-9 are the F-number and bits 10-12 the block. Writes of
      // 0x45 and 0x32 make 0x1245, F-number 581 in block 4.
      c.freq = (uint16_t)((c.freq & 0xE0FF) | ((v & 0x1F) << 8));
      opl_setfreq(ch);
    }
    // The key bit is handled after the frequency, so a note started by this write has the new
    // pitch.
    opl_keyonoff(ch, (v >> 5) & 1);
  } else {
    uint8_t &b = opl.oper[c.opnum[0]][4];
    const uint8_t old = b;
    b = v & 0x3F;
    if (old != b) c.needprogch = 1;
    if ((old ^ b) & 1) opl_setmodulation(ch);
  }
}

void kv_sb16_c::opl_setmodulation(int channel) {
  kv_sb16_fm_channel &c = opl.chan[channel];
  if (c.nop != 2 && c.nop != 4) return;
  c.ncarr = (opl.oper[c.opnum[0]][4] & 1) + 1;
  c.needprogch = 1;
}

// The MIDI note at or below the channel's frequency, in integer steps of
// one semitone down from the octave above C5.
void kv_sb16_c::opl_setfreq(int channel) {
  kv_sb16_fm_channel &c = opl.chan[channel];
  const uint32_t fnum = c.freq & 0x3FF, block = (c.freq >> 10) & 7;
  writelog(midilog(5), "F-Num is %d, block is %d", fnum, block);
  // The result is in thousandths of a hertz: 581 in block 4 gives 440750. The largest product,
  // 1023 * 3107250, still fits in 32 bits.
  const uint32_t realfreq = (fnum * 3107250u) >> (16 - block);
  c.afreq = realfreq;
  int octave = -6, key = 0;
  // From 8176 upward six doublings are enough, which gives note 0 or more. Lower values would need
  // a seventh and could make the note negative.
  if (realfreq < 8176) {
    c.midinote = 0;
  } else {
    uint32_t keyfreq = realfreq;
    int n = 0;
    // Folds the frequency into the octave above 523251, counting the octaves moved. This also
    // keeps keyfreq * 1000 below within 32 bits.
    if (keyfreq <= 523251) {
      while (keyfreq <= 523250) {
        keyfreq *= 2;
        n++;
      }
      octave = -n;
    } else {
      while (keyfreq / 2 > 523251) {
        keyfreq /= 2;
        n++;
      }
      octave = n;
    }
    // Taking off 1/17.817 lowers the pitch by a semitone. The first step is not counted, so
    // anything less than a semitone above C is key 0. 440750 doubles once to 881500, then takes
    // nine counted steps: 72 - 12 + 9 = 69.
    keyfreq -= keyfreq * 1000 / 17817;
    while (keyfreq > 523251) {
      keyfreq -= keyfreq * 1000 / 17817;
      key++;
    }
    c.midinote = (uint8_t)(72 + 12 * octave + key);
  }
  writelog(midilog(5), "New frequency %.3f is key %d in octave %d; midi note %d",
           realfreq / 1000.0, key, octave, c.midinote);
}

void kv_sb16_c::opl_set4opmode(uint8_t bits) {
  writelog(midilog(4), "Switching to 4-op mode %02x", bits);
  for (int i = 0; i < 6; i++) {
    // Bits 0-2 stand for channels 0-2 and bits 3-5 for channels 9-11, each paired with the channel
    // three above.
    const int c = i < 3 ? i : i + 6;
    opl_keyonoff(c, false);
    if ((bits >> i) & 1) {
      // The partner must be silenced before its nop becomes 0, since opl_data then drops its key
      // writes and the guest could not end the note.
      opl_keyonoff(c + 3, false);
      opl.chan[c].nop = 4;
      opl.chan[c + 3].nop = 0;
      opl.chan[c].needprogch = 1;
    } else {
      opl.chan[c].nop = 2;
      opl.chan[c + 3].nop = 2;
      opl.chan[c].needprogch = 1;
      opl.chan[c + 3].needprogch = 1;
    }
  }
}

// The one FM timer serves both chips: it runs while either has a timer started.
void kv_sb16_c::opl_settimermask(uint8_t value, int chipid) {
  // With bit 7 set the other bits are ignored, so the timers run on with their old mask.
  if (value & 0x80) {
    opl.tflag[chipid] = 0;
    writelog(midilog(5), "IRQ Reset called");
    return;
  }
  // Bits 0 and 1 start the two timers; bits 6 and 5 keep them from raising their flags.
  opl.tmask[chipid] = value & 0x63;
  writelog(midilog(5), "New timer mask for chip %d is %02x", chipid, opl.tmask[chipid]);
  const bool started = ((opl.tmask[0] | opl.tmask[1]) & 0x03) != 0;
  if (started && !opl.timer_running) {
    writelog(midilog(5), "Starting timers");
    if (opl.timer_handle != KV_NULL_TIMER_HANDLE)
      kv_pc_system.activate_timer((unsigned)opl.timer_handle, 80, 1);
    opl.timer_running = 1;
  } else if (!started && opl.timer_running) {
    writelog(midilog(5), "Stopping timers");
    if (opl.timer_handle != KV_NULL_TIMER_HANDLE)
      kv_pc_system.deactivate_timer((unsigned)opl.timer_handle);
    opl.timer_running = 0;
  }
}

void kv_sb16_c::opl_timerevent() {
  for (int i = 0; i < 4; i++) {
    const int chip = i / 2, t = i % 2;
    if (!(opl.tmask[chip] & (1 << t))) continue;
    const uint16_t before = opl.timer[i]++;
    if ((before & (t == 0 ? 0xFF : 0x3FF)) != 0) continue;
    opl.timer[i] = opl.timerinit[i];
    const int bit = t == 0 ? 0x40 : 0x20;
    // A masked timer is still reloaded and goes on counting, but leaves the flags alone. Otherwise
    // the flags become 0xC0 or 0xA0 and stay until a reset through register 4 or a mode change.
    if (opl.tmask[chip] & bit) continue;
    writelog(midilog(5), "OPL Timer Interrupt: Chip %d, Timer %d", chip, t + 1);
    opl.tflag[chip] |= 0x80 | bit;
  }
}
