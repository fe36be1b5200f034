// The pie chart window, rendered offscreen: layout, legend scrolling, the three styles, the title box and
// saving.
#include "ui/controls/PieChartWnd.h"

#include "support/TempFolder.h"
#include "ui/PixelCheck.h"

#include <QFileInfo>
#include <QImageReader>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace
{
const QColor kRed(200, 0, 0);
const QColor kBlue(0, 0, 200);
const QColor kGreen(0, 160, 0);
const QColor kTransparent(0, 0, 0, 0);

CPieChartWnd::Slice SolidSlice(const QColor& colour, float share, const QString& label = QStringLiteral("x"))
{
    CPieChartWnd::Slice slice;
    slice.label = label;
    slice.share = share;
    slice.sweepAngle = share * 360;
    slice.colour1 = slice.colour2 = slice.colour3 = colour;
    return slice;
}

void AddEqualSlices(CPieChartWnd& chart, int count)
{
    for (int i = 0; i < count; ++i)
        chart.AddSlice(SolidSlice(QColor(10 * i, 100, 200 - 10 * i), 1.0f / count));
}

// A chart that is a real child window of a shown parent (as a control on a page would be).
struct ShownChart
{
    QWidget parent;
    CPieChartWnd chart;

    explicit ShownChart(int slices, QSize size = {600, 300})
    {
        parent.resize(size.width() + 20, size.height() + 20);
        AddEqualSlices(chart, slices);
        EXPECT_TRUE(chart.Create(QStringLiteral("Chart"), QRect(QPoint(0, 0), size), &parent, 4711));
        parent.show();
    }
};
} // namespace

TEST(PieChartWndTest, PlotRectIsTheSquareLeftOfTheLegend)
{
    struct Case
    {
        QSize client;
        QRect plot;
    };
    const Case cases[] = {
        {{600, 300}, {0, 0, 300, 300}}, // width two thirds 400: the height limits
        {{90, 300}, {0, 0, 60, 60}},    // the legend edge limits
        {{30, 300}, {0, 0, 40, 40}},    // the legend edge is at least 40
        {{12, 5}, {0, 0, 10, 10}},      // the side is at least 10
    };
    for (const Case& c : cases)
    {
        CPieChartWnd chart;
        chart.resize(c.client);
        chart.RenderChart(); // the never-shown window gets its layout here
        EXPECT_EQ(chart.GetPlotRect(), c.plot) << c.client.width() << "x" << c.client.height();
    }
}

TEST(PieChartWndTest, CreateMakesAVisibleChildWithTheControlId)
{
    QWidget parent;
    CPieChartWnd chart;
    EXPECT_FALSE(chart.isVisibleTo(&parent));
    ASSERT_TRUE(chart.Create(QStringLiteral("Anteile"), QRect(10, 20, 600, 300), &parent, 1234));
    EXPECT_EQ(chart.parentWidget(), &parent);
    EXPECT_EQ(chart.objectName(), QStringLiteral("1234"));
    EXPECT_EQ(chart.geometry(), QRect(10, 20, 600, 300));
    EXPECT_TRUE(chart.isVisibleTo(&parent));
    EXPECT_EQ(chart.GetTitle(), QStringLiteral("Anteile"));
    EXPECT_EQ(chart.GetLegendScrollBar()->objectName(), QStringLiteral("1"));

    CPieChartWnd orphan;
    EXPECT_FALSE(orphan.Create(QStringLiteral("x"), QRect(0, 0, 10, 10), nullptr, 1));
}

TEST(PieChartWndTest, ResizeLaysOutLegendAndScrollBar)
{
    struct Case
    {
        int slices;
        int legendHeight;
        bool scrollBarShown;
    };
    // 600x300: legend at 400, right margin 30, rows 18 high and 300/20 = 15 apart.
    const Case cases[] = {
        {0, 0, false}, // an empty legend has no height, not -15
        {3, 84, false},
        {9, 282, false},
        {10, 315, true}, // taller than the 300-pixel plot square
    };
    for (const Case& c : cases)
    {
        ShownChart shown(c.slices);
        const CPieChartWnd& chart = shown.chart;
        EXPECT_EQ(chart.GetLegendLeft(), 400);
        EXPECT_EQ(chart.GetRowHeight(), 18);
        EXPECT_EQ(chart.GetRowSpacing(), 15);
        EXPECT_EQ(chart.GetLegendHeight(), c.legendHeight) << c.slices;
        const QScrollBar* bar = chart.GetLegendScrollBar();
        EXPECT_EQ(bar->geometry(), QRect(570, 0, 20, 300));
        EXPECT_EQ(bar->isVisible(), c.scrollBarShown) << c.slices;
        EXPECT_EQ(bar->pageStep(), 300);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), std::max(0, c.legendHeight - 300));
    }

    // Row spacing is at most 18 on a tall chart.
    ShownChart tall(1, {900, 600});
    EXPECT_EQ(tall.chart.GetRowSpacing(), 18);
}

TEST(PieChartWndTest, ScrollingMovesTheFirstLegendRow)
{
    ShownChart shown(0);
    CPieChartWnd& chart = shown.chart;
    const QColor colours[] = {kRed, kBlue, kGreen, QColor(200, 200, 0), QColor(0, 200, 200)};
    for (int i = 0; i < 20; ++i)
        chart.AddSlice(SolidSlice(colours[i % 5], 0.05f));
    shown.parent.resize(641, 321);
    chart.resize(601, 300); // layout again with the new slices (pitch 33)
    ASSERT_TRUE(chart.GetLegendScrollBar()->isVisible());

    chart.GetLegendScrollBar()->setValue(70);
    EXPECT_EQ(chart.GetFirstVisibleRow(), 2);
    const QImage image = chart.RenderChart();
    // The top row's colour box shows the third slice, lightened by 20/255.
    EXPECT_TRUE(PixelIs(image, 406, 8, CPieChartWnd::Lighten(kGreen, 20)));
    EXPECT_TRUE(PixelIs(image, 406, 33 + 8, CPieChartWnd::Lighten(QColor(200, 200, 0), 20)));
}

TEST(PieChartWndTest, LightenMovesTowardWhite)
{
    struct Case
    {
        QColor in;
        int amount;
        QColor out;
    };
    const Case cases[] = {
        {QColor(100, 0, 200, 200), 20, QColor(112, 20, 204, 255)}, // truncated, and opaque
        {QColor(0, 0, 0), 160, QColor(160, 160, 160)},
        {QColor(255, 255, 255), 160, QColor(255, 255, 255)},
        {QColor(10, 20, 30), 255, QColor(255, 255, 255)},
        {QColor(10, 20, 30), 0, QColor(10, 20, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPieChartWnd::Lighten(c.in, c.amount), c.out) << ColourText(c.in).toStdString();
}

TEST(PieChartWndTest, SlicesRunClockwiseFromTheStartAngle)
{
    // A quarter in red, the rest in blue; the plot square is (0,0,300,300) with its centre at (150,150).
    struct Case
    {
        float startAngle;
        QPoint redPoint;
    };
    const Case cases[] = {
        {0, {210, 210}},  // 0..90: lower right (y points down)
        {90, {90, 210}},  // lower left
        {180, {90, 90}},  // upper left
        {-90, {210, 90}}, // upper right
    };
    const QPoint quadrants[] = {{210, 210}, {90, 210}, {90, 90}, {210, 90}};
    for (int style = 0; style <= 2; ++style)
        for (const Case& c : cases)
        {
            CPieChartWnd chart;
            chart.resize(600, 300);
            chart.SetChartStyle(style);
            chart.SetStartAngle(c.startAngle);
            chart.AddSlice(SolidSlice(kRed, 0.25f));
            chart.AddSlice(SolidSlice(kBlue, 0.75f));
            const QImage image = chart.RenderChart();
            for (const QPoint& p : quadrants)
                EXPECT_TRUE(PixelIs(image, p.x(), p.y(), p == c.redPoint ? kRed : kBlue))
                    << "style " << style << " start " << c.startAngle;
            EXPECT_TRUE(PixelIs(image, 5, 5, kTransparent)); // outside the pie
        }
}

TEST(PieChartWndTest, StyleZeroHasAnInnerSectorWithTheReversedGradient)
{
    CPieChartWnd chart;
    chart.resize(600, 300);
    chart.SetChartStyle(0);
    CPieChartWnd::Slice slice = SolidSlice(kRed, 1);
    slice.colour1 = QColor(255, 0, 0);
    slice.colour2 = QColor(0, 0, 255);
    chart.AddSlice(slice);
    const QImage image = chart.RenderChart();
    // The outer sector runs red (top) to blue; the inner one, inset by 300/15 = 20, blue (top) to red.
    const QColor outerTop = image.pixelColor(150, 12);
    const QColor innerTop = image.pixelColor(150, 28);
    const QColor innerBottom = image.pixelColor(150, 272);
    EXPECT_GT(outerTop.red(), 200) << ColourText(outerTop).toStdString();
    EXPECT_GT(innerTop.blue(), 200) << ColourText(innerTop).toStdString();
    EXPECT_GT(innerBottom.red(), 200) << ColourText(innerBottom).toStdString();
}

TEST(PieChartWndTest, StyleOneDrawsSeparatorsInTheGradientPen)
{
    CPieChartWnd chart;
    chart.resize(600, 300);
    chart.SetChartStyle(1);
    chart.SetGradientColours(kGreen, kGreen);
    chart.AddSlice(SolidSlice(kRed, 0.5f));  // 0..180: the lower half
    chart.AddSlice(SolidSlice(kBlue, 0.5f)); // the upper half
    const QImage image = chart.RenderChart();
    EXPECT_TRUE(PixelIs(image, 250, 150, kGreen, 30)); // a line 400/150 pixels wide along the x axis
    EXPECT_TRUE(PixelIs(image, 50, 150, kGreen, 30));
    EXPECT_TRUE(PixelIs(image, 250, 160, kRed));
    EXPECT_TRUE(PixelIs(image, 250, 140, kBlue));
}

TEST(PieChartWndTest, StyleTwoTiltsIntoTwoLayers)
{
    struct Case
    {
        float tilt;
        bool opaqueAt20;
        bool opaqueAt250;
        bool opaqueAt280;
    };
    // Side 300; tilt 90 shrinks the height by 150 and moves the layers 37.5 up and down: the top layer spans
    // y 37.5..187.5, the bottom one 112.5..262.5.
    const Case cases[] = {
        {0, true, true, true}, // one layer: the full circle
        {90, false, true, false},
    };
    for (const Case& c : cases)
    {
        CPieChartWnd chart;
        chart.resize(600, 300);
        chart.SetTiltAngle(c.tilt);
        chart.AddSlice(SolidSlice(kRed, 1));
        const QImage image = chart.RenderChart();
        EXPECT_EQ(image.pixelColor(150, 20).alpha() == 255, c.opaqueAt20) << c.tilt;
        EXPECT_EQ(image.pixelColor(150, 250).alpha() == 255, c.opaqueAt250) << c.tilt;
        EXPECT_EQ(image.pixelColor(150, 280).alpha() == 255, c.opaqueAt280) << c.tilt;
    }
}

TEST(PieChartWndTest, HighlightedSliceGetsTheTranslucentFill)
{
    for (int style = 0; style <= 2; ++style)
    {
        CPieChartWnd chart;
        chart.resize(600, 300);
        chart.SetChartStyle(style);
        CPieChartWnd::Slice slice = SolidSlice(QColor(0, 0, 0), 1);
        slice.highlighted = true;
        chart.AddSlice(slice);
        const QImage image = chart.RenderChart();
        // Black under (107, 230, 255) at alpha 100 (away from the outlines along the start angle).
        EXPECT_TRUE(PixelIs(image, 150, 220, QColor(42, 90, 100))) << style;
    }
}

TEST(PieChartWndTest, LegendRowsShowLightenedBoxesInAGreyFrame)
{
    CPieChartWnd chart;
    chart.resize(600, 300);
    chart.AddSlice(SolidSlice(kRed, 0.5f, QStringLiteral("Eins")));
    chart.AddSlice(SolidSlice(kBlue, 0.25f, QStringLiteral("Zwei")));
    chart.AddSlice(SolidSlice(kGreen, 0.25f, QStringLiteral("Drei")));
    const QImage image = chart.RenderChart();
    // Rows 33 apart from the plot's top; a 14x14 box at the legend's left edge (400), 2 below the row's top.
    const QColor colours[] = {kRed, kBlue, kGreen};
    for (int row = 0; row < 3; ++row)
    {
        const int top = row * 33 + 2;
        EXPECT_TRUE(PixelIs(image, 407, top + 7, CPieChartWnd::Lighten(colours[row], 20))) << row;
        EXPECT_TRUE(PixelIs(image, 400, top + 7, QColor(185, 185, 185))) << row;
        EXPECT_TRUE(PixelIs(image, 413, top + 7, QColor(185, 185, 185))) << row;
        EXPECT_TRUE(PixelIs(image, 407, top, QColor(185, 185, 185))) << row;
        EXPECT_TRUE(PixelIs(image, 407, top + 13, QColor(185, 185, 185))) << row;
        EXPECT_TRUE(PixelIs(image, 399, top + 7, kTransparent)) << row;
    }
    // Nothing below the last row.
    EXPECT_EQ(CountPixels(image, QRect(400, 100, 170, 200), QColor(0, 0, 0), 255), 0);
}

TEST(PieChartWndTest, EmptyChartShowsOnlyWhatTheTitleFlagAdds)
{
    CPieChartWnd chart;
    chart.resize(600, 300);
    const QImage empty = chart.RenderChart();
    EXPECT_EQ(CountPixels(empty, empty.rect(), QColor(0, 0, 0), 255), 0) << "an empty chart draws nothing";

    chart.SetTitleFlag(true);
    chart.SetGradientColours(kBlue, kBlue);
    const QImage titled = chart.RenderChart();
    EXPECT_TRUE(PixelIs(titled, 1, 1, Qt::white));     // outside the rounded corner
    EXPECT_TRUE(PixelIs(titled, 598, 298, Qt::white)); // the corner arcs are 60 pixels
    EXPECT_TRUE(PixelIs(titled, 30, 30, kBlue));
    EXPECT_TRUE(PixelIs(titled, 300, 150, kBlue));
}

TEST(PieChartWndTest, TitleIsDrawnThirtyPixelsBelowTheTopInTheTextColour)
{
    QWidget parent;
    CPieChartWnd chart;
    chart.Create(QStringLiteral("Verteilung"), QRect(0, 0, 600, 300), &parent, 1);
    chart.SetTitleFlag(true);
    chart.SetTextColour(kRed);
    const QImage image = chart.RenderChart();
    EXPECT_EQ(CountPixels(image, QRect(0, 0, 600, 29), kRed), 0);
    EXPECT_GT(CountPixels(image, QRect(200, 30, 200, 30), kRed), 0);
}

TEST(PieChartWndTest, PercentageLabelsSitOnTheirSlices)
{
    CPieChartWnd chart;
    chart.resize(600, 300);
    chart.SetChartStyle(0);
    chart.SetTextColour(QColor(255, 255, 0));
    chart.AddSlice(SolidSlice(kBlue, 0.25f)); // middle angle 45 degrees: lower right
    chart.AddSlice(SolidSlice(kBlue, 0.75f));
    const QRect lowerRight(190, 190, 60, 60);
    const QRect upperRight(190, 50, 60, 60);
    const QColor yellow(255, 255, 0);
    EXPECT_EQ(CountPixels(chart.RenderChart(), lowerRight, yellow), 0);

    chart.SetPercentageLabels(true);
    const QImage image = chart.RenderChart();
    EXPECT_GT(CountPixels(image, lowerRight, yellow), 0);
    EXPECT_EQ(CountPixels(image, upperRight, yellow), 0); // the big slice's label is in the upper left
}

TEST(PieChartWndTest, SaveTakesTheTypeFromTheLastExtension)
{
    struct Case
    {
        QString name;
        QByteArray format; // empty: nothing is written
    };
    const Case cases[] = {
        {QStringLiteral("out.png"), "png"},
        {QStringLiteral("Chart.v2.PNG"), "png"}, // after the last dot, whatever its case
        {QStringLiteral("out.bmp"), "bmp"},
        {QStringLiteral("out.xyz"), ""},
        {QStringLiteral("noextension"), ""},
        {QStringLiteral("folder.v1/noextension"), ""},
    };
    TempFolder folder;
    QDir().mkpath(folder.FilePath(QStringLiteral("folder.v1")));
    for (const Case& c : cases)
    {
        CPieChartWnd chart;
        chart.resize(200, 100);
        chart.AddSlice(SolidSlice(kRed, 1));
        const QString path = folder.FilePath(c.name);
        chart.RequestSave(path);
        EXPECT_TRUE(chart.IsSaveRequested());
        chart.RenderChart();
        EXPECT_FALSE(chart.IsSaveRequested()) << "the request is cleared: " << c.name.toStdString();
        EXPECT_EQ(QFileInfo::exists(path), !c.format.isEmpty()) << c.name.toStdString();
        if (!c.format.isEmpty())
        {
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            EXPECT_EQ(reader.format(), c.format) << c.name.toStdString();
            const QImage saved = reader.read();
            EXPECT_TRUE(PixelIs(saved, 30, 30, kRed)) << c.name.toStdString();
        }
    }
}

TEST(PieChartWndTest, PaintingTheWindowSavesOnceAndShowsTheChart)
{
    TempFolder folder;
    ShownChart shown(0);
    shown.chart.AddSlice(SolidSlice(kRed, 1));
    const QString path = folder.FilePath(QStringLiteral("painted.png"));
    shown.chart.RequestSave(path);
    const QImage grabbed = shown.chart.grab().toImage();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(shown.chart.IsSaveRequested());
    EXPECT_TRUE(PixelIs(grabbed, 150, 150, kRed));

    QFile::remove(path);
    shown.chart.grab();
    EXPECT_FALSE(QFileInfo::exists(path)) << "only one save per request";
}

TEST(PieChartWndTest, EncoderLookupByMimeType)
{
    QByteArray format;
    EXPECT_GE(CPieChartWnd::GetEncoderClsid(QStringLiteral("image/png"), &format), 0);
    EXPECT_EQ(format, "png");
    EXPECT_EQ(CPieChartWnd::GetEncoderClsid(QStringLiteral("image/xyz"), &format), -1);
    EXPECT_EQ(CPieChartWnd::GetEncoderClsid(QStringLiteral("image/"), &format), -1);
}
