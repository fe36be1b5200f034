#pragma once
// A child window that draws a pie chart of labelled shares, with a legend beside the pie, optional percentage
// labels on the slices and an optional title box, and that can write the chart to an image file.
//
// The top bar keeps one as a member without ever creating its window; the control is therefore a plain
// QWidget that works without Create() and can render itself into a QImage (RenderChart).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QPainter;
class QScrollBar;

class CPieChartWnd : public QWidget
{
    Q_OBJECT

public:
    // One slice of the pie. Whoever adds slices keeps share and sweep consistent with the others.
    struct Slice
    {
        QString label;
        float share = 0;      // share of the total, 0 to 1
        float sweepAngle = 0; // degrees, clockwise
        QColor colour1;       // ARGB
        QColor colour2;
        QColor colour3;
        bool highlighted = false;
    };

    // GDI+-style font style bits of the legend and title fonts.
    enum FontStyle
    {
        FontStyleRegular = 0,
        FontStyleBold = 1,
        FontStyleItalic = 2,
        FontStyleUnderline = 4,
        FontStyleStrikeout = 8,
    };

    explicit CPieChartWnd(QWidget* parent = nullptr);
    ~CPieChartWnd() override;

    // Window creation: stores the title, then makes this a visible child of the parent at the rectangle, with
    // the control id as its object name, and places the legend scroll bar.
    bool Create(const QString& title, const QRect& rect, QWidget* parent, int id);

    // The square in which the pie is drawn.
    QRect GetPlotRect() const;
    // Writes the bitmap to the requested file; true when a save was requested and done. The request is
    // cleared.
    bool SaveImage(const QImage& bitmap);
    // Index of the image writer for the MIME type ("image/png"), with its format name as out-parameter; -1
    // when there is none.
    static int GetEncoderClsid(const QString& mimeType, QByteArray* format);

    // Steps 1-6 of a paint: the chart drawn into a new image of the client size (and saved when requested).
    // A null image when the client area is empty.
    QImage RenderChart();

    // Each channel moved toward white by amount/255; the result is opaque.
    static QColor Lighten(const QColor& colour, int amount);

    // Setting up the chart (nothing in the program does; tests and future callers use these).
    int AddSlice(const Slice& slice);
    const Slice* GetSlice(int key) const;
    int GetSliceCount() const { return int(m_slices.size()); }
    void SetChartStyle(int style) { m_chartStyle = style; }
    int GetChartStyle() const { return m_chartStyle; }
    void SetStartAngle(float degrees) { m_startAngle = degrees; }
    void SetTiltAngle(float degrees) { m_tiltAngle = degrees; }
    void SetDepthFactor(float factor) { m_depthFactor = factor; }
    void SetLegendFont(const QString& family, int style);
    void SetTitleFont(const QString& family, int style);
    void SetTextColour(const QColor& colour) { m_textColour = colour; }
    void SetGradientColours(const QColor& first, const QColor& second);
    void SetHighlightColour(const QColor& colour) { m_highlightColour = colour; }
    void SetPercentageLabels(bool on) { m_percentageLabels = on; }
    void SetTitleFlag(bool on) { m_titleFlag = on; }
    QString GetTitle() const { return m_title; }
    void RequestSave(const QString& fileName);
    bool IsSaveRequested() const { return m_saveRequested; }

    // Layout as the last resize left it.
    int GetLegendLeft() const { return m_legendLeft; }
    int GetLegendHeight() const { return m_legendHeight; }
    int GetRowHeight() const { return m_rowHeight; }
    int GetRowSpacing() const { return m_rowSpacing; }
    int GetFirstVisibleRow() const { return m_firstVisibleRow; }
    QScrollBar* GetLegendScrollBar() const { return m_scrollBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void SetUpScrollBar();
    void OnVScroll(int position);
    void DrawTitle(QPainter& painter, const QSize& client);
    void DrawStyle0(QPainter& painter, const QRectF& plot);
    void DrawStyle1(QPainter& painter, const QRectF& plot);
    void DrawStyle2(QPainter& painter, const QRectF& plot);
    void DrawHighlight(QPainter& painter, const QRectF& plot, float start, float sweep);
    void DrawLegend(QPainter& painter, const QRect& plot);
    void DrawPercentages(QPainter& painter, const QRectF& plot);
    QFont LegendFont() const;
    void SendPendingResize();

    QScrollBar* m_scrollBar = nullptr;
    float m_startAngle = 0;
    float m_tiltAngle = 0;
    float m_depthFactor = 0.5f;
    int m_rowHeight = 20;
    int m_rowSpacing = 30;
    int m_legendLeft = 0;
    int m_legendHeight = 0;
    int m_firstVisibleRow = 0;
    QString m_legendFontFamily;
    int m_legendFontStyle = 0;
    QColor m_textColour{0, 0, 0, 255};
    QColor m_gradientColour1{255, 255, 255, 255};
    QColor m_gradientColour2{255, 255, 255, 255};
    QColor m_highlightColour{107, 230, 255, 255};
    bool m_percentageLabels = false;
    bool m_titleFlag = false;
    QString m_title;
    QString m_titleFontFamily;
    int m_titleFontStyle = 0;
    QString m_saveFileName;
    bool m_saveRequested = false;
    std::map<int, std::unique_ptr<Slice>> m_slices;
    int m_nextSliceKey = 0;
    int m_chartStyle = 2;
};
