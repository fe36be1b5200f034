#include "ui/controls/PieChartWnd.h"

#include "ui/common/Drawing.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Angles run clockwise from the x axis with y pointing down; QPainterPath's run counter-clockwise.
QPainterPath Sector(const QRectF& ellipse, double startDegrees, double sweepDegrees)
{
    QPainterPath path;
    path.moveTo(ellipse.center());
    path.arcTo(ellipse, -startDegrees, -sweepDegrees);
    path.closeSubpath();
    return path;
}

QPointF PointOnEllipse(const QRectF& ellipse, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    return {ellipse.center().x() + ellipse.width() / 2 * std::cos(radians),
            ellipse.center().y() + ellipse.height() / 2 * std::sin(radians)};
}

QLinearGradient VerticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

QFont MakeFont(const QString& family, int style, double points)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSizeF(points);
    font.setBold(style & CPieChartWnd::FontStyleBold);
    font.setItalic(style & CPieChartWnd::FontStyleItalic);
    font.setUnderline(style & CPieChartWnd::FontStyleUnderline);
    font.setStrikeOut(style & CPieChartWnd::FontStyleStrikeout);
    return font;
}

constexpr int kLegendFontPoints = 10;
const QColor kLegendBoxFrame(185, 185, 185);
// Under the title box; the window's own choice.
const QColor kTitleBackground(255, 255, 255);
} // namespace

CPieChartWnd::CPieChartWnd(QWidget* parent) : QWidget(parent)
{
    // The legend scroll bar exists from the start but stays hidden until the legend needs it.
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("1"));
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &CPieChartWnd::OnVScroll);
}

CPieChartWnd::~CPieChartWnd() = default;

bool CPieChartWnd::Create(const QString& title, const QRect& rect, QWidget* parent, int id)
{
    m_title = title;
    if (!parent)
        return false; // a child window needs its parent
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect);
    const QRect client(QPoint(0, 0), rect.size());
    m_scrollBar->setGeometry(client.right() + 1 - 40, client.top() + 10, 20, client.height() - 20);
    show();
    return true;
}

QRect CPieChartWnd::GetPlotRect() const
{
    QRect plot(QPoint(0, 0), size());
    plot.setRight(m_legendLeft - 1);
    if (plot.width() < plot.height())
        plot.setHeight(plot.width());
    else
        plot.setWidth(plot.height());
    const int side = std::max(plot.width(), 10);
    return {plot.topLeft(), QSize(side, side)};
}

void CPieChartWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CPieChartWnd::Layout()
{
    const int clientWidth = width();
    m_legendLeft = std::max(clientWidth * 2 / 3, 40);
    const int rightMargin = clientWidth / 20;
    m_rowHeight = 18;
    const QRect plot = GetPlotRect();
    m_rowSpacing = std::min(plot.height() / 20, 18);
    m_scrollBar->setGeometry(clientWidth - rightMargin, plot.top(), 20, plot.height());
    // An empty legend has no height (not a negative one).
    m_legendHeight = std::max(0, GetSliceCount() * (m_rowHeight + m_rowSpacing) - m_rowSpacing);
    SetUpScrollBar();
    OnVScroll(m_scrollBar->value());
}

void CPieChartWnd::SetUpScrollBar()
{
    const int page = GetPlotRect().height();
    m_scrollBar->setPageStep(page);
    m_scrollBar->setSingleStep(m_rowHeight + m_rowSpacing);
    m_scrollBar->setRange(0, std::max(0, m_legendHeight - page));
    m_scrollBar->setVisible(m_legendHeight > page);
}

void CPieChartWnd::OnVScroll(int position)
{
    const int pitch = m_rowHeight + m_rowSpacing;
    m_firstVisibleRow = pitch > 0 ? position / pitch : 0;
    update();
}

int CPieChartWnd::AddSlice(const Slice& slice)
{
    const int key = m_nextSliceKey++;
    m_slices.emplace(key, std::make_unique<Slice>(slice));
    return key;
}

const CPieChartWnd::Slice* CPieChartWnd::GetSlice(int key) const
{
    const auto found = m_slices.find(key);
    return found == m_slices.end() ? nullptr : found->second.get();
}

void CPieChartWnd::SetLegendFont(const QString& family, int style)
{
    m_legendFontFamily = family;
    m_legendFontStyle = style;
}

void CPieChartWnd::SetTitleFont(const QString& family, int style)
{
    m_titleFontFamily = family;
    m_titleFontStyle = style;
}

void CPieChartWnd::SetGradientColours(const QColor& first, const QColor& second)
{
    m_gradientColour1 = first;
    m_gradientColour2 = second;
}

void CPieChartWnd::RequestSave(const QString& fileName)
{
    m_saveFileName = fileName;
    m_saveRequested = true;
}

QColor CPieChartWnd::Lighten(const QColor& colour, int amount)
{
    const auto channel = [amount](int c) { return std::min(255, c + amount * (255 - c) / 255); };
    return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()), 255);
}

QFont CPieChartWnd::LegendFont() const
{
    return MakeFont(m_legendFontFamily, m_legendFontStyle, kLegendFontPoints);
}

void CPieChartWnd::SendPendingResize()
{
    // A window that was never shown has not had its resize event yet; the layout depends on it.
    if (!testAttribute(Qt::WA_PendingResizeEvent))
        return;
    setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(size(), QSize());
    QCoreApplication::sendEvent(this, &event);
}

QImage CPieChartWnd::RenderChart()
{
    SendPendingResize();
    const QSize client = size();
    if (client.isEmpty())
        return {};
    QImage image(client, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {}; // nothing to draw into: the paint draws nothing
    // Point sizes as the window's screen has them.
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (m_titleFlag)
            DrawTitle(painter, client);
        const QRect plot = GetPlotRect();
        DrawInBands(painter, image.rect(),
                    [&](QPainter& band)
                    {
                        switch (m_chartStyle)
                        {
                        case 0:
                            DrawStyle0(band, plot);
                            break;
                        case 1:
                            DrawStyle1(band, plot);
                            break;
                        case 2:
                            DrawStyle2(band, plot);
                            break;
                        default:
                            break;
                        }
                    });
        DrawLegend(painter, plot);
        if (m_percentageLabels)
            DrawPercentages(painter, plot);
    }
    SaveImage(image);
    return image;
}

void CPieChartWnd::paintEvent(QPaintEvent*)
{
    const QImage chart = RenderChart();
    if (chart.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, chart);
}

void CPieChartWnd::DrawTitle(QPainter& painter, const QSize& client)
{
    painter.fillRect(QRect(QPoint(0, 0), client), kTitleBackground);
    const QRectF box(0, 0, std::max(client.width(), 20), std::max(client.height(), 10));
    QPainterPath rounded;
    rounded.addRoundedRect(box, 30, 30); // corner arcs of 60 pixels
    painter.fillPath(rounded, VerticalGradient(box, m_gradientColour1, m_gradientColour2));

    const double points = std::min(client.height() / 10.0, 20.0);
    if (points <= 0 || m_title.isEmpty())
        return;
    const QFont font = MakeFont(m_titleFontFamily, m_titleFontStyle, points);
    painter.setFont(font);
    painter.setPen(m_textColour);
    const QRectF line(0, 30, client.width(), QFontMetricsF(font, painter.device()).height());
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_title);
}

void CPieChartWnd::DrawHighlight(QPainter& painter, const QRectF& ellipse, float start, float sweep)
{
    const QPainterPath sector = Sector(ellipse, start, sweep);
    QColor fill = m_highlightColour;
    fill.setAlpha(100);
    painter.fillPath(sector, fill);
    painter.strokePath(sector, QPen(m_highlightColour, 1));
}

void CPieChartWnd::DrawStyle0(QPainter& painter, const QRectF& plot)
{
    const double inset = plot.width() / 15.0;
    const QRectF inner = plot.adjusted(inset, inset, -inset, -inset);
    float angle = m_startAngle;
    for (const auto& [key, slice] : m_slices)
    {
        const QPainterPath outer = Sector(plot, angle, slice->sweepAngle);
        painter.fillPath(outer, VerticalGradient(plot, slice->colour1, slice->colour2));
        painter.fillPath(Sector(inner, angle, slice->sweepAngle),
                         VerticalGradient(inner, slice->colour2, slice->colour1));
        painter.strokePath(outer, QPen(Lighten(slice->colour3, 160), 1));
        if (slice->highlighted)
            DrawHighlight(painter, plot, angle, slice->sweepAngle);
        angle += slice->sweepAngle;
    }
}

void CPieChartWnd::DrawStyle1(QPainter& painter, const QRectF& plot)
{
    const double inset = plot.width() / 25.0;
    const QRectF inner = plot.adjusted(inset, inset, -inset, -inset);
    float angle = m_startAngle;
    for (const auto& [key, slice] : m_slices)
    {
        painter.fillPath(Sector(plot, angle, slice->sweepAngle),
                         VerticalGradient(plot, slice->colour2, slice->colour3));
        painter.fillPath(Sector(inner, angle, slice->sweepAngle),
                         VerticalGradient(inner, slice->colour3, slice->colour1));
        if (slice->highlighted)
            DrawHighlight(painter, plot, angle, slice->sweepAngle);
        angle += slice->sweepAngle;
    }
    // Separators between the slices, in a pen made from the gradient colours.
    const QPen separator(QBrush(VerticalGradient(plot, m_gradientColour1, m_gradientColour2)),
                         m_legendLeft / 150.0);
    painter.setPen(separator);
    angle = m_startAngle;
    for (const auto& [key, slice] : m_slices)
    {
        painter.drawLine(plot.center(), PointOnEllipse(plot, angle));
        angle += slice->sweepAngle;
    }
}

void CPieChartWnd::DrawStyle2(QPainter& painter, const QRectF& plot)
{
    const double side = plot.width();
    const double shrink = side * m_tiltAngle / 180.0;
    const double offset = shrink / 2 * m_depthFactor;
    const QRectF flat(plot.left(), plot.top() + shrink / 2, side, side - shrink);
    const QRectF top = flat.translated(0, -offset);
    const QRectF bottom = flat.translated(0, offset);

    float angle = m_startAngle;
    if (offset > 0)
    {
        // The rim between the two layers, slice by slice.
        for (const auto& [key, slice] : m_slices)
        {
            const double end = angle + slice->sweepAngle;
            QPainterPath rim;
            rim.moveTo(PointOnEllipse(top, angle));
            rim.arcTo(top, -angle, -slice->sweepAngle);
            rim.lineTo(PointOnEllipse(bottom, end));
            rim.arcTo(bottom, -end, slice->sweepAngle);
            rim.closeSubpath();
            painter.fillPath(rim, VerticalGradient(bottom, slice->colour1, slice->colour2));
            painter.strokePath(rim, QPen(slice->colour3, 0.5));
            angle = float(end);
        }
    }
    angle = m_startAngle;
    for (const auto& [key, slice] : m_slices)
    {
        const QPainterPath sector = Sector(top, angle, slice->sweepAngle);
        painter.fillPath(sector, VerticalGradient(top, slice->colour2, slice->colour1));
        painter.strokePath(sector, QPen(slice->colour3, 1));
        if (slice->highlighted)
            DrawHighlight(painter, top, angle, slice->sweepAngle);
        angle += slice->sweepAngle;
    }
}

void CPieChartWnd::DrawLegend(QPainter& painter, const QRect& plot)
{
    const QFont font = LegendFont();
    const QFontMetrics metrics(font, painter.device());
    const int shareColumn = metrics.horizontalAdvance(QStringLiteral("100.00%"));
    const int pitch = m_rowHeight + m_rowSpacing;
    const int box = m_rowHeight - 4;
    const int bottom = plot.top() + plot.height();
    const int labelLeft = m_legendLeft + box + 6;
    const int labelRight = width() - width() / 20 - shareColumn;

    painter.save();
    painter.setFont(font);
    int row = 0;
    int y = plot.top();
    for (const auto& [key, slice] : m_slices)
    {
        if (row++ < m_firstVisibleRow)
            continue;
        if (y + m_rowHeight > bottom)
            break;
        const QRect boxRect(m_legendLeft, y + 2, box, box);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(boxRect, Lighten(slice->colour3, 20));
        painter.setPen(QPen(kLegendBoxFrame, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(boxRect.adjusted(0, 0, -1, -1));
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (labelRight > labelLeft)
        {
            painter.setPen(m_textColour);
            const QString label = metrics.elidedText(slice->label, Qt::ElideRight, labelRight - labelLeft);
            painter.drawText(QRect(labelLeft, y, labelRight - labelLeft, m_rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        }
        y += pitch;
    }
    painter.restore();
}

void CPieChartWnd::DrawPercentages(QPainter& painter, const QRectF& plot)
{
    QRectF face = plot;
    if (m_chartStyle == 2)
    {
        const double shrink = plot.width() * m_tiltAngle / 180.0;
        face = QRectF(plot.left(), plot.top() + shrink / 2, plot.width(), plot.width() - shrink)
                   .translated(0, -shrink / 2 * m_depthFactor);
    }
    // Labels sit at two thirds of the radius, on the slice's middle angle.
    const QRectF labelEllipse(face.center().x() - face.width() / 3, face.center().y() - face.height() / 3,
                              face.width() * 2 / 3, face.height() * 2 / 3);
    painter.save();
    painter.setFont(LegendFont());
    painter.setPen(m_textColour);
    float angle = m_startAngle;
    for (const auto& [key, slice] : m_slices)
    {
        const QPointF at = PointOnEllipse(labelEllipse, angle + slice->sweepAngle / 2);
        const QString text = QString::asprintf("%.2f", double(slice->share) * 100) + QLatin1Char('%');
        painter.drawText(QRectF(at.x() - 50, at.y() - 20, 100, 40), Qt::AlignCenter | Qt::TextSingleLine,
                         text);
        angle += slice->sweepAngle;
    }
    painter.restore();
}

bool CPieChartWnd::SaveImage(const QImage& bitmap)
{
    if (!m_saveRequested)
        return false;
    m_saveRequested = false;
    // The type comes from the file name's extension (after its last "."), whatever its case.
    const QString extension = QFileInfo(m_saveFileName).suffix().toLower();
    QByteArray format;
    if (GetEncoderClsid(QStringLiteral("image/") + extension, &format) < 0)
        return false;
    return bitmap.save(m_saveFileName, format.constData());
}

int CPieChartWnd::GetEncoderClsid(const QString& mimeType, QByteArray* format)
{
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    for (int index = 0; index < mimeTypes.size(); ++index)
    {
        if (QString::fromLatin1(mimeTypes[index]) != mimeType)
            continue;
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeTypes[index]);
        if (formats.isEmpty())
            return -1;
        if (format)
            *format = formats.first();
        return index;
    }
    return -1;
}
