// The virtual network's DHCP server (always 192.168.10.2, boot file
// "pxelinux.0") and its TFTP server on the root folder.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iodev/network/eth_vnet.h"
#include "pc_system.h"

namespace {

const uint8_t kOffered[4] = {192, 168, 10, 2};
const uint8_t kSubnetMask[4] = {255, 255, 255, 0};
const uint8_t kNetBroadcast[4] = {192, 168, 10, 255};
const uint8_t kAllOnes[4] = {255, 255, 255, 255};
const uint8_t kCookie[4] = {99, 130, 83, 99};
// In seconds, eight hours: the lease granted when the client names none, and the longest one
// granted.
const unsigned kDefaultLease = 28800;

void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// The zero-terminated string at pos, never past end; pos moves past its zero.
std::string token(const uint8_t *data, unsigned end, unsigned *pos) {
  // With no zero before end, the rest is the string and pos becomes end, so loops that call this
  // until pos reaches the end do finish.
  unsigned p = *pos;
  while (p < end && data[p]) p++;
  std::string s((const char *)data + *pos, p - *pos);
  *pos = p < end ? p + 1 : end;
  return s;
}

// Whether a name stays beneath the root by its text: relative, and no ".."
// component that climbs above the root ("sub/../ok.txt" stays). Opening
// then resolves it beneath the root again, links included.
bool name_stays_beneath(const char *name) {
  if (name[0] == '/') return false;
  // Depth below the root after each component. "a/../../x" goes 1, 0, -1 and is refused at the
  // second "..".
  long depth = 0;
  for (const char *p = name; *p;) {
    const char *e = strchr(p, '/');
    size_t n = e ? (size_t)(e - p) : strlen(p);
    // Empty components and "." leave the depth alone, so "a//./b" counts 2.
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (--depth < 0) return false;
    } else if (n != 0 && !(n == 1 && p[0] == '.')) {
      depth++;
    }
    if (!e) break;
    p = e + 1;
  }
  return true;
}

// A transfer whose client has sent nothing for this long is dead: a new
// request replaces it.
const uint64_t kTftpTimeoutUsec = 3000000;

// The full block number whose low 16 bits are wire, nearest to near: block
// numbers roll over from 65535 to 0 in long transfers.
uint32_t unwrap_block(unsigned wire, uint32_t near) {
  // Starts with the upper bits of near, then moves one round up or down if that lies closer. Near
  // 65535 with wire 0 gives 65536; near 65536 with wire 65535 gives 65535.
  int64_t c = (int64_t)(near & ~0xFFFFu) | (wire & 0xFFFFu);
  // The second test keeps the result from going below zero in the first round: near 0 with wire
  // 65535 stays 65535.
  if (c > (int64_t)near + 32768 && c >= 65536)
    c -= 65536;
  else if (c + 32768 < (int64_t)near)
    c += 65536;
  return (uint32_t)c;
}

}  // namespace

// ------------------------------------------------------------------- DHCP

void kv_vnet_pktmover_c::udpipv4_dhcp_handler(void *this_ptr, const uint8_t *ipheader,
                                              unsigned ipheader_len, unsigned sourceport,
                                              unsigned targetport, const uint8_t *data,
                                              unsigned data_len) {
  // The handler table stores plain function pointers; this regains the object from the first
  // argument.
  static_cast<kv_vnet_pktmover_c *>(this_ptr)->udpipv4_dhcp_handler_ns(
      ipheader, ipheader_len, sourceport, targetport, data, data_len);
}

// Answers a DISCOVER with an offer and a REQUEST with an acknowledgement or a refusal. The options
// are read in one pass first, then the reply is built from the client's parameter list followed by
// the defaults for that reply type.
void kv_vnet_pktmover_c::udpipv4_dhcp_handler_ns(const uint8_t *, unsigned, unsigned sourceport,
                                                 unsigned targetport, const uint8_t *data,
                                                 unsigned data_len) {
  // The fixed BOOTP part is 236 bytes and the cookie 4; options start at 240.
  if (data_len < 240) return;
  // A request, for Ethernet, with 6-byte hardware addresses.
  if (data[0] != 1 || data[1] != 1 || data[2] != 6) return;
  // The client's hardware address must be that of this card.
  if (memcmp(data + 28, guest_macaddr, 6) != 0) return;
  if (memcmp(data + 236, kCookie, 4) != 0) return;

  unsigned msgtype = 0;
  bool found50 = false, found51 = false, found54 = false;
  uint32_t lease = 0;
  char hostname[256];
  unsigned hostname_len = 0;
  uint8_t reqlist[256];
  unsigned reqlist_len = 0;
  unsigned p = 240;
  bool ended = false;
  while (p < data_len) {
    const unsigned code = data[p++];
    // Code 0 is padding and has no length byte.
    if (code == 0) continue;
    if (code == 255) {
      ended = true;
      break;
    }
    // The length byte and the data it announces must both lie inside the packet. Leaving the loop
    // here keeps ended false, so the request is dropped below.
    if (p >= data_len || p + 1 + data[p] > data_len) break;
    const unsigned len = data[p++];
    const uint8_t *opt = data + p;
    switch (code) {
      case 12:
        if (len > 0) {
          // One length byte allows at most 255, which fits. The name is not zero-terminated;
          // hostname_len goes with it.
          memcpy(hostname, opt, len);
          hostname_len = len;
        }
        break;
      case 50:
        if (len == 4 && memcmp(opt, kOffered, 4) == 0) {
          // From here on replies are addressed to the offered address instead of broadcast.
          memcpy(guest_ipv4addr, kOffered, 4);
          found50 = true;
        }
        break;
      case 51:
        if (len == 4) {
          lease = (uint32_t)opt[0] << 24 | (uint32_t)opt[1] << 16 | (uint32_t)opt[2] << 8 | opt[3];
          found51 = true;
        }
        break;
      case 53:
        if (len == 1) msgtype = opt[0];
        break;
      case 54:
        if (len == 4) {
          if (memcmp(opt, host_ipv4addr, 4) != 0) {
            netdev->info("dhcp: request to another server");
            // The client has chosen another server, so this one keeps silent.
            return;
          }
          found54 = true;
        }
        break;
      case 55:
        if (len > 0) {
          memcpy(reqlist, opt, len);
          reqlist_len = len;
        }
        break;
      default: netdev->error("extcode %d not supported yet", code); break;
    }
    p += len;
  }
  // The end marker is required; without it the options may be incomplete.
  if (!ended) {
    netdev->error("dhcp: invalid request");
    return;
  }

  unsigned replytype;
  // Room for the largest case, an offer with 51, 54 and 12. The size of codes below counts on
  // these three.
  uint8_t defaults[3];
  unsigned ndefaults = 0;
  if (msgtype == 1) {
    netdev->info("dhcp server: DHCPDISCOVER");
    replytype = 2;
    // A client that starts afresh has no address yet, so the offer must go out as a broadcast.
    memcpy(guest_ipv4addr, kAllOnes, 4);
    defaults[ndefaults++] = 51;
    defaults[ndefaults++] = 54;
    if (hostname_len) defaults[ndefaults++] = 12;
  } else if (msgtype == 3) {
    netdev->info("dhcp server: DHCPREQUEST");
    replytype = 5;
    // Option 54 in every ACK: clients ignore an ACK without it.
    if (found54) {
      // Option 54 naming this server means that the client accepts its offer.
      defaults[ndefaults++] = 51;
      defaults[ndefaults++] = 54;
    } else if (found50 || memcmp(data + 12, kOffered, 4) == 0) {
      // Without option 54 the client is confirming an address it already holds, given in option 50
      // or in the client address field at 12.
      defaults[ndefaults++] = 51;
      defaults[ndefaults++] = 54;
    } else {
      // The client wants some other address, so it gets a refusal, type 6, and has to start again.
      replytype = 6;
      if (found51) defaults[ndefaults++] = 51;
      defaults[ndefaults++] = 54;
    }
  } else {
    netdev->error("dhcp server: unsupported message type %u", msgtype);
    return;
  }

  uint8_t reply[576];
  memset(reply, 0, sizeof(reply));
  reply[0] = 2;
  reply[1] = 1;
  reply[2] = 6;
  // The transaction id, by which the client matches the reply to its request.
  memcpy(reply + 4, data + 4, 4);
  // The address assigned to the client; the server's own address follows at 20.
  memcpy(reply + 16, kOffered, 4);
  memcpy(reply + 20, host_ipv4addr, 4);
  memcpy(reply + 28, data + 28, 6);
  memcpy(reply + 44, "vnet", 4);
  memcpy(reply + 108, "pxelinux.0", 10);
  memcpy(reply + 236, kCookie, 4);
  // The message type is the first option. It takes three bytes, so the next free one is 243.
  reply[240] = 53;
  reply[241] = 1;
  reply[242] = (uint8_t)replytype;
  unsigned q = 243;

  uint8_t codes[256 + 3];
  unsigned ncodes = 0;
  // What the client asked for comes first. reqlist holds at most 255 codes, so with three defaults
  // the array cannot overflow.
  for (unsigned i = 0; i < reqlist_len; i++) codes[ncodes++] = reqlist[i];
  for (unsigned i = 0; i < ndefaults; i++) codes[ncodes++] = defaults[i];
  for (unsigned i = 0; i < ncodes; i++) {
    const unsigned code = codes[i];
    // Still null after the switch means nothing to send, either for an unknown code or for a host
    // name the client never gave; the code is logged and skipped.
    const uint8_t *value = nullptr;
    uint8_t num[4];
    unsigned vlen = 4;
    switch (code) {
      case 0: continue;
      case 1:
        netdev->info("provide BOOTPOPT_SUBNETMASK");
        value = kSubnetMask;
        break;
      case 3:
        netdev->info("provide BOOTPOPT_ROUTER_OPTION");
        value = host_ipv4addr;
        break;
      case 12:
        if (hostname_len) {
          netdev->info("provide BOOTPOPT_HOST_NAME");
          value = (const uint8_t *)hostname;
          vlen = hostname_len;
        }
        break;
      case 28:
        netdev->info("provide BOOTPOPT_BROADCAST_ADDRESS");
        value = kNetBroadcast;
        break;
      case 51:
        netdev->info("provide BOOTPOPT_IP_ADDRESS_LEASE_TIME");
        // The shorter of the wish and the default: 3600 stays 3600, while 86400 becomes 28800.
        put32(num, found51 && lease < kDefaultLease ? lease : kDefaultLease);
        value = num;
        break;
      case 54:
        netdev->info("provide BOOTPOPT_SERVER_IDENTIFIER");
        value = host_ipv4addr;
        break;
      case 58:
        netdev->info("provide BOOTPOPT_RENEWAL_TIME");
        put32(num, 600);
        value = num;
        break;
      case 59:
        netdev->info("provide BOOTPOPT_REBINDING_TIME");
        put32(num, 1800);
        value = num;
        break;
      default: break;
    }
    if (!value) {
      netdev->error("dhcp server: requested parameter %u not supported yet", code);
      continue;
    }
    // An option needs its data plus a code and a length byte. If it does not fit, no reply is sent
    // at all.
    if (q + vlen + 2 > sizeof(reply)) {
      netdev->error("option buffer is insufficient");
      return;
    }
    reply[q++] = (uint8_t)code;
    reply[q++] = (uint8_t)vlen;
    memcpy(reply + q, value, vlen);
    q += vlen;
  }
  if (q + 1 > sizeof(reply)) {
    netdev->error("option buffer is insufficient");
    return;
  }
  reply[q++] = 255;
  // At least 548 bytes go out; the buffer was cleared, so the bytes after the end marker are zero.
  // The request's source port becomes the target.
  host_to_guest_udpipv4_packet(sourceport, targetport, reply, q < 548 ? 548 : q);
}

// ------------------------------------------------------------------- TFTP

void kv_vnet_pktmover_c::udpipv4_tftp_handler(void *this_ptr, const uint8_t *ipheader,
                                              unsigned ipheader_len, unsigned sourceport,
                                              unsigned targetport, const uint8_t *data,
                                              unsigned data_len) {
  static_cast<kv_vnet_pktmover_c *>(this_ptr)->udpipv4_tftp_handler_ns(
      ipheader, ipheader_len, sourceport, targetport, data, data_len);
}

bool kv_vnet_pktmover_c::tftp_path_too_long(const char *name) const {
  // Root, slash and name may have 512 characters together, and the name at most 511, so that it
  // fits tftp_filename with its zero.
  return strlen(name) >= KV_VNET_PATH_MAX ||
         strlen(tftp_rootdir) + 1 + strlen(name) > KV_VNET_PATH_MAX;
}

int kv_vnet_pktmover_c::tftp_open(const char *name, int flags, unsigned mode) {
  // The check by text comes first and applies whichever way of opening is used below.
  if (!tftp_rootdir[0] || !name[0] || !name_stays_beneath(name)) {
    errno = EACCES;
    return -1;
  }
  int root = open(tftp_rootdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return -1;
  struct open_how how;
  memset(&how, 0, sizeof(how));
  how.flags = (uint64_t)(flags | O_CLOEXEC);
  // openat2 rejects a mode when no file is to be created, so it must be 0 then.
  how.mode = (flags & O_CREAT) ? mode : 0;
  // The kernel itself refuses a path that leaves the root folder on the way, through ".." or a
  // symbolic link.
  how.resolve = RESOLVE_BENEATH;
  int fd = (int)syscall(SYS_openat2, root, name, &how, sizeof(how));
  if (fd < 0 && errno == ENOSYS) {
    // Without openat2: the folder the name resolves into must be the root
    // or below it, and the last component no symbolic link.
    char rootpath[PATH_MAX], dirpath[PATH_MAX];
    std::string dir = std::string(tftp_rootdir) + "/" + name;
    // Leaves the folder part: "sub/a.txt" under the root gives the root's "sub". The file itself
    // may not exist yet, so realpath is asked about the folder.
    dir.erase(dir.rfind('/'));
    if (!realpath(tftp_rootdir, rootpath) || !realpath(dir.c_str(), dirpath)) {
      close(root);
      return -1;
    }
    size_t n = strlen(rootpath);
    // The prefix must end at a component: with root "/srv/tftp", "/srv/tftp2" matches 9 characters
    // but goes on with '2' and is refused. The root "/" is exempt, as it already ends in a slash.
    if (strncmp(rootpath, dirpath, n) != 0 || (dirpath[n] != 0 && dirpath[n] != '/' &&
                                                 strcmp(rootpath, "/") != 0)) {
      close(root);
      errno = EACCES;
      return -1;
    }
    fd = openat(root, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  // Callers look at errno, for instance for EEXIST, and close could change it.
  int saved = errno;
  close(root);
  errno = saved;
  return fd;
}

// Runs one transfer at a time, known by the client's port in tftp_tid, 0 meaning none. Requests
// set it, data and ACK packets must come from it, and a short last block or an error clears it.
// The file is opened anew for each block, so no descriptor stays open between packets.
void kv_vnet_pktmover_c::udpipv4_tftp_handler_ns(const uint8_t *, unsigned, unsigned sourceport,
                                                 unsigned targetport, const uint8_t *data,
                                                 unsigned data_len) {
  // Scratch space for the reply; the send functions have copied it into the waiting frame by the
  // time they return.
  static uint8_t buffer[KV_VNET_PACKET_MAX];
  // Two bytes of opcode and two of block number are the least a packet needs.
  if (data_len < 4) {
    netdev->info("tftp: request of %u bytes dropped", data_len);
    return;
  }
  const unsigned opcode = kv_net_get16(data);
  if (opcode == 0 || opcode > 5) {
    netdev->error("TFTP unknown opt %d", opcode);
    return;
  }
  if (opcode == 5) {
    // The client gave up: its transfer is over.
    if (tftp_tid != 0 && sourceport == tftp_tid) tftp_tid = 0;
    return;
  }
  // Without a root there is nothing to serve.
  if (!tftp_rootdir[0]) {
    tftp_send_error(buffer, sourceport, targetport, 2, "Access violation");
    return;
  }
  switch (opcode) {
    case 1:
    case 2: {
      if (tftp_tid != 0) {
        // Measured from the client's last accepted packet, in emulated time, so a paused guest
        // does not lose its transfer.
        if (kv_pc_system.time_usec() - tftp_last_usec <= kTftpTimeoutUsec) {
          tftp_send_error(buffer, sourceport, targetport, 4, "Illegal request");
          return;
        }
        netdev->info("tftp: transfer of port %u timed out: replaced", tftp_tid);
        tftp_tid = 0;
      }
      // The name never takes the packet's last two bytes.
      unsigned pos = 2;
      std::string name = token(data, data_len - 2, &pos);
      bool octet = false, tsize = false;
      if (opcode == 1) {
        // Mode and options are read as one run of strings. "octet", "tsize", "0" sets both flags,
        // the "0" being taken as the value of tsize.
        while (pos < data_len) {
          std::string t = token(data, data_len, &pos);
          if (t == "octet") {
            octet = true;
          } else if (t == "tsize") {
            token(data, data_len, &pos);
            tsize = true;
          } else if (t == "blksize") {
            // The value is read past and dropped: blocks stay at 512 bytes, which is also what the
            // option reply states.
            token(data, data_len, &pos);
          } else {
            netdev->info("tftp req: unknown option %s", t.c_str());
            // Parsing ends here, but what was recognised before still counts.
            break;
          }
        }
      } else {
        // For a write the mode must follow the name directly; options after it are not read.
        octet = pos < data_len && token(data, data_len, &pos) == "octet";
      }
      if (!octet) {
        tftp_send_error(buffer, sourceport, targetport, 4, "Unsupported transfer mode");
        return;
      }
      if (tftp_path_too_long(name.c_str())) {
        tftp_send_error(buffer, sourceport, targetport, 1, "Path name too long");
        return;
      }
      snprintf(tftp_filename, sizeof(tftp_filename), "%s", name.c_str());
      if (opcode == 1) {
        netdev->info("tftp req: %s", tftp_filename);
        if (tsize && tftp_filename[0]) {
          int fd = tftp_open(tftp_filename, O_RDONLY, 0);
          struct stat st;
          if (fd >= 0 && fstat(fd, &st) == 0) {
            netdev->info("tftp filesize: %lu", (unsigned long)st.st_size);
            // An empty or unreadable file gets no option reply and falls through to
            // tftp_send_data, which sends the empty block or the error.
            if (st.st_size != 0) {
              close(fd);
              // The client's ACK of block 0 starts this transfer.
              tftp_tid = (uint16_t)sourceport;
              tftp_write = false;
              // The ACK of block 0 is unwrapped near this value and so leads to block 1.
              tftp_block = 0;
              tftp_last_usec = kv_pc_system.time_usec();
              tftp_send_optack(buffer, sourceport, targetport, (size_t)st.st_size, 512);
              return;
            }
          }
          if (fd >= 0) close(fd);
        }
        // Set before sending, because tftp_send_data clears it again when the first block is also
        // the last or an error occurs.
        tftp_tid = (uint16_t)sourceport;
        tftp_write = false;
        tftp_last_usec = kv_pc_system.time_usec();
        tftp_send_data(buffer, sourceport, targetport, 1);
        return;
      }
      int fd = tftp_open(tftp_filename, O_RDONLY, 0);
      if (fd >= 0) {
        close(fd);
        tftp_send_error(buffer, sourceport, targetport, 6, "File exists");
        return;
      }
      // Exclusive: an existing file, readable or not, is never truncated.
      fd = tftp_open(tftp_filename, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) {
        if (errno == EEXIST)
          tftp_send_error(buffer, sourceport, targetport, 6, "File exists");
        else
          tftp_send_error(buffer, sourceport, targetport, 2, "Access violation");
        return;
      }
      // The file now exists, empty; each data block opens it again.
      close(fd);
      tftp_tid = (uint16_t)sourceport;
      tftp_write = true;
      tftp_block = 0;
      tftp_last_usec = kv_pc_system.time_usec();
      // Acknowledging block 0 invites the client to send block 1.
      tftp_send_ack(buffer, sourceport, targetport, 0);
      return;
    }
    case 3: {
      // Data counts only from the client of a running write transfer.
      if (sourceport != tftp_tid || tftp_tid == 0 || !tftp_write) {
        tftp_send_error(buffer, sourceport, targetport, 4, "Illegal request");
        return;
      }
      tftp_last_usec = kv_pc_system.time_usec();
      const unsigned wire = kv_net_get16(data + 2), n = data_len - 4;
      // Looks near the block expected next: after block 65535, wire number 0 is taken as 65536.
      const uint32_t block = unwrap_block(wire, tftp_block + 1);
      if (n > 512) {
        tftp_send_error(buffer, sourceport, targetport, 4, "Illegal request");
        return;
      }
      int fd = tftp_open(tftp_filename, O_WRONLY, 0);
      if (fd < 0) {
        tftp_send_error(buffer, sourceport, targetport, 2, "Access violation");
        return;
      }
      // Block 3 goes to offset 1024. Block 0 has no place in the file and is ruled out before 1 is
      // subtracted. A repeated block overwrites the same bytes.
      if (block == 0 || lseek(fd, (off_t)(block - 1) * 512, SEEK_SET) < 0) {
        close(fd);
        tftp_send_error(buffer, sourceport, targetport, 3, "Block not seekable");
        return;
      }
      // An empty last block, sent when the size is a multiple of 512, is acknowledged without a
      // write.
      ssize_t w = n ? write(fd, data + 4, n) : 0;
      close(fd);
      if (w != (ssize_t)n) {
        tftp_send_error(buffer, sourceport, targetport, 2, "Access violation");
        return;
      }
      // A late repeat must not move the count back.
      if (block > tftp_block) tftp_block = block;
      tftp_send_ack(buffer, sourceport, targetport, wire);
      // Less than 512 bytes marks the last block and ends the transfer.
      if (n != 512) tftp_tid = 0;
      return;
    }
    case 4: {
      // Only the active read transfer's client moves it on.
      if (tftp_tid == 0 || tftp_write || sourceport != tftp_tid) {
        netdev->info("tftp: ACK from port %u outside a read transfer dropped", sourceport);
        return;
      }
      tftp_last_usec = kv_pc_system.time_usec();
      // An ACK of block k asks for k + 1. A repeated ACK makes the same block go out again, since
      // its place is computed from the number alone.
      tftp_send_data(buffer, sourceport, targetport,
                     unwrap_block(kv_net_get16(data + 2), tftp_block) + 1);
      return;
    }
  }
}

void kv_vnet_pktmover_c::tftp_send_error(uint8_t *buffer, unsigned sourceport,
                                         unsigned targetport, unsigned code, const char *msg) {
  kv_net_put16(buffer, 5);
  kv_net_put16(buffer + 2, code);
  size_t n = strlen(msg);
  // Leaves room in the buffer, and in the frame, for the headers and the closing zero.
  if (n > KV_VNET_PACKET_MAX - 64) n = KV_VNET_PACKET_MAX - 64;
  memcpy(buffer + 4, msg, n);
  buffer[4 + n] = 0;
  host_to_guest_udpipv4_packet(sourceport, targetport, buffer, (unsigned)n + 5);
  // An error ends the transfer, and the next request finds no client in place.
  tftp_tid = 0;
}

void kv_vnet_pktmover_c::tftp_send_data(uint8_t *buffer, unsigned sourceport,
                                        unsigned targetport, uint32_t block_nr) {
  if (!tftp_filename[0]) {
    tftp_send_error(buffer, sourceport, targetport, 1, "File not found");
    return;
  }
  if (tftp_path_too_long(tftp_filename)) {
    tftp_send_error(buffer, sourceport, targetport, 1, "Path name too long");
    return;
  }
  // tftp_open would refuse such a name too, but the client would then see "File not found" instead
  // of an access violation.
  if (!name_stays_beneath(tftp_filename)) {
    tftp_send_error(buffer, sourceport, targetport, 2, "Access violation");
    return;
  }
  int fd = tftp_open(tftp_filename, O_RDONLY, 0);
  if (fd < 0) {
    char msg[KV_VNET_PATH_MAX + 32];
    snprintf(msg, sizeof(msg), "File not found: %s", tftp_filename);
    tftp_send_error(buffer, sourceport, targetport, 1, msg);
    return;
  }
  // Block 1 starts at offset 0. Seeking past the end succeeds, and the read then returns nothing.
  if (block_nr == 0 || lseek(fd, (off_t)(block_nr - 1) * 512, SEEK_SET) < 0) {
    close(fd);
    tftp_send_error(buffer, sourceport, targetport, 3, "Block not seekable");
    return;
  }
  ssize_t rd = read(fd, buffer + 4, 512);
  close(fd);
  if (rd < 0) rd = 0;
  kv_net_put16(buffer, 3);
  kv_net_put16(buffer + 2, block_nr & 0xFFFF);
  // Keeps the full number, which the next ACK is unwrapped against.
  tftp_block = block_nr;
  host_to_guest_udpipv4_packet(sourceport, targetport, buffer, (unsigned)rd + 4);
  // A short block is the last one. A file of 1024 bytes takes blocks 1 and 2 and an empty block 3.
  // The client's final ACK then finds no transfer and is just logged.
  if (rd < 512) tftp_tid = 0;
}

// block_nr is the number as the client sent it, so no unwrapping matters here.
void kv_vnet_pktmover_c::tftp_send_ack(uint8_t *buffer, unsigned sourceport,
                                       unsigned targetport, unsigned block_nr) {
  kv_net_put16(buffer, 4);
  kv_net_put16(buffer + 2, block_nr);
  host_to_guest_udpipv4_packet(sourceport, targetport, buffer, 4);
}

void kv_vnet_pktmover_c::tftp_send_optack(uint8_t *buffer, unsigned sourceport,
                                          unsigned targetport, size_t tsize_option,
                                          unsigned blksize_option) {
  // Opcode 6 confirms options, each as a name and a decimal value.
  kv_net_put16(buffer, 6);
  unsigned n = 2;
  if (tsize_option > 0) {
    // The + 1 keeps each closing zero in the packet. Size 1000 and block size 512 give 2 + 6 + 5 +
    // 8 + 4 = 25 bytes.
    n += (unsigned)sprintf((char *)buffer + n, "tsize") + 1;
    n += (unsigned)sprintf((char *)buffer + n, "%lu", (unsigned long)tsize_option) + 1;
  }
  if (blksize_option > 0) {
    n += (unsigned)sprintf((char *)buffer + n, "blksize") + 1;
    n += (unsigned)sprintf((char *)buffer + n, "%u", blksize_option) + 1;
  }
  host_to_guest_udpipv4_packet(sourceport, targetport, buffer, n);
}
