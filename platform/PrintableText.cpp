#include "platform/PrintableText.h"

#include <QList>

namespace platform
{
QString PrintableText(const QString& text, LineBreaks breaks, int maxCharacters)
{
    QList<uint> characters = text.toUcs4();
    for (uint& c : characters)
    {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control && !(c == u'\n' && breaks == LineBreaks::Keep))
            c = 0xFFFD;
    }
    if (maxCharacters >= 2 && characters.size() > maxCharacters)
    {
        characters.resize(maxCharacters - 1);
        characters.append(0x2026);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), characters.size());
}
} // namespace platform
