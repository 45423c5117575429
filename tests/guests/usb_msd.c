/* A bulk-only mass-storage driver by polling the UHCI controller: a disk
   on root port 1, and a CD-ROM behind a hub on root port 2 that the test
   plugs into the hub's port 1 while the guest runs (after the guest writes
   to port 0x510). For each device it prints, on port 0xE9, the descriptors,
   the INQUIRY names, READ CAPACITY, and SHA-256 digests of block ranges it
   reads:
     "disk read LBA COUNT DIGEST" before and after it writes blocks
     WLBA..WLBA+WCOUNT-1 with a pattern ("disk wrote WLBA WCOUNT"), and
     "cd toc BYTES" and "cd read LBA COUNT DIGEST" for the CD-ROM.
   Ends with "done", or "fail STEP". */
#include "uhci_driver.h"

#define CHUNK 4096 /* bytes per READ or WRITE command */

#define DISK_READ_LBA 0
#define DISK_READ_COUNT 64
#define DISK_WRITE_LBA 100
#define DISK_WRITE_COUNT 16
#define CD_READ_LBA 16
#define CD_READ_COUNT 24

/* Bulk transfers have descriptors and a buffer of their own. */
static struct uhci_td btds[CHUNK / 64];
static unsigned char blk[CHUNK] __attribute__((aligned(16)));
static unsigned char wrapper[32] __attribute__((aligned(16)));
static unsigned int tag = 0x1000;

/* ------------------------------------------------------------ SHA-256 */

static const unsigned int sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

struct sha256 {
  unsigned int h[8];
  unsigned char block[64];
  unsigned int used;
  unsigned int bytes;
};

#define ROR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

static void sha_block(struct sha256 *s)
{
  unsigned int w[64];
  for (int i = 0; i < 16; i++)
    w[i] = ((unsigned int)s->block[4 * i] << 24) | ((unsigned int)s->block[4 * i + 1] << 16) |
           ((unsigned int)s->block[4 * i + 2] << 8) | s->block[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    unsigned int s0 = ROR(w[i - 15], 7) ^ ROR(w[i - 15], 18) ^ (w[i - 15] >> 3);
    unsigned int s1 = ROR(w[i - 2], 17) ^ ROR(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  unsigned int a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
  unsigned int e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
  for (int i = 0; i < 64; i++) {
    unsigned int t1 = h + (ROR(e, 6) ^ ROR(e, 11) ^ ROR(e, 25)) + ((e & f) ^ (~e & g)) + sha_k[i] + w[i];
    unsigned int t2 = (ROR(a, 2) ^ ROR(a, 13) ^ ROR(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  s->h[0] += a;
  s->h[1] += b;
  s->h[2] += c;
  s->h[3] += d;
  s->h[4] += e;
  s->h[5] += f;
  s->h[6] += g;
  s->h[7] += h;
}

static void sha_init(struct sha256 *s)
{
  static const unsigned int h0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; i++) s->h[i] = h0[i];
  s->used = 0;
  s->bytes = 0;
}

static void sha_add(struct sha256 *s, const unsigned char *p, unsigned n)
{
  for (unsigned i = 0; i < n; i++) {
    s->block[s->used++] = p[i];
    if (s->used == 64) {
      sha_block(s);
      s->used = 0;
    }
  }
  s->bytes += n;
}

static void sha_print(struct sha256 *s)
{
  unsigned long long bits = (unsigned long long)s->bytes * 8;
  unsigned char pad = 0x80;
  sha_add(s, &pad, 1);
  pad = 0;
  while (s->used != 56) sha_add(s, &pad, 1);
  for (int i = 7; i >= 0; i--) {
    unsigned char b = (unsigned char)(bits >> (8 * i));
    sha_add(s, &b, 1);
  }
  for (int i = 0; i < 8; i++) kv_put_hex(s->h[i], 8);
}

/* ------------------------------------------------------------ transfers */

/* A bulk transfer of len bytes in 64-byte packets; the bytes moved, or -1
   on a stall. */
static int bulk(unsigned addr, unsigned pid, unsigned ep, unsigned char *data, unsigned len)
{
  unsigned n = 0;
  for (unsigned off = 0; off < len; off += 64, n++) {
    unsigned piece = len - off < 64 ? len - off : 64;
    btds[n].link = (unsigned int)&btds[n + 1] | UHCI_VF;
    btds[n].ctrl = UHCI_TD_ACTIVE | UHCI_TD_ERR3;
    btds[n].token = uhci_token(pid, addr, ep, piece, n & 1);
    btds[n].buffer = (unsigned int)(data + off);
  }
  btds[n - 1].link = UHCI_T;
  if (uhci_run_chain(IO, &qh, &btds[0], &btds[n - 1], 100) < 0) return -1;
  unsigned moved = 0;
  for (unsigned i = 0; i < n; i++) moved += uhci_td_actual(&btds[i]);
  return (int)moved;
}

/* One SCSI command through the wrappers: data_len bytes in (to blk) or out
   (from blk). Returns the status byte, or fails. */
static int scsi(unsigned addr, const unsigned char *cdb, unsigned cdb_len, unsigned data_len, int in)
{
  for (unsigned i = 0; i < 31; i++) wrapper[i] = 0;
  wrapper[0] = 'U';
  wrapper[1] = 'S';
  wrapper[2] = 'B';
  wrapper[3] = 'C';
  tag++;
  for (int i = 0; i < 4; i++) wrapper[4 + i] = (unsigned char)(tag >> (8 * i));
  for (int i = 0; i < 4; i++) wrapper[8 + i] = (unsigned char)(data_len >> (8 * i));
  wrapper[12] = in ? 0x80 : 0x00;
  wrapper[14] = (unsigned char)cdb_len;
  for (unsigned i = 0; i < cdb_len; i++) wrapper[15 + i] = cdb[i];
  if (bulk(addr, UHCI_PID_OUT, 2, wrapper, 31) != 31) fail("command wrapper");
  if (data_len && bulk(addr, in ? UHCI_PID_IN : UHCI_PID_OUT, in ? 1 : 2, blk, data_len) != (int)data_len)
    fail("data phase");
  if (bulk(addr, UHCI_PID_IN, 1, wrapper, 13) != 13) fail("status wrapper");
  if (wrapper[0] != 'U' || wrapper[3] != 'S') fail("status signature");
  unsigned got = wrapper[4] | (wrapper[5] << 8) | (wrapper[6] << 16) | ((unsigned)wrapper[7] << 24);
  if (got != tag) fail("status tag");
  return wrapper[12];
}

static void rw10(unsigned char *cdb, unsigned char op, unsigned lba, unsigned count)
{
  cdb[0] = op;
  cdb[1] = 0;
  cdb[2] = (unsigned char)(lba >> 24);
  cdb[3] = (unsigned char)(lba >> 16);
  cdb[4] = (unsigned char)(lba >> 8);
  cdb[5] = (unsigned char)lba;
  cdb[6] = 0;
  cdb[7] = (unsigned char)(count >> 8);
  cdb[8] = (unsigned char)count;
  cdb[9] = 0;
}

/* Reads count blocks from lba and prints "NAME read LBA COUNT DIGEST". */
static void read_digest(const char *name, unsigned addr, unsigned lba, unsigned count, unsigned bsize)
{
  struct sha256 s;
  unsigned char cdb[10];
  sha_init(&s);
  unsigned per = CHUNK / bsize;
  for (unsigned done = 0; done < count; done += per) {
    unsigned n = count - done < per ? count - done : per;
    rw10(cdb, 0x28, lba + done, n);
    if (scsi(addr, cdb, 10, n * bsize, 1) != 0) fail("read");
    sha_add(&s, blk, n * bsize);
  }
  kv_puts(name);
  kv_puts(" read ");
  kv_put_dec(lba);
  kv_puts(" ");
  kv_put_dec(count);
  kv_puts(" ");
  sha_print(&s);
  kv_puts("\n");
}

static void enumerate(const char *name, unsigned addr)
{
  if (control(0, 0x80, 0x06, 0x0100, 0, 8) != 8) fail("first 8 bytes");
  if (control(0, 0x00, 0x05, addr, 0, 0) < 0) fail("set address");
  int n = control(addr, 0x80, 0x06, 0x0100, 0, 18);
  if (n != 18) fail("device descriptor");
  kv_puts(name);
  print_bytes(" dev", buf, n);
  n = control(addr, 0x80, 0x06, 0x0200, 0, 32);
  if (n != 32) fail("configuration descriptor");
  kv_puts(name);
  print_bytes(" cfg", buf, n);
  if (control(addr, 0x00, 0x09, 1, 0, 0) < 0) fail("set configuration");
  if (control(addr, 0xA1, 0xFE, 0, 0, 1) != 1) fail("get max lun");
  kv_puts(name);
  print_bytes(" maxlun", buf, 1);
}

/* INQUIRY's vendor and product, then READ CAPACITY. */
static void identify(const char *name, unsigned addr)
{
  static const unsigned char tur[6] = {0x00, 0, 0, 0, 0, 0};
  static const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  static const unsigned char capacity[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (scsi(addr, tur, 6, 0, 0) != 0) fail("test unit ready");
  if (scsi(addr, inquiry, 6, 36, 1) != 0) fail("inquiry");
  kv_puts(name);
  kv_puts(" inquiry ");
  kv_put_hex(blk[0], 2);
  kv_puts(" ");
  blk[32] = 0;
  kv_puts((const char *)blk + 8);
  kv_puts("|");
  kv_puts((const char *)blk + 16);
  kv_puts("\n");
  if (scsi(addr, capacity, 10, 8, 1) != 0) fail("read capacity");
  kv_puts(name);
  print_bytes(" capacity", blk, 8);
}

static void disk(unsigned addr)
{
  enumerate("disk", addr);
  identify("disk", addr);
  read_digest("disk", addr, DISK_READ_LBA, DISK_READ_COUNT, 512);
  /* Blocks of a pattern, 8 at a time. */
  unsigned char cdb[10];
  for (unsigned done = 0; done < DISK_WRITE_COUNT; done += 8) {
    for (unsigned i = 0; i < CHUNK; i++) blk[i] = (unsigned char)(i * 7 + done * 3 + (i >> 9));
    rw10(cdb, 0x2A, DISK_WRITE_LBA + done, 8);
    if (scsi(addr, cdb, 10, CHUNK, 0) != 0) fail("write");
  }
  kv_puts("disk wrote ");
  kv_put_dec(DISK_WRITE_LBA);
  kv_puts(" ");
  kv_put_dec(DISK_WRITE_COUNT);
  kv_puts("\n");
  read_digest("disk", addr, DISK_WRITE_LBA, DISK_WRITE_COUNT, 512);
  /* A block past the end fails, and the sense says why. */
  static const unsigned char sense[6] = {0x03, 0, 0, 0, 18, 0};
  rw10(cdb, 0x28, 0x7FFFFFF0u, 1);
  if (scsi(addr, cdb, 10, 512, 1) != 1) fail("read past the end");
  if (scsi(addr, sense, 6, 18, 1) != 0) fail("request sense");
  print_bytes("disk sense", blk, 4);
}

static void cdrom(unsigned addr)
{
  enumerate("cd", addr);
  identify("cd", addr);
  static const unsigned char toc[10] = {0x43, 0, 0, 0, 0, 0, 0, 0, 64, 0};
  if (scsi(addr, toc, 10, 20, 1) != 0) fail("read toc");
  print_bytes("cd toc", blk, 20);
  read_digest("cd", addr, CD_READ_LBA, CD_READ_COUNT, 2048);
}

int main(void)
{
  driver_start();

  /* The disk on root port 1. */
  uhci_port_reset(IO, 0);
  disk(1);

  /* The hub on root port 2, then the CD-ROM behind it. */
  uhci_port_reset(IO, 1);
  if (control(0, 0x00, 0x05, 2, 0, 0) < 0) fail("hub address");
  if (control(2, 0x00, 0x09, 1, 0, 0) < 0) fail("hub configuration");
  for (unsigned p = 1; p <= 4; p++)
    if (control(2, 0x23, 0x03, 8, (unsigned short)p, 0) < 0) fail("port power");
  kv_outb(0x510, 1);
  int change = -1;
  for (unsigned tries = 0; tries < 200 && change < 0; tries++) {
    if (uhci_interrupt_in(IO, &qh, &tds[0], 2, 1, buf, 1, tries & 1) > 0) change = buf[0];
    else if (control(2, 0x02, 0x01, 0, 0x81, 0) < 0) fail("clear halt");
  }
  if (change < 0) fail("cd never appeared");
  print_bytes("hub change", (const unsigned char *)&change, 1);
  if (control(2, 0x23, 0x01, 16, 1, 0) < 0) fail("clear connection change");
  if (control(2, 0x23, 0x03, 4, 1, 0) < 0) fail("port reset");
  if (control(2, 0x23, 0x01, 20, 1, 0) < 0) fail("clear reset change");
  cdrom(3);
  kv_puts("done\n");
  return 0;
}
