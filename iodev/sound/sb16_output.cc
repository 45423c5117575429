// The sound card's outputs: MIDI events to the back-end, a Standard MIDI
// file or a raw MIDI file; wave packets to the back-end, a VOC file or a raw
// sample file. Files are opened ("wb") at their first use.
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/sound/sb16.h"

namespace {

// Sends MIDI events and wave packets where midimode and wavemode direct: 1 is the back-end, 2 a
// formatted file, 3 a raw file. writemidicommand opens its own output at the first event, while
// dsp_sendwavepacket relies on start_wave_output having run before it. A failed open sets the mode
// to 0, after which data is dropped without further attempts. The finish functions complete and
// flush a file but leave it open. Output names come from the card's parameters, an unset one
// reading as an empty string.
const char *sb16_string(const char *name) {
  kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param("sound.sb16") : nullptr;
  kv_param_string_c *p = base ? SIM->get_param_string(name, base) : nullptr;
  return p && p->getptr() ? p->getptr() : "";
}

// The Standard MIDI file as far as the first event: header chunk, track
// chunk with a length patched at the finish, tempo and time signature.
const uint8_t midi_header[37] = {
    0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01,
    0x80, 0x4D, 0x54, 0x72, 0x6B, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x51, 0x03,
    0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};

const uint8_t voc_header[26] = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ',  'V',  'o',  'i',  'c',
                                'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x14, 0x01, 0x1F, 0x11};

}  // namespace

// ------------------------------------------------------------------ MIDI

void kv_sb16_c::writevlq(uint32_t value) {
  // Seven bits go in each byte, low group first in out and then written in reverse, with the top
  // bit set on all but the last. 200 is written as 0x81 0x48. Four bytes hold 28 bits, hence the
  // mask. The caller must make sure that midifile is open.
  uint8_t out[4];
  int n = 0;
  value &= 0x0FFFFFFF;
  // The body runs at least once, so that 0 is written as one zero byte.
  do {
    out[n++] = (uint8_t)(value & 0x7F);
    value >>= 7;
  } while (value && n < 4);
  while (n-- > 0) fputc(out[n] | (n ? 0x80 : 0x00), midifile);
}

void kv_sb16_c::writedeltatime(uint32_t deltatime) {
  if (midifile) writevlq(deltatime);
}

void kv_sb16_c::initmidifile() {
  if (midifile) fwrite(midi_header, 1, sizeof(midi_header), midifile);
}

void kv_sb16_c::finishmidifile() {
  if (!midifile) return;
  static const uint8_t end_of_track[4] = {0x00, 0xFF, 0x2F, 0x00};
  fwrite(end_of_track, 1, sizeof(end_of_track), midifile);
  long size = ftell(midifile);
  if (size < 22) {
    panic("finishmidifile with track length too short");
    return;
  }
  // The track length leaves out the 14-byte header chunk and the 8 bytes that begin the track
  // chunk; its field is the last four of these, at offset 18. With no events the file has 37 + 4 =
  // 41 bytes and the length is 19.
  uint32_t track = (uint32_t)(size - 22);
  uint8_t len[4] = {(uint8_t)(track >> 24), (uint8_t)(track >> 16), (uint8_t)(track >> 8),
                    (uint8_t)track};
  fseek(midifile, 18, SEEK_SET);
  fwrite(len, 1, sizeof(len), midifile);
  fseek(midifile, 0, SEEK_END);
  fflush(midifile);
}

bool kv_sb16_c::openmidifile() {
  if (midifile) return true;
  midifile = open_output("midifile", midilog(2), "Midimode", &midimode);
  // Mode 3 gets no header, and after a failed open there is no file to write one to.
  if (midifile && midimode == 2) initmidifile();
  return midifile != nullptr;
}

// Opens an output file named by a parameter ("wb"), or turns its mode off.
FILE *kv_sb16_c::open_output(const char *param, int level, const char *which, int32_t *mode) {
  // An empty name counts as a failed open without a call to fopen. Setting the mode to 0 keeps
  // later events from trying again.
  const char *name = sb16_string(param);
  FILE *f = name[0] ? fopen(name, "wb") : nullptr;
  if (!f) {
    writelog(level, "Error opening file %s. %s disabled.", name, which);
    *mode = 0;
  }
  return f;
}

void kv_sb16_c::writemidicommand(int command, int length, const uint8_t *data) {
  uint32_t deltatime = 0;
  // All ones means that no event has been sent yet, so the first has a delta of 0. The time is
  // noted before the mode is looked at, so it advances even when the event is dropped.
  if (mpu401.last_delta_time != 0xFFFFFFFFu)
    deltatime = mpu401.current_timer - mpu401.last_delta_time;
  mpu401.last_delta_time = mpu401.current_timer;
  if (length < 0) length = 0;

  if (midimode == 1) {
    if (!soundmod) return;
    if (!mpu401.outputinit) {
      writelog(4, "Initializing Midi output.");
      // In this mode the file parameter names the back-end's MIDI device. outputinit is set only
      // on success, so the device is opened once.
      if (soundmod->openmidioutput(sb16_string("midifile")) != 0) {
        writelog(midilog(2), "Error: Couldn't open midi output. Midi disabled.");
        midimode = 0;
        return;
      }
      mpu401.outputinit = 1;
    }
    soundmod->sendmidicommand((int)deltatime, command, length, data);
    return;
  }
  if (midimode != 2 && midimode != 3) return;
  if (!openmidifile()) return;
  if (midimode == 2) writevlq(deltatime);
  fputc(command, midifile);
  // A Standard MIDI File gives these two events an explicit length; for channel messages the
  // status byte implies it.
  if (command == 0xF0 || command == 0xF7) writevlq((uint32_t)length);
  if (length > 0) fwrite(data, 1, (size_t)length, midifile);
}

// ------------------------------------------------------------------ wave

bool kv_sb16_c::openwavefile() {
  if (wavefile) return true;
  wavefile = open_output("wavefile", wavelog(2), "Wavemode", &wavemode);
  if (wavefile && wavemode == 2) fwrite(voc_header, 1, sizeof(voc_header), wavefile);
  return wavefile != nullptr;
}

void kv_sb16_c::writevocblock(int block, uint32_t headerlen, const uint8_t *header,
                              uint32_t datalen, const uint8_t *data) {
  if (!wavefile) return;
  writelog(wavelog(5), "Voc block %d; Headerlen %d; Datalen %d", block, (int)headerlen,
           (int)datalen);
  // The 24-bit length counts header and data but not the four bytes of start. A 12-byte header
  // with 2048 data bytes gives 2060, stored as 0C 08 00.
  uint32_t len = headerlen + datalen;
  uint8_t start[4] = {(uint8_t)block, (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)(len >> 16)};
  fwrite(start, 1, sizeof(start), wavefile);
  if (headerlen) fwrite(header, 1, headerlen, wavefile);
  if (datalen) fwrite(data, 1, datalen, wavefile);
}

void kv_sb16_c::finishvocfile() {
  if (!wavefile) return;
  // A VOC file ends with a block type of zero, which has no length field. wavemode is not checked
  // here, so that is left to the caller.
  fputc(0x00, wavefile);
  fflush(wavefile);
}

void kv_sb16_c::dsp_sendwavepacket() {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  int n = d.chunkindex;
  if (n > 0 && d.chunk) {
    switch (wavemode) {
      case 1:
        if (soundmod) soundmod->sendwavepacket(n, d.chunk);
        break;
      case 2: {
        // 16-bit samples have code 4. For others bits 1-3 of the format decide: format 8 gives 4
        // and so code 1, and values not listed give 0.
        uint16_t code = 4;
        if (d.bits != 16) {
          switch ((d.format >> 1) & 7) {
            case 4: code = 1; break;
            case 3: code = 2; break;
            case 2: code = 3; break;
            default: code = 0;
          }
        }
        uint32_t rate = d.samplerate;
        // The fields are little-endian whatever the host: a rate of 22050 begins 22 56 00 00.
        // Sample size, channel count, the code and four zero bytes follow.
        uint8_t header[12] = {(uint8_t)rate,        (uint8_t)(rate >> 8), (uint8_t)(rate >> 16),
                              (uint8_t)(rate >> 24), (uint8_t)d.bits,      (uint8_t)(d.stereo ? 2 : 1),
                              (uint8_t)code,         (uint8_t)(code >> 8), 0,
                              0,                     0,                    0};
        writevocblock(9, sizeof(header), header, (uint32_t)n, d.chunk);
        break;
      }
      case 3:
        if (wavefile) fwrite(d.chunk, 1, (size_t)n, wavefile);
        break;
      default:
        break;
    }
  }
  // The chunk is emptied even if no output took it, so that the next packet starts at its
  // beginning.
  d.chunkindex = 0;
}

void kv_sb16_c::start_wave_output() {
  kv_sb16_dsp_dma_struct &d = dsp.dma;
  if (wavemode == 1) {
    if (!soundmod) return;
    // The open is done once, but success need not mean that the device works: the Linux back-end
    // just stores the name there and opens the device in startwaveplayback.
    if (!dsp.outputinit) {
      if (soundmod->openwaveoutput(sb16_string("wavefile")) != 0) {
        writelog(wavelog(2), "Error: Could not open wave output device.");
        wavemode = 0;
        return;
      }
      dsp.outputinit = 1;
    }
    // Every start, so that a transfer of other parameters reconfigures the
    // device; the back-end ignores an unchanged set.
    if (soundmod->startwaveplayback(d.samplerate, d.bits, d.stereo ? 1 : 0, d.format) != 0) {
      writelog(wavelog(2), "Error: Could not start wave playback.");
      wavemode = 0;
    }
  } else if (wavemode == 2 || wavemode == 3) {
    openwavefile();
  }
}
