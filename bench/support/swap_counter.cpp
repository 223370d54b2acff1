// Preloaded (LD_PRELOAD) into a GL program, counts its presents, so that a
// benchmark sees from outside how many frames the program draws: every
// glXSwapBuffers and eglSwapBuffers adds one to the counter in the file
// named by KZR_SWAP_COUNT_FILE (8 bytes, mapped shared), then does the real
// swap.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t>* Counter()
{
    static std::atomic<std::uint64_t>* counter = []() -> std::atomic<std::uint64_t>* {
        const char* path = std::getenv("KZR_SWAP_COUNT_FILE");
        if (!path)
            return nullptr;
        const int fd = open(path, O_RDWR);
        if (fd < 0)
            return nullptr;
        void* mapped = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(mapped);
    }();
    return counter;
}

void Count()
{
    if (std::atomic<std::uint64_t>* counter = Counter())
        counter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable)
{
    using Swap = void (*)(void*, unsigned long);
    static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    Count();
    if (real)
        real(display, drawable);
}

__attribute__((visibility("default"))) unsigned eglSwapBuffers(void* display, void* surface)
{
    using Swap = unsigned (*)(void*, void*);
    static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
    Count();
    return real ? real(display, surface) : 0;
}

} // extern "C"
