#pragma once
// The program's pictures by identifier, the resource library "Resource.dll" and the kit-style image list.
//
// Pictures live in Qt resources under "png/<id>" (pictures with alpha or their own transparent colour),
// "bmp/<id>" (24-bit bitmaps) and "icon/<id>/<size>". "Resource.dll" in the program's folder is a Qt binary
// resource file with the same names; once loaded, it is searched before the built-in pictures.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QRect;
class QPoint;

// Loads "Resource.dll" from the program's folder (never from the working directory or a search path). Returns
// whether it is loaded; a missing or unreadable file leaves the built-in resources alone.
bool LoadResourceLibrary();
// The same for a given file. Replaces a library loaded before.
bool LoadResourceLibraryFrom(const QString& filePath);
// Forgets the resource library (tests).
void UnloadResourceLibrary();
bool IsResourceLibraryLoaded();

// The picture loader: "PNG" picture first, bitmap second, each in the resource library before the program's
// own. Id 0 and unknown ids give a null image.
QImage LoadImageResource(int id);
// A bitmap only (a window that takes a bitmap resource by id).
QImage LoadBitmapResource(int id);
// An icon with every size the resources hold; null when there is none.
QIcon LoadIconResource(int id);

// The picture in a 32-bit format, converted on the calling thread. Qt converts a picture of 128 KiB or more on
// its pool of threads, whose locking the thread sanitizer cannot see; this converts such a picture in bands
// below that size instead (the same pixels).
QImage ConvertPicture(const QImage& picture, QImage::Format format);

// Colour depth of a loaded picture as the transparency rule sees it: 32 for pictures with alpha, 8 or fewer
// for palette pictures without alpha, 24 otherwise.
int PictureBitsPerPixel(const QImage& image);
// The system's button-face colour, the transparent colour of palette pictures.
QColor SystemButtonFaceColour();

// A list of same-sized images with an optional transparent colour, drawn at their size or stretched. Images
// are kept as QImage, so the list itself may be filled on any thread; drawing belongs to the painting thread.
class KitImageList
{
public:
    void SetImageSize(QSize size) { m_imageSize = size; }
    QSize ImageSize() const { return m_imageSize; }
    // Pixels of this colour become transparent in images added afterwards; none keeps the pixels as they are.
    void SetTransparentColor(std::optional<QColor> colour) { m_transparent = colour; }
    std::optional<QColor> TransparentColor() const { return m_transparent; }

    // Adds the whole picture as one image; returns its index.
    int AddImage(const QImage& picture);
    // Cuts the picture into images of the list's image size, left to right; returns how many were added.
    int AddStrip(const QImage& picture);
    int Count() const { return static_cast<int>(m_images.size()); }
    bool IsEmpty() const { return m_images.empty(); }
    // The stored image (premultiplied ARGB); a null image for an index out of range.
    QImage Image(int index) const;
    void Clear() { m_images.clear(); }

    // Draws image index at its own size; false when there is no such image.
    bool Draw(QPainter& painter, int index, const QPoint& topLeft) const;
    // Draws image index stretched over target, without smoothing; false when there is no such image.
    bool DrawStretched(QPainter& painter, int index, const QRect& target) const;

private:
    QSize m_imageSize;
    std::optional<QColor> m_transparent;
    std::vector<QImage> m_images;
};

// Loads a picture and adds it to the list as one image, with the list's image size set to the picture's size
// and the transparent colour chosen by its depth: RGB(192, 192, 192) for 24-bit pictures, none for pictures
// with alpha, the button-face colour for palette pictures. False when the picture does not exist.
bool LoadImageResourceToList(int id, KitImageList& list);
// Loads a picture strip and cuts it into images of cellSize, with the same transparency rule.
bool LoadImageStripToList(int id, QSize cellSize, KitImageList& list);
