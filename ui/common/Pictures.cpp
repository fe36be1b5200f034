/*
 * Loads the program's pictures by number from Qt resources; a registered resource file under
 * /resourcedll is searched before the built-in :/pictures/ tree, each with png, bmp and icon
 * folders. Large pictures are converted in row bands. KitImageList keeps premultiplied ARGB images
 * with an optional colour made fully transparent, and the loaders at the end choose that colour by
 * the picture's depth.
 */
#include "ui/common/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QResource>

#include <algorithm>
#include <cstring>
#include <mutex>

// The built-in pictures are a resource list of this library; register them before the first look-up.
static void InitPictureResources()
{
    // The macro declares and calls a global function, which is why it sits outside the anonymous
    // namespace.
    Q_INIT_RESOURCE(Pictures);
}

namespace
{
const QString kLibraryRoot = QStringLiteral("/resourcedll");
const QString kLibraryFileName = QStringLiteral("Resource.dll");

std::mutex g_libraryMutex;
// Read and written only under g_libraryMutex; decides whether SearchRoots includes the library
// root.
QString g_libraryFile; // registered file, empty when none

void EnsureBuiltIn()
{
    static std::once_flag once;
    // call_once registers the built-in resources a single time even when several threads look up
    // pictures first.
    std::call_once(once, [] { InitPictureResources(); });
}

// Resource folders to search, resource library first.
QStringList SearchRoots()
{
    EnsureBuiltIn();
    QStringList roots;
    {
        std::lock_guard lock(g_libraryMutex);
        // The library root comes first, so its picture overrides a built-in one with the same
        // folder and number.
        if (!g_libraryFile.isEmpty())
            roots << QStringLiteral(":") + kLibraryRoot + QLatin1Char('/');
    }
    roots << QStringLiteral(":/pictures/");
    return roots;
}

QImage ReadImage(const QString& path)
{
    if (!QFile::exists(path))
        return {};
    QImageReader reader(path);
    // Resource names are bare numbers without extension, so the format is read from the content.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QImage Find(const QString& folder, int id)
{
    if (id == 0)
        return {};
    for (const QString& root : SearchRoots())
    {
        QImage image = ReadImage(root + folder + QLatin1Char('/') + QString::number(id));
        if (!image.isNull())
            return image;
    }
    return {};
}

std::optional<QColor> TransparentColourFor(const QImage& picture)
{
    const int bits = PictureBitsPerPixel(picture);
    // Alpha pictures need no key colour; 24-bit ones key out RGB(192, 192, 192), and 8 bits or
    // fewer the button-face colour.
    if (bits == 32)
        return std::nullopt;
    if (bits > 8)
        return QColor(192, 192, 192);
    return SystemButtonFaceColour();
}
} // namespace

bool LoadResourceLibrary()
{
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        return false;
    return LoadResourceLibraryFrom(QDir(folder).filePath(kLibraryFileName));
}

bool LoadResourceLibraryFrom(const QString& filePath)
{
    // Any previous file is unregistered first, so a failed load leaves no library loaded.
    UnloadResourceLibrary();
    const QFileInfo info(filePath);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    std::lock_guard lock(g_libraryMutex);
    if (!QResource::registerResource(info.absoluteFilePath(), kLibraryRoot))
        return false;
    g_libraryFile = info.absoluteFilePath();
    return true;
}

void UnloadResourceLibrary()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryFile.isEmpty())
        return;
    QResource::unregisterResource(g_libraryFile, kLibraryRoot);
    g_libraryFile.clear();
}

bool IsResourceLibraryLoaded()
{
    std::lock_guard lock(g_libraryMutex);
    return !g_libraryFile.isEmpty();
}

QImage LoadImageResource(int id)
{
    QImage image = Find(QStringLiteral("png"), id);
    if (image.isNull())
        image = Find(QStringLiteral("bmp"), id);
    return image;
}

QImage LoadBitmapResource(int id)
{
    return Find(QStringLiteral("bmp"), id);
}

QIcon LoadIconResource(int id)
{
    if (id == 0)
        return {};
    for (const QString& root : SearchRoots())
    {
        // Each icon is a folder holding one file per size; every readable file becomes one size of
        // the icon, and the first root that yields any ends the search.
        const QDir folder(root + QStringLiteral("icon/") + QString::number(id));
        const QStringList sizes = folder.entryList(QDir::Files, QDir::Name);
        QIcon icon;
        for (const QString& size : sizes)
        {
            const QImage image = ReadImage(folder.filePath(size));
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull())
            return icon;
    }
    return {};
}

int PictureBitsPerPixel(const QImage& image)
{
    if (image.hasAlphaChannel())
        return 32;
    // Alpha gives 32; depths of 8 or fewer are reported as they are; every other depth, 32-bit
    // without alpha included, counts as 24.
    if (image.depth() <= 8)
        return image.depth();
    return 24;
}

QColor SystemButtonFaceColour()
{
    return QColor(240, 240, 240);
}

QImage ConvertPicture(const QImage& picture, QImage::Format format)
{
    if (picture.isNull() || picture.format() == format)
        return picture;
    // Qt hands a conversion to its pool once the picture holds two blocks of 64 KiB: a band stays below
    constexpr qsizetype kBandBytes = 64 * 1024;
    // Each line is taken as at least 8 bytes a pixel, so a band stays below 64 KiB for targets up
    // to that width: 749 pixels give 5992 bytes and 10 rows a band.
    const qsizetype lineBytes = std::max<qsizetype>(picture.bytesPerLine(), qsizetype(picture.width()) * 8);
    const int bandRows = static_cast<int>(std::max<qsizetype>(1, kBandBytes / lineBytes));
    if (bandRows >= picture.height())
        return picture.convertToFormat(format);
    QImage converted(picture.size(), format);
    if (converted.isNull())
        return {};
    converted.setDevicePixelRatio(picture.devicePixelRatio());
    converted.setDotsPerMeterX(picture.dotsPerMeterX());
    converted.setDotsPerMeterY(picture.dotsPerMeterY());
    for (int top = 0; top < picture.height(); top += bandRows)
    {
        const int rows = std::min(bandRows, picture.height() - top);
        const QImage band = picture.copy(0, top, picture.width(), rows).convertToFormat(format);
        if (band.isNull())
            return {};
        // The shorter line length is copied, so differing line padding of the two images cannot
        // overrun a line.
        const qsizetype bytes = std::min(band.bytesPerLine(), converted.bytesPerLine());
        for (int y = 0; y < rows; ++y)
            std::memcpy(converted.scanLine(top + y), band.constScanLine(y), static_cast<size_t>(bytes));
    }
    return converted;
}

int KitImageList::AddImage(const QImage& picture)
{
    // Keying works on straight ARGB, whose colour channels are unaffected by alpha; the alpha byte
    // is masked off when comparing.
    QImage image = ConvertPicture(picture, QImage::Format_ARGB32);
    if (m_transparent)
    {
        const QRgb key = m_transparent->rgb() & RGB_MASK;
        for (int y = 0; y < image.height(); ++y)
        {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
            {
                if ((line[x] & RGB_MASK) == key)
                    line[x] = 0;
            }
        }
    }
    // Stored premultiplied for drawing; the return is the new image's index.
    m_images.push_back(ConvertPicture(image, QImage::Format_ARGB32_Premultiplied));
    return Count() - 1;
}

int KitImageList::AddStrip(const QImage& picture)
{
    if (m_imageSize.isEmpty())
        return 0;
    int added = 0;
    // Only whole cells are cut: a 129-pixel strip with 43-pixel cells gives cells at 0, 43 and 86,
    // and leftover columns are dropped.
    for (int x = 0; x + m_imageSize.width() <= picture.width(); x += m_imageSize.width())
    {
        AddImage(picture.copy(x, 0, m_imageSize.width(), std::min(m_imageSize.height(), picture.height())));
        ++added;
    }
    return added;
}

QImage KitImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_images[static_cast<size_t>(index)];
}

bool KitImageList::Draw(QPainter& painter, int index, const QPoint& topLeft) const
{
    if (index < 0 || index >= Count())
        return false;
    painter.drawImage(topLeft, m_images[static_cast<size_t>(index)]);
    return true;
}

bool KitImageList::DrawStretched(QPainter& painter, int index, const QRect& target) const
{
    if (index < 0 || index >= Count() || target.isEmpty())
        return false;
    painter.save();
    // Stretching without smoothing repeats pixels instead of blending them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, m_images[static_cast<size_t>(index)]);
    painter.restore();
    return true;
}

bool LoadImageResourceToList(int id, KitImageList& list)
{
    const QImage picture = LoadImageResource(id);
    if (picture.isNull())
        return false;
    list.SetImageSize(picture.size());
    list.SetTransparentColor(TransparentColourFor(picture));
    list.AddImage(picture);
    return true;
}

bool LoadImageStripToList(int id, QSize cellSize, KitImageList& list)
{
    const QImage picture = LoadImageResource(id);
    if (picture.isNull() || cellSize.isEmpty())
        return false;
    list.SetImageSize(cellSize);
    list.SetTransparentColor(TransparentColourFor(picture));
    // True only when the strip held at least one whole cell.
    return list.AddStrip(picture) > 0;
}
