#pragma once
// The shared image sets: the button skins and end icons and the result-tab markers. Each set is filled on its
// first use with one picture per id, in order; a missing picture is skipped (the later ones move up). A set
// that stayed empty is tried again on the next use; once it holds a picture it is never loaded again. Used on
// the user-interface thread.
#include "ui/common/Pictures.h"

#include <initializer_list>

namespace SharedButtonImages
{
const KitImageList& LargeSkin();   // 194, 211, 198, 196, 323 (266 x 60)
const KitImageList& SmallSkin();   // 338, 339, 340, 341, 341 (109 x 27)
const KitImageList& WideSkin();    // 342, 345, 344, 343, 343 (80 x 30)
const KitImageList& LargeIcons();  // 309, 313, 311, 314, 312 (50 x 50)
const KitImageList& MediumIcons(); // 317, 316, 315, 318 (23 x 23)
const KitImageList& SmallIcons();  // 321, 320, 319, 310 (15 x 15)
const KitImageList& TabMarkers();  // 255 (active tab), 254 (other tabs) (13 x 13)
} // namespace SharedButtonImages

// Fills list with the pictures, in order, when it is empty; returns the list's count afterwards.
int FillImageSet(KitImageList& list, std::initializer_list<int> ids);
