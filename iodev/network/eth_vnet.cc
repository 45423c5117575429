// The virtual network's frame path: ARP, IPv4 input, ICMP echo, the layer-4
// handler table, UDP output and the delivery timer.
#include "iodev/network/eth_vnet.h"

#include <cstring>

#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

const uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The host's address, copied into each back-end by pktmover_init.
const uint8_t kHostIp[4] = {192, 168, 10, 1};
const uint8_t kNetBroadcast[4] = {192, 168, 10, 255};
// Serves twice: as the broadcast destination process_ipv4 accepts, and as the guest's address
// while that is unknown.
const uint8_t kAllOnes[4] = {255, 255, 255, 255};
const uint8_t kZeroIp[4] = {0, 0, 0, 0};


// The ones'-complement sum of big-endian words, folded (RFC 1071).
unsigned ip_sum(const uint8_t *buf, unsigned len, uint32_t sum = 0) {
  // A sum passed in lets one checksum run over separate pieces, as the UDP output does with its
  // pseudo header. Each piece before the last must have an even length, or the words would shift.
  for (unsigned i = 0; i + 1 < len; i += 2) sum += kv_net_get16(buf + i);
  // An odd last byte counts as the high half of a word ending in zero: 0xAB adds 0xAB00.
  if (len & 1) sum += (uint32_t)buf[len - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Folding may carry again, hence the loop: 0x2FFFF gives 0x10001, then 0x0002. Data that
  // includes its own correct checksum sums to 0xFFFF.
  return sum;
}

class kv_vnet_locator_c : public eth_locator_c {
 public:
  kv_vnet_locator_c() : eth_locator_c("vnet") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    // Built in two steps: the constructor leaves an empty handler table, and pktmover_init then
    // sets the addresses, registers the servers and creates the timer.
    kv_vnet_pktmover_c *p = new kv_vnet_pktmover_c(netdev, rxh);
    p->pktmover_init(netif, macaddr, rxh, netdev, script);
    return p;
  }
};

kv_vnet_locator_c vnet_locator;

}  // namespace

eth_locator_c *const kv_vnet_locator = &vnet_locator;

// Puts the object in an idle state; the MAC and IP addresses stay unset until pktmover_init.
kv_vnet_pktmover_c::kv_vnet_pktmover_c(logfunctions *netdev, eth_rx_handler_t rxh)
    : eth_pktmover_c(netdev, rxh), tftp_write(false), tftp_tid(0), tftp_block(0),
      tftp_last_usec(0), l4data_used(0),
      rx_timer_index(KV_NULL_TIMER_HANDLE), tx_time(0), pktlog_txt(nullptr), packet_len(0) {
  tftp_filename[0] = 0;
  tftp_rootdir[0] = 0;
  // A null func marks a slot as free.
  memset(l4data, 0, sizeof(l4data));
}

kv_vnet_pktmover_c::~kv_vnet_pktmover_c() {
  if (pktlog_txt) fclose(pktlog_txt);
  kv_eth_release_timer(rx_timer_index, this);
}

// The script argument is ignored: there is no host interface to set up. netif names the TFTP root
// instead.
void kv_vnet_pktmover_c::pktmover_init(const char *netif, const uint8_t *macaddr,
                                       eth_rx_handler_t rxh_, logfunctions *netdev_,
                                       const char *) {
  netdev = netdev_;
  rxh = rxh_;
  netdev->info("vnet network driver");
  if (!netif) netif = "";
  snprintf(tftp_rootdir, sizeof(tftp_rootdir), "%s", netif);
  tftp_tid = 0;
  tftp_write = false;
  memcpy(guest_macaddr, macaddr, 6);
  memcpy(host_macaddr, macaddr, 6);
  // Makes the host's address from the guest's by clearing bit 0 of the last byte and flipping bit
  // 1. Both 0x56 and 0x57 give 0x54; the flipped bit guarantees that the two addresses differ.
  host_macaddr[5] = (uint8_t)((host_macaddr[5] & 0xFE) ^ 0x02);
  memcpy(host_ipv4addr, kHostIp, 4);
  // All ones until the guest's address is learnt from an ARP request or from DHCP; replies sent
  // before that go out as IP broadcasts.
  memcpy(guest_ipv4addr, kAllOnes, 4);
  l4data_used = 0;
  register_layer4_handler(17, 67, udpipv4_dhcp_handler);
  register_layer4_handler(17, 69, udpipv4_tftp_handler);
  // Registered idle; host_to_guest starts it for each reply.
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, 1000, 0, 0, "eth_vnet");

  pktlog_txt = fopen("ne2k-pktlog.txt", "wb");
  if (!pktlog_txt) {
    netdev->panic("ne2k-pktlog.txt failed");
    return;
  }
  fprintf(pktlog_txt, "vnet packetmover readable log file\n");
  fprintf(pktlog_txt, "TFTP root = %s\n", netif);
  fprintf(pktlog_txt, "host MAC address = ");
  for (int i = 0; i < 6; i++) fprintf(pktlog_txt, "%s%02x", i ? ":" : "", host_macaddr[i]);
  fprintf(pktlog_txt, "\nguest MAC address = ");
  for (int i = 0; i < 6; i++) fprintf(pktlog_txt, "%s%02x", i ? ":" : "", guest_macaddr[i]);
  fprintf(pktlog_txt, "\n--\n");
  fflush(pktlog_txt);
}

void kv_vnet_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  // The frame is handled within this call, and an answer is built at once; only its delivery waits
  // for the timer.
  guest_to_host((const uint8_t *)buf, io_len);
}

// ------------------------------------------------------------ frame layer

void kv_vnet_pktmover_c::guest_to_host(const uint8_t *buf, unsigned io_len) {
  write_pktlog_txt(pktlog_txt, buf, io_len, false);
  // Microseconds on the wire at 10 bits each: a 60-byte frame gives (480 + 192) / 10 = 67. Set
  // before the frame is processed, because host_to_guest adds it to the delay of the reply.
  tx_time = (io_len * 8 + 192) / 10;
  // Shorter than an Ethernet header, so the address and type fields cannot be read.
  if (io_len < 14) return;
  // The guest must send under its own card address, and to the host or to broadcast; other frames
  // are dropped without a message.
  if (memcmp(buf + 6, guest_macaddr, 6) != 0) return;
  if (memcmp(buf, host_macaddr, 6) != 0 && memcmp(buf, kBroadcastMac, 6) != 0) return;
  switch (kv_net_get16(buf + 12)) {
    case 0x0800: process_ipv4(buf, io_len); break;
    case 0x0806: process_arp(buf, io_len); break;
    default: break;
  }
}

// The last step for each outgoing frame. There is one slot: a reply made before the timer fires
// takes the place of the one waiting and starts the delay again.
void kv_vnet_pktmover_c::host_to_guest(uint8_t *buf, unsigned io_len) {
  if (io_len < 14) {
    netdev->panic("host_to_guest: io_len < 14!");
    return;
  }
  if (io_len > sizeof(packet_buffer)) {
    netdev->panic("generated udp data is too long");
    return;
  }
  memcpy(packet_buffer, buf, io_len);
  // Pads with zeros to 60 bytes, the shortest Ethernet frame without its check sequence, and
  // clears what an earlier reply left there.
  if (io_len < 60) {
    memset(packet_buffer + io_len, 0, 60 - io_len);
    io_len = 60;
  }
  packet_len = io_len;
  // A 60-byte reply to a 60-byte request arrives after 67 + 67 + 100 = 234 microseconds.
  kv_pc_system.activate_timer(rx_timer_index, (io_len * 8 + 192) / 10 + tx_time + 100, 0);
}

void kv_vnet_pktmover_c::rx_timer_handler(void *this_ptr) {
  static_cast<kv_vnet_pktmover_c *>(this_ptr)->rx_timer();
}

void kv_vnet_pktmover_c::rx_timer() {
  if (packet_len == 0) return;
  unsigned len = packet_len;
  // Emptied before rxh runs, so that a reply queued from within that call keeps its length.
  packet_len = 0;
  rxh(netdev, packet_buffer, len);
  write_pktlog_txt(pktlog_txt, packet_buffer, len, true);
}

// ------------------------------------------------------------------- ARP

void kv_vnet_pktmover_c::host_to_guest_arp(uint8_t *buf, unsigned io_len) {
  // Fills in the Ethernet header only; the caller leaves the first 14 bytes free and supplies the
  // ARP message behind them.
  memcpy(buf, guest_macaddr, 6);
  memcpy(buf + 6, host_macaddr, 6);
  kv_net_put16(buf + 12, 0x0806);
  host_to_guest(buf, io_len);
}

void kv_vnet_pktmover_c::process_arp(const uint8_t *buf, unsigned io_len) {
  // The opcode ends at byte 21, so at least 22 bytes are needed.
  if (io_len <= 21) return;
  const unsigned hlen = buf[18], plen = buf[19];
  // Equals 22 + 2 * hlen + 2 * plen, the header plus both address pairs: 42 bytes for Ethernet and
  // IPv4.
  if (io_len < 2 * (hlen + plen + 11)) return;
  if (kv_net_get16(buf + 14) != 1 || hlen != 6) return;
  const unsigned ptype = kv_net_get16(buf + 16);
  if (ptype != 0x0800) {
    netdev->info("arp: unknown protocol 0x%04x", ptype);
    return;
  }
  if (plen != 4) {
    netdev->info("arp: unknown address length %u", plen);
    return;
  }
  const unsigned op = kv_net_get16(buf + 20);
  switch (op) {
    case 1: {
      // Comes before the target test, so a request for some other address teaches the guest's
      // address too.
      if (memcmp(buf + 22, guest_macaddr, 6) == 0) memcpy(guest_ipv4addr, buf + 28, 4);
      if (memcmp(buf + 38, host_ipv4addr, 4) != 0) return;
      uint8_t reply[60];
      memset(reply, 0, sizeof(reply));
      // Hardware type, protocol type and both lengths are the same in the answer.
      memcpy(reply + 14, buf + 14, 6);
      kv_net_put16(reply + 20, 2);
      memcpy(reply + 22, host_macaddr, 6);
      memcpy(reply + 28, host_ipv4addr, 4);
      memcpy(reply + 32, guest_macaddr, 6);
      // The answer goes to the address the asker gave as its own.
      memcpy(reply + 38, buf + 28, 4);
      host_to_guest_arp(reply, sizeof(reply));
      break;
    }
    case 2: netdev->info("unexpected ARP REPLY"); break;
    case 3: netdev->error("RARP is not implemented"); break;
    case 4: netdev->info("unexpected RARP REPLY"); break;
    default: netdev->info("arp: unknown ARP opcode %04x", op); break;
  }
}

// ------------------------------------------------------------------ IPv4

void kv_vnet_pktmover_c::host_to_guest_ipv4(uint8_t *buf, unsigned io_len) {
  // Completes the headers of a message whose header length, total length and protocol the caller
  // has set. The checksum comes last, since it covers the addresses written here.
  memcpy(buf, guest_macaddr, 6);
  memcpy(buf + 6, host_macaddr, 6);
  kv_net_put16(buf + 12, 0x0800);
  uint8_t *ip = buf + 14;
  ip[0] = (uint8_t)((ip[0] & 0x0F) | 0x40);
  memcpy(ip + 12, host_ipv4addr, 4);
  memcpy(ip + 16, guest_ipv4addr, 4);
  // The field must be zero while the sum is taken.
  kv_net_put16(ip + 10, 0);
  kv_net_put16(ip + 10, ~ip_sum(ip, (ip[0] & 0x0F) * 4u) & 0xFFFF);
  host_to_guest(buf, io_len);
}

void kv_vnet_pktmover_c::process_ipv4(const uint8_t *buf, unsigned io_len) {
  // 14 bytes of Ethernet header and 20 of IPv4.
  if (io_len < 34) {
    netdev->info("ip packet - too small packet");
    return;
  }
  const uint8_t *ip = buf + 14;
  if (ip[0] >> 4 != 4) {
    netdev->info("ipv%u packet - not implemented", (unsigned)(ip[0] >> 4));
    return;
  }
  // With options refused, the layer-4 message always starts at byte 20 of the header.
  if ((ip[0] & 0x0F) != 5) {
    netdev->error("ip: option header is not implemented");
    return;
  }
  if (ip_sum(ip, 20) != 0xFFFF) {
    netdev->info("ip: invalid checksum");
    return;
  }
  // The layer-4 message must lie inside the frame.
  const unsigned total = kv_net_get16(ip + 2);
  if (total < 20 || total > io_len - 14) {
    netdev->info("ip: total length %u does not fit a frame of %u bytes", total, io_len);
    return;
  }
  const uint8_t *dst = ip + 16;
  if (memcmp(dst, host_ipv4addr, 4) != 0 && memcmp(dst, kZeroIp, 4) != 0 &&
      memcmp(dst, kAllOnes, 4) != 0 && memcmp(dst, kNetBroadcast, 4) != 0) {
    netdev->info("target IP address %u.%u.%u.%u is unknown", dst[0], dst[1], dst[2], dst[3]);
    return;
  }
  // Tests the more-fragments bit and the offset. The don't-fragment bit, 0x4000, lies outside the
  // mask, so such packets pass.
  if (kv_net_get16(ip + 6) & 0x3FFF) {
    netdev->info("ignore fragmented packet!");
    return;
  }
  const uint8_t *l4 = ip + 20;
  // Counted from the total length, not the frame, which leaves out Ethernet padding: a 60-byte
  // frame with total 28 has 8 bytes here and 18 of padding.
  const unsigned l4len = total - 20;
  switch (ip[9]) {
    case 1:
      if (l4len < 8) return;
      if (ip_sum(l4, l4len) != 0xFFFF) {
        netdev->info("icmp: invalid checksum");
        return;
      }
      if (l4[0] != 8)
        netdev->info("unhandled icmp packet: type=%u code=%u", l4[0], l4[1]);
      else if (l4[1] == 0)
        process_icmpipv4_echo(ip, l4, l4len);
      break;
    case 17:
      if (l4len >= 8) process_udpipv4(ip, l4, l4len);
      break;
    case 6:
      if (l4len >= 20) netdev->info("tcp packet - not implemented");
      break;
    default: netdev->info("unknown IP protocol %02x", ip[9]); break;
  }
}

void kv_vnet_pktmover_c::process_icmpipv4_echo(const uint8_t *ipheader, const uint8_t *l4pkt,
                                               unsigned l4pkt_len) {
  uint8_t reply[128];
  const unsigned len = 14 + 20 + l4pkt_len;
  // The 128-byte buffer leaves 94 bytes for the ICMP message, so a ping may carry up to 86 bytes
  // of data.
  if (len > sizeof(reply)) {
    netdev->error("icmp echo: size of an echo packet is too long");
    return;
  }
  // The request's IP header is reused, since length and protocol still hold; host_to_guest_ipv4
  // replaces the addresses and the checksum.
  memcpy(reply + 14, ipheader, 20);
  memcpy(reply + 34, l4pkt, l4pkt_len);
  uint8_t *icmp = reply + 34;
  // Type 0 is the echo reply; identifier, sequence number and data go back unchanged.
  icmp[0] = 0;
  kv_net_put16(icmp + 2, 0);
  kv_net_put16(icmp + 2, ~ip_sum(icmp, l4pkt_len) & 0xFFFF);
  host_to_guest_ipv4(reply, len);
}

// ----------------------------------------------------------- layer 4, UDP

bool kv_vnet_pktmover_c::register_layer4_handler(unsigned ipprotocol, unsigned port,
                                                 layer4_handler_t func) {
  // A released slot still matches but yields a null func, so its port counts as free.
  if (get_layer4_handler(ipprotocol, port)) {
    netdev->info("IP protocol 0x%02x port %u is already in use", ipprotocol, port);
    return false;
  }
  unsigned n;
  // Taking the first free slot keeps a live entry ahead of any released one for the same port,
  // which matters because lookups stop at the first match.
  for (n = 0; n < l4data_used; n++)
    if (!l4data[n].func) break;
  if (n == l4data_used) {
    if (l4data_used >= KV_VNET_LAYER4_MAX) {
      netdev->error("vnet: LAYER4_LISTEN_MAX is too small");
      return false;
    }
    l4data_used++;
  }
  l4data[n].ipprotocol = ipprotocol;
  l4data[n].port = port;
  l4data[n].func = func;
  return true;
}

bool kv_vnet_pktmover_c::unregister_layer4_handler(unsigned ipprotocol, unsigned port) {
  for (unsigned n = 0; n < l4data_used; n++) {
    if (l4data[n].ipprotocol == ipprotocol && l4data[n].port == port) {
      // The slot keeps its numbers and l4data_used does not shrink; a later registration may take
      // it over.
      l4data[n].func = nullptr;
      return true;
    }
  }
  netdev->error("IP protocol 0x%02x port %u is not registered", ipprotocol, port);
  return false;
}

layer4_handler_t kv_vnet_pktmover_c::get_layer4_handler(unsigned ipprotocol, unsigned port) {
  for (unsigned n = 0; n < l4data_used; n++)
    if (l4data[n].ipprotocol == ipprotocol && l4data[n].port == port) return l4data[n].func;
  return nullptr;
}

void kv_vnet_pktmover_c::process_udpipv4(const uint8_t *ipheader, const uint8_t *l4pkt,
                                         unsigned l4pkt_len) {
  const unsigned sport = kv_net_get16(l4pkt), dport = kv_net_get16(l4pkt + 2);
  layer4_handler_t func = get_layer4_handler(17, dport);
  if (!func) {
    netdev->info("udp - unhandled port %u", dport);
    return;
  }
  // Handlers are static functions, so the object goes along as the first argument. The payload
  // starts after the 8-byte UDP header.
  func(this, ipheader, 20, sport, dport, l4pkt + 8, l4pkt_len - 8);
}

// target_port is the guest's port, so a server answering a request passes the request's source
// port first.
void kv_vnet_pktmover_c::host_to_guest_udpipv4_packet(unsigned target_port, unsigned source_port,
                                                      const uint8_t *udpdata,
                                                      unsigned udpdata_len) {
  // Shared by the back-ends, which works because host_to_guest copies the frame before it returns.
  static uint8_t buf[KV_VNET_PACKET_MAX];
  // 42 bytes of headers, 14 + 20 + 8, leave room for 2006 bytes of payload.
  if (udpdata_len + 42 > sizeof(buf)) {
    netdev->panic("generated udp data is too long");
    return;
  }
  memset(buf, 0, 42);
  memcpy(buf + 42, udpdata, udpdata_len);
  uint8_t *udp = buf + 34;
  kv_net_put16(udp, source_port);
  kv_net_put16(udp + 2, target_port);
  kv_net_put16(udp + 4, udpdata_len + 8);
  kv_net_put16(udp + 6, 0);
  // UDP's checksum also covers both IP addresses, the protocol and the length. The addresses must
  // be the ones host_to_guest_ipv4 writes later, or the guest would reject the packet.
  uint8_t pseudo[12];
  memcpy(pseudo, host_ipv4addr, 4);
  memcpy(pseudo + 4, guest_ipv4addr, 4);
  pseudo[8] = 0;
  pseudo[9] = 17;
  kv_net_put16(pseudo + 10, udpdata_len + 8);
  kv_net_put16(udp + 6, ~ip_sum(udp, udpdata_len + 8, ip_sum(pseudo, 12)) & 0xFFFF);
  uint8_t *ip = buf + 14;
  ip[0] = 0x45;
  ip[1] = 0;
  // For 548 bytes of payload the UDP length is 556, the IP length 576 and the frame 590 bytes.
  kv_net_put16(ip + 2, udpdata_len + 28);
  kv_net_put16(ip + 4, 1);
  kv_net_put16(ip + 6, 0);
  ip[8] = 7;
  ip[9] = 17;
  host_to_guest_ipv4(buf, udpdata_len + 42);
}
