#pragma once
// The device-class pictures of the result grids: one 16 x 16 picture per class image index of the machine's
// class image list (the machine image gives each setup class an index). The pictures are drawn by the program
// itself, once per index, and kept for the life of the process; used on the user-interface thread.
#include <QImage>
#include <QPoint>

class QPainter;

namespace ClassIcons
{
constexpr int kSize = 16;
// The picture of a class image index; every index has one (unknown indexes share a neutral picture).
const QImage& Picture(int index);
// Draws the picture with its top-left corner at the point, transparent where the picture is.
void Draw(QPainter& painter, int index, QPoint topLeft);
} // namespace ClassIcons
