#pragma once
// The visual style's own pictures, drawn by this program at the sizes the style expects:
//   132  caption strip, 800 x 26, magenta (255, 0, 255) marks what is not drawn
//   208  window frame, 749 x 567, black marks what is not drawn; 10-pixel side strips
//   206  close button, 129 x 20: normal, hot and pressed pictures of 43 x 20 side by side
//   235  minimise button, 75 x 20: normal, hot and pressed pictures of 25 x 20 side by side
//   255, 254  result-tab markers, 13 x 13: the active tab's and the others'
// Any other id gives a null image.
#include <QImage>

#include <functional>

namespace style_pictures
{
enum Id
{
    Caption = 132,
    Frame = 208,
    CloseButtons = 206,
    MinimiseButtons = 235,
    ActiveTabMarker = 255,
    TabMarker = 254,
};

QImage Draw(int id);
} // namespace style_pictures

// Where the style takes its pictures from (by resource id); a null image when there is none.
using StylePictureSource = std::function<QImage(int id)>;
