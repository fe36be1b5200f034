#pragma once
// The gallery's pictures of the home page (its three tabs, the device list with a device chosen, the system
// page) and of the backup page, drawn with the sample machine scanned against the reference driver service.
#include "tools/ui-gallery/Gallery.h"

namespace gallery
{
std::vector<Item> HomePageItems();
} // namespace gallery
