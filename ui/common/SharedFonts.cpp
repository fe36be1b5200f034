#include "ui/common/SharedFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>

namespace SharedFonts
{
namespace
{
// The pixel size whose cell (ascent plus descent) is the largest that still fits the requested height: a
// Windows font height is the cell height, a Qt pixel size the em height.
int PixelSizeForCell(int cellHeight, int weight)
{
    static std::mutex mutex;
    static std::map<std::pair<int, int>, int> cache;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(cellHeight, weight);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    int best = 1;
    for (int pixels = 1; pixels <= cellHeight; ++pixels)
    {
        QFont probe(ResolvedFamily());
        probe.setPixelSize(pixels);
        probe.setWeight(static_cast<QFont::Weight>(weight));
        if (QFontMetrics(probe).height() <= cellHeight)
            best = pixels;
        else
            break;
    }
    cache.emplace(key, best);
    return best;
}
} // namespace

const QString& FaceName()
{
    static const QString name = QStringLiteral("Segoe UI");
    return name;
}

const QString& SubstituteFamily()
{
    static const QString name = QStringLiteral("Nimbus Sans");
    return name;
}

const QString& ResolvedFamily()
{
    static const QString family = []
    {
        if (QFontDatabase::hasFamily(FaceName()))
            return FaceName();
        if (QFontDatabase::hasFamily(SubstituteFamily()))
        {
            // Debian installs the face twice, as OpenType and as Type 1 (foundry "urw"), and the font
            // database then names each copy with its foundry ("Nimbus Sans [urw]"). FreeType draws the Type 1
            // copy blurred at the small sizes of the program: take a copy with upright regular and bold
            // styles from another foundry when there is one.
            const QString prefix = SubstituteFamily() + QStringLiteral(" [");
            for (const QString& candidate : QFontDatabase::families())
            {
                if (!candidate.startsWith(prefix) || candidate == prefix + QStringLiteral("urw]"))
                    continue;
                const QStringList styles = QFontDatabase::styles(candidate);
                if (styles.contains(QStringLiteral("Regular")) && styles.contains(QStringLiteral("Bold")))
                    return candidate;
            }
            return QFontInfo(QFont(SubstituteFamily())).family();
        }
        return QFontInfo(QFont(QStringLiteral("sans-serif"))).family();
    }();
    return family;
}

QFont MakeFont(int cellHeight, int weight, bool underline)
{
    QFont font(ResolvedFamily());
    weight = std::clamp(weight, 100, 900);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setPixelSize(PixelSizeForCell(std::max(1, cellHeight), weight));
    font.setUnderline(underline);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

namespace
{
// One row of the table: created on the heap on first use and never deleted.
template <int Height, int Weight, bool Underline> const QFont* Row()
{
    static const QFont* font = new QFont(MakeFont(Height, Weight, Underline));
    return font;
}
} // namespace

const QFont* SegoeUI_17_900()
{
    return Row<17, 900, false>();
}

const QFont* SegoeUI_18_900()
{
    return Row<18, 900, false>();
}

const QFont* SegoeUI_18_400()
{
    return Row<18, 400, false>();
}

const QFont* SegoeUI_32_400()
{
    return Row<32, 400, false>();
}

const QFont* SegoeUI_28_400()
{
    return Row<28, 400, false>();
}

const QFont* SegoeUI_15_500()
{
    return Row<15, 500, false>();
}

const QFont* SegoeUI_15_900()
{
    return Row<15, 900, false>();
}

const QFont* SegoeUI_15_500_Underlined()
{
    return Row<15, 500, true>();
}

const QFont* SegoeUI_15_900_Underlined()
{
    return Row<15, 900, true>();
}

const QFont* SegoeUI_14_400()
{
    return Row<14, 400, false>();
}

const QFont* SegoeUI_14_900_Underlined()
{
    return Row<14, 900, true>();
}

const QFont* SegoeUI_14_500()
{
    return Row<14, 500, false>();
}

const QFont* SegoeUI_14_900()
{
    return Row<14, 900, false>();
}

const QFont* SegoeUI_25_900()
{
    return Row<25, 900, false>();
}

const QFont* SegoeUI_22_400()
{
    return Row<22, 400, false>();
}

const QFont* SegoeUI_20_900()
{
    return Row<20, 900, false>();
}

const QFont* Find(int cellHeight, int weight, bool underline)
{
    struct Entry
    {
        int height, weight;
        bool underline;
        const QFont* (*accessor)();
    };
    static const Entry rows[] = {
        {17, 900, false, SegoeUI_17_900},           {18, 900, false, SegoeUI_18_900},
        {18, 400, false, SegoeUI_18_400},           {32, 400, false, SegoeUI_32_400},
        {28, 400, false, SegoeUI_28_400},           {15, 500, false, SegoeUI_15_500},
        {15, 900, false, SegoeUI_15_900},           {15, 500, true, SegoeUI_15_500_Underlined},
        {15, 900, true, SegoeUI_15_900_Underlined}, {14, 400, false, SegoeUI_14_400},
        {14, 900, true, SegoeUI_14_900_Underlined}, {14, 500, false, SegoeUI_14_500},
        {14, 900, false, SegoeUI_14_900},           {25, 900, false, SegoeUI_25_900},
        {22, 400, false, SegoeUI_22_400},           {20, 900, false, SegoeUI_20_900},
    };
    for (const Entry& row : rows)
    {
        if (row.height == cellHeight && row.weight == weight && row.underline == underline)
            return row.accessor();
    }
    return nullptr;
}
} // namespace SharedFonts
