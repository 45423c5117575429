// The sound card's DSP: the reset protocol, commands with their argument
// bytes and answers, the interrupt acknowledges, and the DMA transfer
// engine that paces the DMA controller, collects played samples into wave
// packets and answers recordings with silence.
#include <cstring>

#include "iodev/sound/sb16.h"

namespace {

// Argument bytes that complete a DSP command. The 8-bit single-cycle input
// 0x24 takes its length word like the output 0x14.
int dsp_argcount(uint8_t cmd) {
  // The argument bytes are a mode byte and a length word, low byte first; dsp_command takes them
  // from the queue in that order.
  if (cmd >= 0xB0 && cmd <= 0xCF) return 3;
  switch (cmd) {
    case 0x05: case 0x0E: case 0x14: case 0x16: case 0x17: case 0x24: case 0x41: case 0x42:
    case 0x48:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x80:
      return 2;
    case 0x04: case 0x0F: case 0x10: case 0x38: case 0x40: case 0xE0: case 0xE4: case 0xF9:
      return 1;
  }
  // Unknown commands land here too: they complete at once and can't swallow the bytes that follow
  // them.
  return 0;
}

}  // namespace

// ------------------------------------------------------------- the ports

void kv_sb16_c::dsp_reset(uint32_t value) {
  writelog(wavelog(4), "DSP Reset port write value %x", value);
  // In high-speed mode a write of any value just ends that mode. The block count and the timer
  // stay as they are, and resetport isn't updated, so this write doesn't count toward the sequence
  // below.
  if (dsp.dma.highspeed) {
    dsp.dma.highspeed = 0;
    writelog(wavelog(4), "High speed mode aborted");
    return;
  }
  // The reset fires on a 0 written directly after a 1. Other values are latched: 1, 1, 0 resets
  // the DSP, 1, 2, 0 does not.
  if (!(dsp.resetport == 1 && value == 0)) {
    dsp.resetport = (uint8_t)value;
    return;
  }
  // In UART MIDI mode the same sequence only leaves that mode: the queues keep their bytes and no
  // 0xAA is answered.
  if (dsp.midiuartmode) {
    dsp.midiuartmode = 0;
    dsp.resetport = 0;
    writelog(midilog(4), "DSP UART MIDI mode aborted");
    return;
  }
  writelog(wavelog(4), "DSP resetting...");
  if (dsp.irqpending) {
    if (currentirq > 0) DEV_pic_lower_irq((unsigned)currentirq);
    writelog(wavelog(4), "DSP reset: IRQ untriggered");
  }
  if (dsp.dma.mode != 0) {
    writelog(wavelog(4), "DSP reset: DMA aborted");
    // Single-cycle mode makes dsp_dmadone send a partly filled output packet and stop the timer.
    // Left at auto-init, it would reload the count and let the timer run on.
    dsp.dma.mode = 1;
    dsp_dmadone();
  }
  dsp.irqpending = 0;
  dsp.midiuartmode = 0;
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  d.mode = 0;
  d.count = 0;
  d.highspeed = 0;
  d.fifo = 0;
  d.output = 0;
  d.stereo = 0;
  d.issigned = 0;
  d.chunkindex = 0;
  dsp.dataout.flush();
  dsp.dataout.clearcommand();
  dsp.datain.flush();
  dsp.datain.clearcommand();
  dsp.resetport = 0;
  dsp.speaker = 0;
  dsp.prostereo = 0;
  // Queued after the flush, so the reset answer is the first byte the guest reads.
  dsp.dataout.put(0xAA);
}

void kv_sb16_c::dsp_datawrite(uint32_t value) {
  uint8_t v = (uint8_t)value;
  writelog(wavelog(4), "DSP Data port write, value %x", value);
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  // Tested before the command logic: in high-speed mode a written byte is a sample for the packet,
  // even if its value equals a command.
  if (d.highspeed) {
    if (d.chunk && d.chunkindex < KV_SB16_CHUNK) d.chunk[d.chunkindex++] = v;
    if (d.chunkindex >= KV_SB16_CHUNK) dsp_sendwavepacket();
    return;
  }
  if (dsp.midiuartmode) {
    mpu_datawrite(v);
    return;
  }
  if (dsp.datain.hascommand()) {
    if (!dsp.datain.put(v))
      writelog(wavelog(3), "DSP command buffer overflow for command %02x",
               dsp.datain.currentcommand());
    if (dsp.datain.commanddone()) dsp_command();
    return;
  }
  // With no arguments needed, commanddone holds at once and the command runs within this write;
  // otherwise later writes supply the arguments.
  dsp.datain.newcommand(v, dsp_argcount(v));
  if (dsp.datain.commanddone()) dsp_command();
}

// Runs once the arguments are queued. The older 8-bit transfer commands are mapped to the generic
// ones: 0xC0 single-cycle output, 0xC4 auto-init output, 0xC8 and 0xCC the same for input. The
// last argument of dsp_dma holds the ADPCM type in bits 0-2, the reference byte flag in bit 3 and
// high speed in bit 4, so 0x17 passes 10: type 2 with a reference byte.
void kv_sb16_c::dsp_command() {
  kv_sb16_buffer &in = dsp.datain;
  kv_sb16_buffer &out = dsp.dataout;
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  const uint8_t cmd = in.currentcommand();
  writelog(wavelog(4), "DSP command %x with %d arg bytes", cmd, in.bytes());
  uint8_t a = 0, b = 0;
  uint16_t w = 0;
  switch (cmd) {
    case 0x04: case 0x05: case 0x10: case 0x30: case 0x31:
      break;
    case 0x0E:
      in.get(&a);
      in.get(&b);
      csp_reg[a] = b;
      break;
    case 0x0F:
      in.get(&a);
      out.put(csp_reg[a]);
      break;
    case 0x14: in.getw(&w); dsp_dma(0xC0, 0, w, 0); break;
    case 0x16: in.getw(&w); dsp_dma(0xC0, 0, w, 2); break;
    case 0x17: in.getw(&w); dsp_dma(0xC0, 0, w, 10); break;
    // Carries no length of its own: it uses the one set by 0x48 or left by the previous transfer.
    case 0x1C: dsp_dma(0xC4, 0, d.blocklength, 0); break;
    case 0x1F: dsp_dma(0xC4, 0, d.blocklength, 10); break;
    case 0x20: out.put(0x80); break;
    case 0x24: in.getw(&w); dsp_dma(0xC8, 0, w, 0); break;
    case 0x2C: dsp_dma(0xCC, 0, d.blocklength, 0); break;
    case 0x34: case 0x35: case 0x36: case 0x37:
      dsp.midiuartmode = 1;
      break;
    case 0x38:
      in.get(&a);
      mpu_datawrite(a);
      break;
    case 0x40:
      in.get(&a);
      d.timeconstant = (uint16_t)(a << 8);
      // For an argument of 0xA5 (165): 65536 - 42240 = 23296, and 256000000 / 23296 gives 10989
      // Hz.
      d.samplerate = (uint16_t)(256000000u / (65536u - ((uint32_t)a << 8)));
      break;
    case 0x41: case 0x42:
      // The rate comes high byte first, unlike the length words. For 22050 Hz the time constant
      // becomes 65536 - 11609 = 53927, or 0xD2A7.
      in.getw1(&w);
      d.samplerate = w;
      // A rate of 0 has no time constant: the previous one stays.
      if (w != 0) d.timeconstant = (uint16_t)(65536u - 256000000u / w);
      break;
    case 0x48: in.getw(&w); d.blocklength = w; break;
    case 0x74: in.getw(&w); dsp_dma(0xC0, 0, w, 4); break;
    case 0x75: in.getw(&w); dsp_dma(0xC0, 0, w, 12); break;
    case 0x76: in.getw(&w); dsp_dma(0xC0, 0, w, 3); break;
    case 0x77: in.getw(&w); dsp_dma(0xC0, 0, w, 11); break;
    case 0x7D: dsp_dma(0xC4, 0, d.blocklength, 12); break;
    case 0x7F: dsp_dma(0xC4, 0, d.blocklength, 11); break;
    case 0x80:
      in.getw(&w);
      // The silence command acts only on a VOC file, as block type 3: the length word, low byte
      // first, then the high byte of the time constant.
      if (wavemode == 2 && openwavefile()) {
        uint8_t header[3] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(d.timeconstant >> 8)};
        writevocblock(3, sizeof(header), header, 0, nullptr);
      }
      break;
    case 0x90: dsp_dma(0xC4, 0, d.blocklength, 16); break;
    case 0x91: dsp_dma(0xC0, 0, d.blocklength, 16); break;
    case 0x98: dsp_dma(0xCC, 0, d.blocklength, 16); break;
    case 0x99: dsp_dma(0xC8, 0, d.blocklength, 16); break;
    case 0xA0: dsp.prostereo = 1; break;
    case 0xA8: dsp.prostereo = 2; break;
    case 0xD0: case 0xD5:
      // Pausing stops just the timer. Mode, count and packet position survive, so 0xD4 or 0xD6
      // continues the block where it stopped.
      if (d.mode != 0) dsp_disabledma();
      break;
    case 0xD1: dsp.speaker = 1; break;
    case 0xD3: dsp.speaker = 0; break;
    case 0xD4: case 0xD6:
      if (d.mode != 0) dsp_enabledma();
      break;
    case 0xD8: out.put(dsp.speaker ? 0xFF : 0x00); break;
    case 0xD9: case 0xDA:
      if (d.mode != 0) {
        // Leaving auto-init ends the transfer here, not at the block's end: dsp_dmadone sees
        // single-cycle mode, raises the interrupt and goes idle.
        d.mode = 1;
        dsp_dmadone();
      }
      break;
    case 0xE0:
      in.get(&a);
      out.put((uint8_t)~a);
      break;
    case 0xE1:
      if (!out.put(0x04) || !out.put(0x05))
        writelog(wavelog(3), "DSP version couldn't be written - buffer overflow");
      break;
    case 0xE3:
      out.puts("COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.");
      out.put(0x00);
      break;
    case 0xE4: in.get(&dsp.testreg); break;
    case 0xE8: out.put(dsp.testreg); break;
    case 0xF2:
      out.put(0xAA);
      // Bit 0 files this under the 8-bit interrupts, which a read of the status port acknowledges.
      mixer.reg[0x82] |= 0x01;
      dsp.irqpending = 1;
      if (currentirq > 0) DEV_pic_raise_irq((unsigned)currentirq);
      break;
    case 0xF9:
      in.get(&a);
      out.put(a == 0x0F ? 0x07 : a == 0x37 ? 0x38 : a == 0x0E ? 0xFF : 0x00);
      break;
    default:
      if (cmd >= 0xB0 && cmd <= 0xCF) {
        in.get(&a);
        in.getw(&w);
        dsp_dma(cmd, a, w, 0);
        break;
      }
      writelog(wavelog(3), "unknown DSP command %x, ignored", cmd);
  }
  // Also drops arguments a case didn't read, such as those of 0x05; they would otherwise be taken
  // as the first arguments of the next command.
  in.clearcommand();
  in.flush();
}

uint32_t kv_sb16_c::dsp_dataread() {
  if (dsp.midiuartmode) return mpu_dataread();
  uint8_t v;
  // The result can be ignored because an empty queue still fills v, with the byte read last.
  dsp.dataout.get(&v);
  writelog(wavelog(4), "DSP Data port read, result = %x", v);
  return v;
}

uint32_t kv_sb16_c::dsp_bufferstatus() {
  // Bit 7 set means busy, which is reported only while the argument queue is full.
  uint32_t v = dsp.datain.full() ? 0xFF : 0x7F;
  writelog(wavelog(4), "DSP Buffer status read, result %x", v);
  return v;
}

// Lowers the line once no interrupt source of the card is left.
void kv_sb16_c::irq_acknowledged(uint8_t others) {
  // With both DMA bits set (0x03), the 8-bit acknowledge leaves 0x02: the line stays up and
  // irqpending stays set, which dsp_irq16ack needs to accept the second acknowledge. That one
  // leaves 0 and lowers the line.
  if ((mixer.reg[0x82] & others) == 0) {
    dsp.irqpending = 0;
    if (currentirq > 0) DEV_pic_lower_irq((unsigned)currentirq);
  }
}

// Reading this port has a side effect: it acknowledges the 8-bit interrupt. Bit 7 of the result is
// set when an answer waits, the opposite sense of the MPU status bit.
uint32_t kv_sb16_c::dsp_status() {
  if (dsp.irqpending) {
    mixer.reg[0x82] &= (uint8_t)~0x01;
    writelog(wavelog(4), "8-bit DMA or SBMIDI IRQ acknowledged");
    irq_acknowledged(0x07);
  }
  uint32_t v = dsp.dataout.empty() ? 0x7F : 0xFF;
  writelog(wavelog(4), "DSP output status read, result %x", v);
  return v;
}

void kv_sb16_c::dsp_irq16ack() {
  if (!dsp.irqpending) {
    writelog(wavelog(3), "16-bit DMA IRQ acknowledged but not active!");
    return;
  }
  mixer.reg[0x82] &= (uint8_t)~0x02;
  irq_acknowledged(0x05);
  writelog(wavelog(4), "16-bit DMA IRQ acknowledged");
}

// ----------------------------------------------------------- transfers

bool kv_sb16_c::dsp_on_dma16() const { return dsp.dma.bits == 16 && currentdma16 != 0; }

// Transfers in a block of `length`+1 sample frames, minus one.
void kv_sb16_c::dsp_setcount(uint16_t length) {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  // A transfer moves two bytes on the 16-bit channel and one on the 8-bit channel. 16-bit stereo
  // has 4 bytes per frame, so a length of 999 gives 1999 on the 16-bit channel and 3999 on the
  // 8-bit one.
  int units = dsp_on_dma16() ? d.bps / 2 : d.bps;
  d.count = (uint16_t)(((uint32_t)length + 1) * (uint32_t)units - 1);
}

void kv_sb16_c::dsp_dma(uint8_t command, uint8_t mode, uint16_t length, uint8_t comp) {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  writelog(wavelog(4), "DMA initialized. Cmd %02x, mode %02x, length %d, comp %d", command, mode,
           length, comp);
  // Command bits: high nibble 0xB for 16-bit samples, bit 3 input, bit 2 auto-init, bit 1 FIFO.
  // Mode bits: 5 stereo, 4 signed.
  d.bits = (command >> 4) == 0xB ? 16 : 8;
  d.bps = d.bits / 8;
  // A rate must be present before the division for the timer below.
  if (d.samplerate == 0) d.samplerate = 10752;
  d.output = (command & 0x08) ? 0 : 1;
  d.fifo = (command >> 1) & 1;
  d.mode = (command & 0x04) ? 2 : 1;
  d.stereo = (mode >> 5) & 1;
  if (d.stereo) d.bps *= 2;
  d.issigned = (mode >> 4) & 1;
  // Kept for the reload at the end of an auto-init block.
  d.blocklength = length;
  d.highspeed = (comp >> 4) & 1;
  // Output starts filling at the packet's first byte; for input, index and count both 0 make the
  // first recorded byte fetch a packet.
  d.chunkindex = 0;
  d.chunkcount = 0;
  uint32_t units = dsp_on_dma16() ? (uint32_t)d.bps / 2 : (uint32_t)d.bps;
  // Uses the same units as dsp_setcount, so pace and count agree. With dmatimer at 1000000, 8-bit
  // stereo at 22050 Hz gives 1000000 / 44100 = 22.
  d.timer = (int32_t)(dmatimer / ((uint32_t)d.samplerate * units));
  dsp_setcount(length);
  writelog(wavelog(5), "DMA is %db, %dHz, %s, %s, mode %d, %s, %s, %d bps, %d usec/DMA", d.bits,
           d.samplerate, d.stereo ? "stereo" : "mono", d.output ? "output" : "input", d.mode,
           d.issigned ? "signed" : "unsigned", d.highspeed ? "highspeed" : "normal speed",
           d.samplerate * d.bps, d.timer);
  // A comp of 10 with unsigned samples gives 0x80 | 0x04 = 0x84.
  d.format = ((comp & 0x08) << 4) | ((comp & 0x07) << 1) | (int32_t)d.issigned;
  // Follows all the field assignments, since the output is started for these parameters; requests
  // begin only after that.
  if (d.output) start_wave_output();
  dsp_enabledma();
}

// Serves both a new transfer and a resumed one, so it leaves count and packet position alone.
void kv_sb16_c::dsp_enabledma() {
  if (dsp.timer_handle != KV_NULL_TIMER_HANDLE)
    kv_pc_system.activate_timer((unsigned)dsp.timer_handle, (uint32_t)dsp.dma.timer, 1);
}

void kv_sb16_c::dsp_disabledma() {
  if (dsp.timer_handle != KV_NULL_TIMER_HANDLE)
    kv_pc_system.deactivate_timer((unsigned)dsp.timer_handle);
}

void kv_sb16_c::dsp_dmatimer(void *this_ptr) {
  kv_sb16_c *c = static_cast<kv_sb16_c *>(this_ptr);
  kv_sb16_dsp_dma_struct &d = c->dsp.dma;
  // Back-pressure: when a packet is about to go out and the back-end answers anything but 0, this
  // tick raises no request. The guest's transfer then waits and no samples are lost.
  if (c->wavemode == 1 && c->soundmod &&
      (d.chunkindex >= KV_SB16_CHUNK - 1 || d.count == 0) && c->soundmod->waveready() != 0)
    return;
  if (c->dsp_on_dma16())
    DEV_dma_set_drq((unsigned)c->currentdma16, 1);
  else
    DEV_dma_set_drq((unsigned)c->currentdma8, 1);
}

// One played byte into the packet; a full packet goes out at once.
void kv_sb16_c::dsp_playbyte(uint8_t value) {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  if (d.chunk && d.chunkindex < KV_SB16_CHUNK) d.chunk[d.chunkindex++] = value;
  if (d.chunkindex >= KV_SB16_CHUNK) dsp_sendwavepacket();
}

// The next recorded byte, from a packet of silence.
uint8_t kv_sb16_c::dsp_recordbyte() {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  // Refills when the packet is used up, or on the first byte of a recording.
  if (d.chunkindex >= d.chunkcount) dsp_getwavepacket();
  return d.chunk ? d.chunk[d.chunkindex++] : 0;
}

// Read is meant from the DMA controller's side: memory is read, so this is playback. The callback
// gets no object pointer and goes through the global device.
void kv_sb16_c::dma_read8(uint8_t *data) {
  kv_sb16_c *c = theSB16Device;
  if (!c) return;
  kv_sb16_dsp_dma_struct &d = c->dsp.dma;
  // Dropping the request first limits each timer tick to one transfer.
  DEV_dma_set_drq((unsigned)c->currentdma8, 0);
  if (d.count % 100 == 0)
    c->writelog(c->wavelog(5), "Received 8-bit DMA %2x, %d remaining ", *data, d.count);
  d.count--;
  c->dsp_playbyte(*data);
  // The count is one less than the transfers left, so the wrap from 0 to 0xFFFF marks the last
  // one. Its byte is already in the packet that dsp_dmadone may send.
  if (d.count == 0xFFFF) c->dsp_dmadone();
}

void kv_sb16_c::dma_read16(uint16_t *data) {
  kv_sb16_c *c = theSB16Device;
  if (!c) return;
  kv_sb16_dsp_dma_struct &d = c->dsp.dma;
  DEV_dma_set_drq((unsigned)c->currentdma16, 0);
  if (d.count % 100 == 0)
    c->writelog(c->wavelog(5), "Received 16-bit DMA %04x, %d remaining ", *data, d.count);
  d.count--;
  // Low byte first, so the packet's byte order doesn't depend on the host.
  c->dsp_playbyte((uint8_t)*data);
  c->dsp_playbyte((uint8_t)(*data >> 8));
  if (d.count == 0xFFFF) c->dsp_dmadone();
}

void kv_sb16_c::dma_write8(uint8_t *data) {
  kv_sb16_c *c = theSB16Device;
  if (!c) return;
  kv_sb16_dsp_dma_struct &d = c->dsp.dma;
  DEV_dma_set_drq((unsigned)c->currentdma8, 0);
  d.count--;
  *data = c->dsp_recordbyte();
  if (d.count % 100 == 0)
    c->writelog(c->wavelog(5), "Sent 8-bit DMA %2x, %d remaining ", *data, d.count);
  if (d.count == 0xFFFF) c->dsp_dmadone();
}

void kv_sb16_c::dma_write16(uint16_t *data) {
  kv_sb16_c *c = theSB16Device;
  if (!c) return;
  kv_sb16_dsp_dma_struct &d = c->dsp.dma;
  DEV_dma_set_drq((unsigned)c->currentdma16, 0);
  d.count--;
  // Two statements fix the order; within one expression the calls could run in either order and
  // swap the bytes.
  uint8_t lo = c->dsp_recordbyte();
  uint8_t hi = c->dsp_recordbyte();
  *data = (uint16_t)(lo | hi << 8);
  if (d.count % 100 == 0)
    c->writelog(c->wavelog(5), "Sent 16-bit DMA %4x, %d remaining ", *data, d.count);
  if (d.count == 0xFFFF) c->dsp_dmadone();
}

void kv_sb16_c::dsp_getwavepacket() {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  writelog(wavelog(3), "DMA reads not supported. Returning silence.");
  if (!d.chunk) return;
  // Silence is the midpoint of the format: 0x80 in both bytes for unsigned 8-bit, 0x00 for signed,
  // and 0x00 then 0x80 for unsigned 16-bit, which reads as 0x8000.
  const uint8_t even = (d.bits == 8 && !d.issigned) ? 0x80 : 0x00;
  const uint8_t odd = d.issigned ? 0x00 : 0x80;
  for (int i = 0; i < KV_SB16_CHUNK; i += 2) {
    d.chunk[i] = even;
    d.chunk[i + 1] = odd;
  }
  d.chunkindex = 0;
  d.chunkcount = KV_SB16_CHUNK;
}

void kv_sb16_c::dsp_dmadone() {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  writelog(wavelog(4), "DMA transfer done, triggering IRQ");
  // Only a single-cycle output sends its partial packet. Auto-init keeps filling it, so one packet
  // can span two blocks.
  if (d.output && d.mode != 2) {
    dsp_sendwavepacket();
    if (wavemode == 1) {
      if (soundmod) soundmod->stopwaveplayback();
    } else if ((wavemode == 2 || wavemode == 3) && wavefile) {
      fflush(wavefile);
    }
  }
  // Chosen by sample size, not by channel: 16-bit samples on the 8-bit channel still need the
  // 16-bit acknowledge.
  mixer.reg[0x82] |= d.bits == 8 ? 0x01 : 0x02;
  if (currentirq > 0) DEV_pic_raise_irq((unsigned)currentirq);
  dsp.irqpending = 1;
  if (d.mode == 2) {
    // The timer isn't touched here, so the next block follows without a gap.
    dsp_setcount(d.blocklength);
    writelog(wavelog(4), "auto-DMA reinitializing to length %d", d.count);
  } else {
    d.mode = 0;
    dsp_disabledma();
  }
}
