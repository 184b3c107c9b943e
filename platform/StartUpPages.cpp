// ReleaseStartUpPages over the dynamic loader's list of loaded files and madvise.
#include "platform/StartUpPages.h"

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

struct Walk {
    std::uintptr_t pageSize = 0;
    std::uintptr_t kernelLibrary = 0;
    int pageMap = -1;
    std::size_t released = 0;
};

// The kernel's word for each page in /proc/self/pagemap.
constexpr std::uint64_t kPagePresent = 1ull << 63;
constexpr std::uint64_t kPageSwapped = 1ull << 62;
constexpr std::uint64_t kPageOfFile = 1ull << 61;

// A page of a read-only segment that the process holds its own copy of: a debugger's or a
// probe's breakpoint (perf, bpftrace and systemtap write theirs in this way too), or code
// patched at run time. Dropping it would put the file's bytes back and silently undo that.
bool IsPrivateCopy(std::uint64_t entry)
{
    return (entry & kPageSwapped) || ((entry & kPagePresent) && !(entry & kPageOfFile));
}

void Drop(Walk& walk, std::uintptr_t start, std::uintptr_t end)
{
    if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0)
        walk.released += end - start;
}

// Drops the pages of [start, end) that hold only the file's bytes, in runs between the
// process's own copies. Where the page map cannot be read, the rest of the range stays.
void DropFilePages(Walk& walk, std::uintptr_t start, std::uintptr_t end)
{
    constexpr std::size_t kBatch = 512;
    std::uint64_t entries[kBatch];
    std::uintptr_t runStart = start;
    for (std::uintptr_t page = start; page < end;) {
        const std::size_t count = std::min<std::size_t>(kBatch, (end - page) / walk.pageSize);
        const off_t offset = static_cast<off_t>(page / walk.pageSize * sizeof(std::uint64_t));
        const ssize_t got = pread(walk.pageMap, entries, count * sizeof(std::uint64_t), offset);
        if (got <= 0 || got % sizeof(std::uint64_t)) {
            Drop(walk, runStart, page);
            return;
        }
        for (std::size_t i = 0; i < std::size_t(got) / sizeof(std::uint64_t); ++i, page += walk.pageSize) {
            if (!IsPrivateCopy(entries[i]))
                continue;
            Drop(walk, runStart, page);
            runStart = page + walk.pageSize;
        }
    }
    Drop(walk, runStart, end);
}

// The loader writes into read-only segments of such a file while relocating it. The page map
// keeps what it has written, but a file another thread is loading is already in the loader's
// list while it is being relocated: a page written between reading the map and dropping it
// would lose its relocations. Such files are left whole.
bool HasTextRelocations(const dl_phdr_info& file)
{
    for (int i = 0; i < file.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file.dlpi_phdr[i];
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(file.dlpi_addr + segment.p_vaddr); entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Whether a segment of the file of that type shares an address with [start, end).
bool Overlaps(const dl_phdr_info& file, ElfW(Word) segmentType, std::uintptr_t start, std::uintptr_t end)
{
    for (int i = 0; i < file.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file.dlpi_phdr[i];
        const std::uintptr_t otherStart = file.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == segmentType && otherStart < end && start < otherStart + segment.p_memsz)
            return true;
    }
    return false;
}

// Called with the loader's write lock held: no file of the list is unmapped meanwhile (dlclose
// unmaps under the same lock), so every range below is still the file's.
int ReleaseFile(dl_phdr_info* file, size_t, void* data)
{
    Walk& walk = *static_cast<Walk*>(data);
    // The vDSO is the kernel's, mapped from no file.
    if ((walk.kernelLibrary && Overlaps(*file, PT_LOAD, walk.kernelLibrary, walk.kernelLibrary + 1)) || HasTextRelocations(*file))
        return 0;
    for (int i = 0; i < file->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
            continue;
        // Only whole pages of the segment: a page it shares with a writable neighbour holds
        // that neighbour's data too.
        const std::uintptr_t first = file->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t start = (first + walk.pageSize - 1) & ~(walk.pageSize - 1);
        const std::uintptr_t end = (first + segment.p_memsz) & ~(walk.pageSize - 1);
        if (end <= start || Overlaps(*file, PT_GNU_RELRO, start, end))
            continue;
        DropFilePages(walk, start, end);
    }
    return 0;
}

} // namespace

bool IsBeingTraced()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1)
            break;
    std::fclose(status);
    return tracer != 0;
}

std::size_t ReleaseStartUpPages()
{
    if (IsBeingTraced())
        return 0;
    Walk walk;
    walk.pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    walk.kernelLibrary = getauxval(AT_SYSINFO_EHDR);
    // Without the page map the process's own copies cannot be told from the file's pages.
    walk.pageMap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (walk.pageMap < 0)
        return 0;
    dl_iterate_phdr(ReleaseFile, &walk);
    ::close(walk.pageMap);
    return walk.released;
}
