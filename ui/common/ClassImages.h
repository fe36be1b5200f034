#pragma once
// The device-class image list: one 16 x 16 picture per class image index of the machine's setup classes
// (the index a class carries in the machine image, 0 to 59) and, as the last image, the computer. The device
// list and the result grids draw device classes with it. The pictures are drawn by this program on first use.
#include "ui/common/Pictures.h"

namespace ClassImages
{
constexpr int kImageSize = 16;
// How many class pictures come before the computer.
constexpr int kClassImageCount = 60;

// The shared list (kClassImageCount class pictures, then the computer); built on the user-interface thread on
// first use, never changed afterwards.
const KitImageList& List();
// The index of the computer picture: the list's last image.
int ComputerImage();
// The picture of a class image index; an index outside the list gives the picture of index 0 (no class).
QImage ImageFor(int classImage);
} // namespace ClassImages
