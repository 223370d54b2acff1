// Large aligned blocks, their pages put in at once or by a helper thread.
#include "platform/system/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

std::size_t Rounded(std::size_t bytes)
{
    return (bytes + kLargeBlockAlignment - 1) & ~(kLargeBlockAlignment - 1);
}

// An aligned mapping of `size` bytes (a multiple of the alignment), no page
// in place yet; null when the system gives none.
void* MapAligned(std::size_t size)
{
    // Map one alignment more and keep the aligned part: a huge page needs an
    // aligned range.
    const std::size_t mapped = size + kLargeBlockAlignment;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kLargeBlockAlignment - 1) & ~(std::uintptr_t{kLargeBlockAlignment} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + size;
    if (start + mapped > end)
        munmap(reinterpret_cast<void*>(end), start + mapped - end);
    return reinterpret_cast<void*>(aligned);
}

void PutPagesIn(std::uintptr_t from, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    // Only a request: a system without it faults the pages in as they are
    // first written.
    madvise(reinterpret_cast<void*>(from), size, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)size;
#endif
}

// Reads one byte of every page. On some virtual machines the first access
// to a page from the program costs more than the system's putting the page
// in (the host maps it for the program then): a helper that reads the pages
// of a block ahead of its owner takes that cost off the owner. Reading never
// changes what a page holds.
// A page may be in use by another thread meanwhile (the heap's new top), so
// the byte is read by a single load the compiler knows nothing of: nothing
// is assumed about what it holds, and nothing depends on it.
void ReadEachPage(std::uintptr_t from, std::size_t size)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (std::uintptr_t at = from; at < from + size; at += page) {
#if defined(__x86_64__) || defined(__i386__)
        unsigned char byte;
        asm volatile("movb (%1), %0" : "=q"(byte) : "r"(at));
        (void)byte;
#else
        (void)*reinterpret_cast<const volatile unsigned char*>(at);
#endif
    }
}

// [SECTION] The paging helper
//
// A few threads put in the pages of the blocks handed to them, a piece at a
// time each, so a block being given back waits for at most one piece a
// thread and the system's lock on the process's mappings is never held for
// long. Ranges wanted soon are worked on in the order they were handed in,
// before the others.
class PagingHelper {
public:
    // False when no helper thread can run: the caller puts the pages in.
    // A range wanted `soon` (a pool's next run, the heap's new top) goes
    // ahead of the big blocks.
    // Its pages are also read once in, so that their first access is the
    // helper's.
    bool Add(std::uintptr_t from, std::size_t size, bool soon, bool readPages)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            // Half the processors, up to kMaxWorkers: on the machines that
            // need the helper, two or three threads put pages in nearly as
            // many times faster than one.
            const std::size_t wanted = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxWorkers);
            for (std::size_t w = 0; w < wanted; ++w) {
                try {
                    std::thread([this, w] { Run(w); }).detach();
                } catch (const std::system_error&) {
                    break;
                }
                m_started = true;
            }
            if (!m_started)
                return false;
        }
        if (soon) {
            auto at = m_jobs.begin();
            while (at != m_jobs.end() && at->soon)
                ++at;
            m_jobs.insert(at, Job{from, from + size, readPages, true});
        } else {
            m_jobs.push_back(Job{from, from + size, readPages, false});
        }
        m_wake.notify_one();
        return true;
    }

    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_held;
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_held == 0)
            m_wake.notify_all();
    }

    // After this the helper does not touch [from, from + size) again.
    void Leave(std::uintptr_t from, std::size_t size)
    {
        const std::uintptr_t to = from + size;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_started)
            return;
        std::erase_if(m_jobs, [&](const Job& job) { return job.at < to && from < job.end; });
        m_left.wait(lock, [&] { return !BusyMeets(from, to); });
    }

    // Takes what is left of [from, from + size) off the helper once the
    // piece it works on there (if any) is done, and puts those pages in on
    // the caller's thread: afterwards the helper does not touch the range.
    void TakeOver(std::uintptr_t from, std::size_t size)
    {
        const std::uintptr_t to = from + size;
        std::vector<Job> left;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_started)
                return;
            std::vector<Job> kept;
            for (const Job& job : m_jobs) {
                if (!(job.at < to && from < job.end)) {
                    kept.push_back(job);
                    continue;
                }
                left.push_back(Job{std::max(job.at, from), std::min(job.end, to), false, false});
                if (job.at < from)
                    kept.push_back(Job{job.at, from, job.readPages, job.soon});
                if (to < job.end)
                    kept.push_back(Job{to, job.end, job.readPages, job.soon});
            }
            m_jobs = std::move(kept);
            m_left.wait(lock, [&] { return !BusyMeets(from, to); });
        }
        for (const Job& job : left)
            PutPagesIn(job.at, job.end - job.at);
    }

    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_left.wait(lock, [&] { return m_jobs.empty() && !BusyMeets(0, ~std::uintptr_t{0}); });
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1024} * 1024;
    static constexpr std::chrono::microseconds kPause{50};
    struct Job {
        std::uintptr_t at, end;
        bool readPages;
        bool soon;
    };

    bool BusyMeets(std::uintptr_t from, std::uintptr_t to) const
    {
        for (const Busy& busy : m_busy)
            if (busy.to != 0 && busy.from < to && from < busy.to)
                return true;
        return false;
    }

    void Run(std::size_t worker)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_jobs.empty() && m_held == 0; });
            Job& job = m_jobs.front();
            const std::uintptr_t from = job.at;
            const std::size_t size = std::min<std::uintptr_t>(kPiece, job.end - job.at);
            const bool readPages = job.readPages;
            job.at += size;
            if (job.at == job.end)
                m_jobs.erase(m_jobs.begin());
            // Another worker takes the next piece meanwhile.
            if (!m_jobs.empty())
                m_wake.notify_one();
            m_busy[worker] = Busy{from, from + size};
            lock.unlock();
            PutPagesIn(from, size);
            if (readPages)
                ReadEachPage(from, size);
            // The request holds the process's mappings for reading; a thread
            // waiting to map or unmap memory is woken when it ends, but a
            // request made at once would take them again first (for up to a
            // few milliseconds, until the system hands them over). A short
            // pause lets it in.
            std::this_thread::sleep_for(kPause);
            lock.lock();
            m_busy[worker] = Busy{};
            m_left.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_left;
    // In the order they are worked on. A vector, so that the workers, which
    // only take jobs off it, never free memory: a thread's first free would
    // give it a heap arena of its own.
    std::vector<Job> m_jobs;
    // The piece each worker puts in now, outside the lock (none: empty).
    static constexpr std::size_t kMaxWorkers = 3;
    struct Busy {
        std::uintptr_t from = 0, to = 0;
    };
    Busy m_busy[kMaxWorkers];
    int m_held = 0;
    bool m_started = false;
};

// Never destroyed: the detached helper may still wait on it while the
// program ends.
PagingHelper& Helper()
{
    static auto* helper = new PagingHelper;
    return *helper;
}

} // namespace

void* AllocateLargeBlock(std::size_t bytes)
{
    const std::size_t size = Rounded(bytes);
    if (size < bytes || size == 0 || size + kLargeBlockAlignment < size)
        return nullptr;
    void* block = MapAligned(size);
    if (block)
        PutPagesIn(reinterpret_cast<std::uintptr_t>(block), size);
    return block;
}

void* AllocateLargeBlockPagedAhead(std::size_t bytes, bool soon)
{
    const std::size_t size = Rounded(bytes);
    if (size < bytes || size == 0 || size + kLargeBlockAlignment < size)
        return nullptr;
    void* block = MapAligned(size);
    if (!block)
        return nullptr;
    if (!Helper().Add(reinterpret_cast<std::uintptr_t>(block), size, soon, soon))
        PutPagesIn(reinterpret_cast<std::uintptr_t>(block), size);
    return block;
}

void* MapLargeBlock(std::size_t bytes)
{
    const std::size_t size = Rounded(bytes);
    if (size < bytes || size == 0 || size + kLargeBlockAlignment < size)
        return nullptr;
    return MapAligned(size);
}

void PutPagesInNow(void* from, std::size_t size)
{
    if (!from || size == 0)
        return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(from) + size + page - 1) & ~(page - 1);
    PutPagesIn(start, end - start);
}

void TakeOverPagesAhead(void* block, std::size_t bytes)
{
    if (block)
        Helper().TakeOver(reinterpret_cast<std::uintptr_t>(block), Rounded(bytes));
}

void PutPagesInAhead(void* from, std::size_t size)
{
    // The heap hands these pages out while the helper works on them; putting
    // them in and reading them changes nothing they hold.
    if (size > 0 && !Helper().Add(reinterpret_cast<std::uintptr_t>(from), size, true, true))
        PutPagesIn(reinterpret_cast<std::uintptr_t>(from), size);
}

void LeavePagesAhead(void* from, std::size_t size)
{
    if (from && size > 0)
        Helper().Leave(reinterpret_cast<std::uintptr_t>(from), size);
}

HoldPagesAhead::HoldPagesAhead()
{
    Helper().Hold();
}

HoldPagesAhead::~HoldPagesAhead()
{
    Helper().Release();
}

void WaitForPagesAhead()
{
    Helper().WaitUntilIdle();
}

void FreeLargeBlock(void* block, std::size_t bytes)
{
    if (!block)
        return;
    Helper().Leave(reinterpret_cast<std::uintptr_t>(block), Rounded(bytes));
    munmap(block, Rounded(bytes));
}

} // namespace platform
