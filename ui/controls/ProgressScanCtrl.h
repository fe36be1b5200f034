#pragma once
// The progress bar of the scan progress view and the download progress dialog: a flat white track with a
// green fill for the part done, 2 pixels inside its edges (the page draws the grey frame around it). It keeps
// the bar's range and position as the Windows progress bar does (default range 0..100, a step of 10), with
// StepIt and a position that is clamped to the range.
#include <QWidget>

class CProgressScanCtrl : public QWidget
{
    Q_OBJECT

public:
    explicit CProgressScanCtrl(QWidget* parent = nullptr);

    // PBM_SETRANGE: the bounds; the position is clamped into them.
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // PBM_SETSTEP and PBM_STEPIT: one step forward; past the upper bound the bar starts again at the lower.
    void SetStep(int step) { m_step = step; }
    int Step() const { return m_step; }
    void StepIt();
    // PBM_SETPOS: clamped into the range.
    void SetPos(int position);
    int Pos() const { return m_pos; }

    // The colours it draws with (for tests).
    static QColor FillColour();
    static QColor TrackColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 10;
    int m_pos = 0;
};
