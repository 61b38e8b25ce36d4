/*
 * Finds the process listening on a TCP port by joining two views of /proc. The IPv4 and IPv6
 * socket tables give the inodes of the port's listening sockets, then each process's descriptor
 * links are searched for one of them. The result is 0 when nothing listens or no owner can be
 * found.
 */
#include "platform/net/tcp_port_owner.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace plat {
namespace {

constexpr char kListenState[] = "0A";

// Socket inodes of the listening rows for the port in one /proc/net table.
void CollectListenerInodes(const char* table, WORD port, std::set<unsigned long>* inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != kListenState || inode == 0) continue;
    // The local address ends in the port in hex: "0100007F:1F90" is port 8080.
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) inodes->insert(inode);
  }
}

// The first process whose descriptors hold one of the sockets.
DWORD OwnerOf(const std::set<unsigned long>& inodes) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  DWORD owner = 0;
  while (owner == 0) {
    const dirent* entry = readdir(proc);
    if (!entry) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not processes, such as "self" or "net", whose names are not whole
    // numbers.
    if (*end != '\0' || pid <= 0) continue;
    const std::string fd_folder = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fd_folder.c_str());
    // The process may have ended or its descriptors may be unreadable to this user; the search
    // goes on.
    if (!fds) continue;
    while (const dirent* fd = readdir(fds)) {
      char target[64];
      const std::string link = fd_folder + "/" + fd->d_name;
      // readlink adds no terminating zero, so one byte is kept for it.
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long inode = 0;
      // A socket's link reads like "socket:[12345]", with the inode in brackets; links to files
      // and pipes do not match.
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode)) {
        owner = static_cast<DWORD>(pid);
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return owner;
}

}  // namespace

DWORD FindTcpListenerProcessId(WORD port) {
  std::set<unsigned long> inodes;
  CollectListenerInodes("/proc/net/tcp", port, &inodes);
  CollectListenerInodes("/proc/net/tcp6", port, &inodes);
  return inodes.empty() ? 0 : OwnerOf(inodes);
}

}  // namespace plat
