// The sound card's MPU-401: the command port with its acknowledges, UART
// mode, the assembly of MIDI events from the byte stream, bank and program
// tracking with the instrument remap table, and the interrupt acknowledge.
#include "iodev/sound/sb16.h"

namespace {

// Data bytes that complete an event, by bits 4-6 of its status byte; a
// system-exclusive message ends with 0xF7 instead.
const int event_length[8] = {2, 2, 2, 2, 1, 1, 2, 255};

// Bytes and pending command go together; a command left behind would claim the next bytes as its
// own.
void clear_queue(kv_sb16_buffer &q) {
  q.flush();
  q.clearcommand();
}

}  // namespace

// Entered from a command write and again from mpu_datawrite once the argument is there. For 0xE7
// the first call records the command and returns; after one data byte the second call finds it
// complete and falls through to the switch.
void kv_sb16_c::mpu_command(uint32_t value) {
  const uint8_t v = (uint8_t)value;
  const int needed = (v >= 0xE0 && v <= 0xEF) ? 1 : 0;
  kv_sb16_buffer &cmd = mpu401.cmd;
  if (cmd.hascommand() && cmd.currentcommand() == v) {
    if (!cmd.commanddone()) {
      cmd.flush();  // an incomplete argument: the command waits again
      return;
    }
  } else {
    // A different command replaces the pending one along with its partial argument.
    clear_queue(cmd);
    cmd.newcommand(v, needed);
    if (!cmd.commanddone()) return;
  }
  switch (v) {
    case 0x3F:
      writelog(midilog(5), "MPU cmd: UART mode on");
      mpu401.uartmode = 1;
      // The acknowledge is a read of the data port, which clears this flag and bit 2 of the
      // mixer's interrupt register.
      mpu401.irqpending = 1;
      mpu401.singlecommand = 0;
      if (currentirq > 0) {
        mixer.reg[0x82] |= 0x04;
        DEV_pic_raise_irq((unsigned)currentirq);
      }
      break;
    case 0xD0: case 0xDF:
      // Lets one MIDI event through without UART mode; processmidicommand clears the flag after
      // that event.
      mpu401.singlecommand = 1;
      writelog(midilog(4), "MPU: prefix %02x received", v);
      break;
    case 0xFF:
      writelog(midilog(4), "MPU cmd: Master reset of device");
      // A forced UART mode survives the reset.
      mpu401.uartmode = mpu401.forceuartmode;
      mpu401.singlecommand = 0;
      clear_queue(mpu401.datain);
      clear_queue(mpu401.dataout);
      clear_queue(mpu401.midicmd);
      for (int i = 0; i < 16; i++) {
        mpu401.bankmsb[i] = 0;
        mpu401.banklsb[i] = 0;
        mpu401.program[i] = 0;
      }
      break;
    default:
      writelog(midilog(3), "MPU cmd: unknown command %02x ignored", v);
  }
  // Comes after the switch because a master reset empties this queue and would take its own
  // acknowledge with it. Unknown commands are acknowledged too.
  if (!mpu401.dataout.put(0xFE)) writelog(midilog(3), "MPU_ACK error - output buffer full");
  // Until the command is cleared, mpu_datawrite would treat MIDI bytes as its arguments.
  clear_queue(cmd);
}

// Also the entry for MIDI bytes sent through the DSP. A pending command's argument has priority
// over MIDI data, and outside UART mode a byte without a prefix is run as a command.
void kv_sb16_c::mpu_datawrite(uint32_t value) {
  const uint8_t v = (uint8_t)value;
  writelog(midilog(4), "write to MPU data port, value %02x", v);
  kv_sb16_buffer &cmd = mpu401.cmd;
  if (cmd.hascommand()) {
    if (!cmd.put(v)) writelog(midilog(3), "MPU Command arguments too long - buffer full");
    if (cmd.commanddone()) mpu_command(cmd.currentcommand());
  } else if (mpu401.uartmode || mpu401.singlecommand) {
    mpu_mididata(v);
  } else {
    writelog(midilog(4), "MPU Data %02x received but no UART mode. Assuming it's a command.", v);
    mpu_command(v);
  }
}

void kv_sb16_c::mpu_mididata(uint32_t value) {
  const uint8_t v = (uint8_t)value;
  kv_sb16_buffer &ev = mpu401.midicmd;
  if (v < 0x80) {
    // The queue is cleared after each event, so a data byte needs a status byte of its own before
    // it; otherwise it is dropped.
    if (!ev.hascommand()) {
      writelog(midilog(3), "Midi data %02x received, but no command pending?", v);
      return;
    }
    if (!ev.put(v)) writelog(midilog(3), "Midi buffer overflow!");
  } else if (v == 0xF7 && ev.hascommand() && ev.currentcommand() == 0xF0) {
    // Sets the needed count to what is already queued, so the closing 0xF7 completes the message:
    // with 5 bytes queued, 5 are needed and 0xF7 makes 6. It holds even when the queue is full and
    // 0xF7 is refused.
    ev.newcommand(0xF0, ev.bytes());
    if (!ev.put(v)) writelog(midilog(3), "Midi buffer overflow!");
  } else {
    if (ev.hascommand()) {
      writelog(midilog(3), "Midi command %02x incomplete, has %d of %d bytes.", ev.currentcommand(),
               ev.bytes(), ev.commandbytes());
      // A new status byte cuts the pending event short; the part received so far is still passed
      // on.
      processmidicommand(false);
      clear_queue(ev);
    }
    // 0x93 gives index 1 and two data bytes, 0xC5 index 4 and one. No entry is 0, so an event
    // can't be complete yet and the return skips that test.
    ev.newcommand(v, event_length[(v >> 4) & 7]);
    return;
  }
  if (ev.commanddone()) {
    writelog(midilog(5), "Midi command %02x complete, has %d bytes.", ev.currentcommand(),
             ev.bytes());
    processmidicommand(false);
    clear_queue(ev);
  }
}

void kv_sb16_c::processmidicommand(bool) {
  kv_sb16_buffer &ev = mpu401.midicmd;
  const uint8_t status = ev.currentcommand();
  const int channel = status & 0x0F;
  uint8_t data[256];
  int n = 0;
  while (n < 255 && ev.get(&data[n])) n++;
  bool remap = false;
  // Tracks bank and program per channel from the event itself. The length tests keep an event cut
  // short from storing bytes that never came.
  if ((status >> 4) == 0xC && n >= 1) {
    mpu401.program[channel] = data[0];
    writelog(midilog(1), "* ProgramChange channel %d to %d", channel, data[0]);
    remap = true;
  } else if ((status >> 4) == 0xB && n >= 2) {
    if (data[0] == 0x00) {
      mpu401.bankmsb[channel] = data[1];
      writelog(midilog(1), "* BankSelectMSB (%x %x %x) channel %d to %d", status, data[0],
               data[1], channel, data[1]);
      remap = true;
    } else if (data[0] == 0x20) {
      mpu401.banklsb[channel] = data[1];
      writelog(midilog(1), "* BankSelectLSB channel %d to %d", channel, data[1]);
      remap = true;
    }
  }
  // The guest's own event goes out before any remapping, so the replacement bank and program come
  // later and take effect over it.
  writemidicommand(status, n, data);
  mpu401.singlecommand = 0;
  if (remap) midiremapprogram(channel);
}

void kv_sb16_c::midiremapprogram(int channel) {
  // Taken once, so entries match what the guest selected and not an earlier entry's result: with 5
  // to 10 and 10 to 20 in the table, program 5 ends as 10. If several entries match, each is
  // applied in table order and the last one wins.
  const int bankmsb = mpu401.bankmsb[channel];
  const int banklsb = mpu401.banklsb[channel];
  const int program = mpu401.program[channel];
  const int n = emuldata.remaps > KV_SB16_REMAPS ? KV_SB16_REMAPS : emuldata.remaps;
  for (int i = 0; i < n; i++) {
    const kv_sb16_ins_map &m = emuldata.remaplist[i];
    if ((m.oldbankmsb != 255 && m.oldbankmsb != bankmsb) ||
        (m.oldbanklsb != 255 && m.oldbanklsb != banklsb) ||
        (m.oldprogch != 255 && m.oldprogch != program))
      continue;
    writelog(5, "Remapping instrument for channel %d", channel);
    uint8_t data[2];
    if (m.newbankmsb != 255 && m.newbankmsb != bankmsb) {
      data[0] = 0x00;
      data[1] = m.newbankmsb;
      // Sent straight to the output, not through processmidicommand, so a replacement can't
      // trigger another remap.
      writemidicommand(0xB0 | channel, 2, data);
      mpu401.bankmsb[channel] = m.newbankmsb;
    }
    if (m.newbanklsb != 255 && m.newbanklsb != banklsb) {
      data[0] = 0x20;
      data[1] = m.newbanklsb;
      writemidicommand(0xB0 | channel, 2, data);
      mpu401.banklsb[channel] = m.newbanklsb;
    }
    // The program goes after both bank bytes, since MIDI devices apply a bank select at the next
    // program change.
    if (m.newprogch != 255 && m.newprogch != program) {
      data[0] = m.newprogch;
      writemidicommand(0xC0 | channel, 1, data);
      mpu401.program[channel] = m.newprogch;
    }
  }
}

uint32_t kv_sb16_c::mpu_dataread() {
  // Reading the data port acknowledges the interrupt. The line drops only if neither DMA bit is
  // still set, because the DSP shares it.
  if (mpu401.irqpending) {
    mpu401.irqpending = 0;
    mixer.reg[0x82] &= (uint8_t)~0x04;
    if ((mixer.reg[0x82] & 0x03) == 0 && currentirq > 0) DEV_pic_lower_irq((unsigned)currentirq);
    writelog(midilog(4), "MPU IRQ acknowledged");
  }
  uint8_t v;
  if (!mpu401.dataout.get(&v)) {
    writelog(midilog(3), "MPU data port not ready - no data in buffer");
    // Overrides the repeated last byte of an empty queue, so an old answer isn't read twice.
    v = 0xFF;
  }
  writelog(midilog(4), "MPU data port, result %02x", v);
  return v;
}

// Bit 6 for any answer of the back-end but 0, as its ready check defines.
uint32_t kv_sb16_c::mpu_status() {
  uint32_t v = 0;
  if (mpu401.datain.full() || (midimode == 1 && soundmod && soundmod->midiready() != 0))
    v |= 0x40;
  // Both bits are set for not ready: bit 7 means there is nothing to read, so a waiting 0xFE shows
  // as bit 7 clear.
  if (mpu401.dataout.empty()) v |= 0x80;
  writelog(midilog(4), "MPU status port, result %02x", v);
  return v;
}
