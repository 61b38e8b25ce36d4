/*
 * Lays out and writes a 64-bit ELF core: file header, program headers, notes, then the memory
 * segments, each starting on a page boundary. CoreNotes::Add collects the notes as one padded byte
 * string. WriteElfCore works out all offsets first and then writes in that order without seeking,
 * so the sizes written must match the offsets computed.
 */
#include "platform/crash/elf_core_file.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>

#include "platform/file/fd_io.h"

namespace plat {
namespace {

static_assert(sizeof(void*) == 8, "cores are written as 64-bit ELF");

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "elf_core_file: unknown processor"
#endif

constexpr char kNoteName[] = "CORE";

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

void Append(std::string* out, const void* data, std::size_t size) {
  out->append(static_cast<const char*>(data), size);
  // Pads by the length of the whole string, which works because each append leaves it at a
  // multiple of 4.
  out->resize(RoundUp(out->size(), 4), '\0');
}

}  // namespace

void CoreNotes::Add(std::uint32_t type, const void* data, std::size_t size) {
  Elf64_Nhdr header{};
  // Counts the terminating null, so 5 for "CORE"; the padding to 8 is not counted, nor is that of
  // the data in n_descsz.
  header.n_namesz = sizeof(kNoteName);
  header.n_descsz = static_cast<Elf64_Word>(size);
  header.n_type = type;
  Append(&bytes_, &header, sizeof(header));
  Append(&bytes_, kNoteName, sizeof(kNoteName));
  Append(&bytes_, data, size);
}

bool WriteElfCore(int fd, const CoreNotes& notes, const std::vector<CoreSegment>& segments) {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_ident[EI_OSABI] = ELFOSABI_NONE;
  header.e_type = ET_CORE;
  header.e_machine = kMachine;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = static_cast<Elf64_Half>(1 + segments.size());
  // e_phnum has 16 bits and PN_XNUM is a reserved marker, so the count is also tested before
  // narrowing: 65537 headers would otherwise pass as 1.
  if (header.e_phnum == PN_XNUM || 1 + segments.size() > PN_XNUM) return false;

  std::string head(reinterpret_cast<const char*>(&header), sizeof(header));
  const std::uint64_t notes_offset = sizeof(Elf64_Ehdr) + (1 + segments.size()) * sizeof(Elf64_Phdr);
  Elf64_Phdr note{};
  note.p_type = PT_NOTE;
  note.p_offset = notes_offset;
  note.p_filesz = notes.bytes().size();
  note.p_align = 4;
  head.append(reinterpret_cast<const char*>(&note), sizeof(note));
  // With two segments the notes start at 64 + 3 * 56 = 232. If they take 1000 bytes they end at
  // 1232, so with 4096-byte pages the first segment starts at 4096; if that holds 8192 bytes, the
  // second starts at 12288.
  std::uint64_t offset = RoundUp(notes_offset + notes.bytes().size(), page);
  for (const CoreSegment& segment : segments) {
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_flags = segment.flags;
    load.p_offset = offset;
    load.p_vaddr = segment.address;
    load.p_filesz = segment.bytes.size();
    load.p_memsz = segment.bytes.size();
    load.p_align = page;
    head.append(reinterpret_cast<const char*>(&load), sizeof(load));
    offset = RoundUp(offset + segment.bytes.size(), page);
  }
  head += notes.bytes();
  head.resize(RoundUp(head.size(), page), '\0');
  if (!WriteExactly(fd, head.data(), head.size())) return false;
  const std::string padding(page, '\0');
  for (const CoreSegment& segment : segments) {
    // Fills up to the page boundary that the offsets above assumed; a segment of whole pages needs
    // 0 bytes.
    const std::size_t gap = RoundUp(segment.bytes.size(), page) - segment.bytes.size();
    if (!WriteExactly(fd, segment.bytes.data(), segment.bytes.size()) || !WriteExactly(fd, padding.data(), gap)) {
      return false;
    }
  }
  return true;
}

}  // namespace plat
