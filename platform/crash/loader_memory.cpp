/*
 * Starts from two addresses in the auxiliary vector, the program headers and the vDSO, and follows
 * pointers through the other process's memory the way a debugger later follows them in the core.
 * AddLoaderMemory parses the vector, adds the vDSO, finds r_debug through the dynamic section and
 * then walks the link map list, adding ranges to the CoreMemory as it goes. What is read may be
 * damaged, so header counts, list walks and text lengths have upper limits, and a failed read ends
 * the walk but keeps what was already added.
 */
#include "platform/crash/loader_memory.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace plat {
namespace {

constexpr std::size_t kMaxProgramHeaders = 256;
constexpr std::size_t kMaxDynamicEntries = 4096;
constexpr int kMaxLibraries = 4096;
constexpr std::size_t kMaxNameBytes = 4096;
constexpr std::size_t kMaxVdsoBytes = 64 * 1024;

struct AuxValues {
  std::uint64_t program_headers = 0;
  std::uint64_t program_header_count = 0;
  std::uint64_t vdso = 0;
};

// Entries are copied out because the string's bytes need not be aligned for auxv_t. A cut-off last
// entry is ignored, and a value that is not found stays 0, which the callers take as absent.
AuxValues ReadAuxValues(const std::string& auxv) {
  AuxValues values;
  for (std::size_t at = 0; at + sizeof(ElfW(auxv_t)) <= auxv.size(); at += sizeof(ElfW(auxv_t))) {
    ElfW(auxv_t) entry;
    std::memcpy(&entry, auxv.data() + at, sizeof(entry));
    if (entry.a_type == AT_PHDR) values.program_headers = entry.a_un.a_val;
    if (entry.a_type == AT_PHNUM) values.program_header_count = entry.a_un.a_val;
    if (entry.a_type == AT_SYSINFO_EHDR) values.vdso = entry.a_un.a_val;
  }
  return values;
}

// Where the program's r_debug is: its dynamic section's DT_DEBUG, which the loader fills in;
// 0 when there is none. The dynamic section goes into the core as it is.
std::uint64_t FindDebugRecord(const RemoteMemory& memory, const AuxValues& aux, CoreMemory* core) {
  if (aux.program_headers == 0 || aux.program_header_count > kMaxProgramHeaders) return 0;
  std::vector<ElfW(Phdr)> headers(aux.program_header_count);
  if (!memory.Read(aux.program_headers, headers.data(), headers.size() * sizeof(ElfW(Phdr)))) {
    return 0;
  }
  // The headers' own entry holds their linked address, so its distance from where they really are
  // is how far the program was moved. Headers at 0x555555554040 with p_vaddr 0x40 give
  // 0x555555554000. Without a PT_PHDR the bias stays 0, as for a program loaded where it was
  // linked.
  std::uint64_t load_bias = 0;
  for (const auto& header : headers) {
    if (header.p_type == PT_PHDR) load_bias = aux.program_headers - header.p_vaddr;
  }
  for (const auto& header : headers) {
    if (header.p_type != PT_DYNAMIC) continue;
    const std::uint64_t dynamic = load_bias + header.p_vaddr;
    core->AddRange(dynamic, dynamic + header.p_memsz);
    const std::size_t count = std::min<std::size_t>(header.p_memsz / sizeof(ElfW(Dyn)), kMaxDynamicEntries);
    for (std::size_t i = 0; i < count; ++i) {
      ElfW(Dyn) entry;
      if (!memory.Read(dynamic + i * sizeof(entry), &entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_DEBUG) return entry.d_un.d_ptr;
    }
  }
  return 0;
}

// The length of the text at address, its end included, at most kMaxNameBytes.
std::size_t TextLength(const RemoteMemory& memory, std::uint64_t address) {
  constexpr std::size_t kPiece = 64;  // aligned pieces never cross a page
  char piece[kPiece];
  std::size_t done = 0;
  while (done < kMaxNameBytes) {
    // The first piece only reaches the next multiple of 64: at 0x1030 it is 16 bytes, later ones
    // are 64. Text before an unreadable page is therefore still counted.
    const std::size_t size = kPiece - (address + done) % kPiece;
    if (!memory.Read(address + done, piece, size)) break;
    if (const void* end = std::memchr(piece, '\0', size)) {
      return done + static_cast<std::size_t>(static_cast<const char*>(end) - piece) + 1;
    }
    done += size;
  }
  return done;
}

}  // namespace

void AddLoaderMemory(const RemoteMemory& memory, const std::string& auxv, CoreMemory* core) {
  const AuxValues aux = ReadAuxValues(auxv);
  if (aux.vdso != 0) core->AddMapping(aux.vdso, kMaxVdsoBytes);
  const std::uint64_t debug_record = FindDebugRecord(memory, aux, core);
  r_debug debug;
  if (debug_record == 0 || !memory.Read(debug_record, &debug)) return;
  core->AddRange(debug_record, debug_record + sizeof(debug));
  std::unordered_set<std::uint64_t> seen;
  auto entry_address = reinterpret_cast<std::uint64_t>(debug.r_map);
  // The insert fails for an entry already visited, so a list that loops back on itself ends here.
  for (int i = 0; i < kMaxLibraries && entry_address != 0 && seen.insert(entry_address).second; ++i) {
    link_map entry;
    if (!memory.Read(entry_address, &entry)) return;
    core->AddRange(entry_address, entry_address + sizeof(entry));
    const auto name = reinterpret_cast<std::uint64_t>(entry.l_name);
    if (name != 0) core->AddRange(name, name + TextLength(memory, name));
    entry_address = reinterpret_cast<std::uint64_t>(entry.l_next);
  }
}

}  // namespace plat
