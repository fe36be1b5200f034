#pragma once
// The gallery's pictures of the scan results page: the sample machine scanned against the reference driver
// service, on each tab, and the page with outside texts that try to break it.
#include "tools/ui-gallery/Gallery.h"

#include <vector>

namespace gallery
{
std::vector<Item> ResultsItems();
} // namespace gallery
