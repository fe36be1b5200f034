#pragma once
// The gallery's pictures of the driver status page, the scan progress page and the download progress dialog,
// drawn with the sample machine's devices.
#include "tools/ui-gallery/Gallery.h"

namespace gallery
{
std::vector<Item> StatusPageItems();
} // namespace gallery
