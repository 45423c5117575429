// The back-end factory, the set-up script runner and the packet log.
#include "iodev/network/eth.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

eth_pktmover_c *eth_locator_c::create(const char *type, const char *netif,
                                      const uint8_t *macaddr, eth_rx_handler_t rxh,
                                      logfunctions *netdev, const char *script) {
  // Listed here rather than by self-registering statics, which a static
  // library would drop when nothing else refers to their object file.
  eth_locator_c *const locators[] = {kv_null_locator,   kv_linux_locator, kv_tap_locator,
                                     kv_tuntap_locator, kv_vde_locator,   kv_vnet_locator};
  if (!type) return nullptr;
  for (eth_locator_c *l : locators)
    if (l && strcmp(l->type, type) == 0) return l->allocate(netif, macaddr, rxh, netdev, script);
  return nullptr;
}

int execute_script(logfunctions *netdev, const char *scriptname, const char *interface) {
  if (!scriptname || !scriptname[0]) return -1;
  if (!interface) interface = "";
  // The child inherits the stdio buffers: empty them first so that nothing
  // is written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (netdev) netdev->error("could not start script '%s': %s", scriptname, strerror(errno));
    return -1;
  }
  if (pid == 0) {
    std::string path;
    if (scriptname[0] == '/') {
      path = scriptname;
    } else {
      char *cwd = getcwd(nullptr, 0);
      path = cwd ? cwd : ".";
      free(cwd);
      path += "/";
      path += scriptname;
    }
    if (netdev) netdev->info("Executing script '%s %s'", path.c_str(), interface);
    fflush(nullptr);
    char *const envp[] = {nullptr};
    execle(path.c_str(), scriptname, interface, (char *)nullptr, envp);
    // Never back into the emulator: no exit handlers, no buffers flushed.
    _exit(255);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (netdev) netdev->error("waiting for script '%s': %s", scriptname, strerror(errno));
      return -1;
    }
  }
  if (WIFSIGNALED(status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_pktlog_txt(FILE *pktlog_txt, const uint8_t *buf, unsigned len, bool host_to_guest) {
  if (!pktlog_txt) return;
  fprintf(pktlog_txt, host_to_guest ? "a packet from host to guest, length %u\n"
                                    : "a packet from guest to host, length %u\n",
          len);
  for (unsigned i = 0; i < len; i++) {
    if (i > 0 && i % 16 == 0) fputc('\n', pktlog_txt);
    fprintf(pktlog_txt, "%02x ", buf[i]);
  }
  fputs("\n--\n", pktlog_txt);
  fflush(pktlog_txt);
}
