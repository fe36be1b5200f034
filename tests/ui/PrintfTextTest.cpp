// The one-pass filling of string-table fields, and the cleaning of outside texts for one-line labels.
#include "ui/common/PrintfText.h"

#include <gtest/gtest.h>

namespace
{
struct FormatCase
{
    const char16_t* pattern;
    std::initializer_list<PrintfArg> args;
    const char16_t* expected;
};

TEST(PrintfTextTest, FillsFieldsInOnePass)
{
    const FormatCase cases[] = {
        {u"%d VERALTETE Treiber gefunden!", {qint64(12)}, u"12 VERALTETE Treiber gefunden!"},
        {u"%s (%d/%d)",
         {QStringLiteral("Download gestartet..."), qint64(1), qint64(3)},
         u"Download gestartet... (1/3)"},
        // what an argument brings in is never read as a format
        {u"%s (%d/%d)", {QStringLiteral("%s %d %1 %%"), qint64(2), qint64(3)}, u"%s %d %1 %% (2/3)"},
        {u"%d/%d KB", {qint64(3) * 1024 * 1024 * 1024, qint64(-5)}, u"3221225472/-5 KB"},
        {u"100%% %x %", {}, u"100% %x %"},
        // a field without an argument left stays as it is
        {u"%d and %d", {qint64(1)}, u"1 and %d"},
        {u"%1 %s", {QStringLiteral("a")}, u"%1 a"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatPrintf(QString::fromUtf16(c.pattern), c.args), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.pattern).toStdString();
}

TEST(PrintfTextTest, DisplayTextCleansOutsideTexts)
{
    EXPECT_EQ(DisplayText(QStringLiteral("Net\x01work\nCard\t%s")), QStringLiteral("Net work Card %s"));
    // overrides and isolates are dropped, marks stay
    EXPECT_EQ(DisplayText(QString::fromUtf16(u"A\u202Eevil\u202C\u2067x\u2069\u200Fb")),
              QString::fromUtf16(u"Aevilx\u200Fb"));
    EXPECT_EQ(DisplayText(QString(100000, u'x')).size(), 512);
    // a cut never leaves half of a surrogate pair
    const QString emoji = QString(511, u'a') + QString::fromUtf16(u"\U0001F600");
    EXPECT_EQ(DisplayText(emoji).size(), 511);
    EXPECT_EQ(DisplayText(QString()), QString());
}
} // namespace
