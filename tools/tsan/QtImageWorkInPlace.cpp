// Linked into the programs and test binaries that draw with Qt, only in a ThreadSanitizer build (BRENVIK_TSAN).
//
// Qt splits its image work over its global thread pool: format conversions and smooth scaling of large images,
// and the raster engine's fills of more than a few dozen lines (a scroll bar's gradient, a tall list's
// background, a chart's slices). The hand-over to the pool and back goes through Qt's own futex-based locks,
// which the sanitizer cannot see, since Qt is not built with it; so every such split is reported as a race
// between Qt's pooled threads and the thread that asked, and where the sanitizer cannot unwind through Qt's
// frames, a report keeps only a frame of the test framework or of our program and is judged ours.
//
// QtGui does that work on the asking thread when it finds no global pool. Under the sanitizer it finds none:
// QtGui (and only QtGui) is handed no pool here, so that work makes no report at all. The pixels are the same;
// every other caller, Qt's own included, gets Qt's pool as before.
#include <QThreadPool>

#include <cstring>
#include <dlfcn.h>

namespace
{
bool CalledFromQtGui(const void* returnAddress)
{
    Dl_info caller{};
    if (dladdr(returnAddress, &caller) == 0 || caller.dli_fname == nullptr)
        return false;
    const char* slash = std::strrchr(caller.dli_fname, '/');
    const char* name = slash != nullptr ? slash + 1 : caller.dli_fname;
    return std::strncmp(name, "libQt6Gui.so", std::strlen("libQt6Gui.so")) == 0;
}
} // namespace

QThreadPool* QThreadPool::globalInstance()
{
    using GlobalInstance = QThreadPool* (*)();
    static const auto qtsOwn =
        reinterpret_cast<GlobalInstance>(dlsym(RTLD_NEXT, "_ZN11QThreadPool14globalInstanceEv"));
    if (CalledFromQtGui(__builtin_return_address(0)))
        return nullptr;
    return qtsOwn != nullptr ? qtsOwn() : nullptr;
}
