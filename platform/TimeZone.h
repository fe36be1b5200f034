#pragma once
// The local time zone, read once before the program starts any thread.
#include <cstdlib>
#include <ctime>

namespace platform
{
// Reads the time zone now. Without TZ, the C library reads its default zone again at every conversion (Qt asks
// for one at every local date), freeing and copying the zone's name each time under a lock of its own that the
// thread sanitizer cannot see; TZ is then set to that same default (":/etc/localtime", which Qt reads as the
// system zone), so that later reads find it unchanged and keep what they read. Call it first in main(), before
// any thread starts; children inherit the same zone.
inline void ReadTimeZoneOnce()
{
    // the C library's default zone, named as TZ names a zone file
    if (std::getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 1);
    tzset();
}
} // namespace platform
