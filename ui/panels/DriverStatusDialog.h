#pragma once
// The driver status page, the third tab ("Treiberstatus") of the home view: the status grid with the numbers
// of outdated, ignored, current and all scanned drivers, two "Mehr" buttons that open the results view on its
// outdated or ignored tab, the info block and the download panel. It reads the store's counts once, when it
// is made; only the download panel follows the engine afterwards.
//
// The page is complete when its constructor returns (the template's OnInitDialog runs there); it is 399 x 201
// dialog units ("Arial" 8 template). Its commands go to the frame (ui/common/FrameCommands.h): 1003 and 1106
// call SwitchView(2, 0) and SwitchView(2, 1), the download button (1053) DownloadDrivers with a map of its
// own holding the store's outdated records.
#include "engine/DataStore.h"
#include "ui/panels/DownloadAll.h"

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>

class CGUIManager;
class CStaticInfoControl;
class CTransparentButton;

// A cell of the status grid: a text drawn left-aligned, vertically centred on one line, ending in "..." when
// it is too long. It cannot be edited or selected.
class CGridCenterItem : public QTableWidgetItem
{
public:
    explicit CGridCenterItem(const QString& text);
};

// The display-only grid of the status page: rows of 41 pixels, no header, no grid lines, no selection; clicks
// and keys change nothing and never take the focus. Column 0 holds a 38 x 38 picture of bitmap 200 by the
// item's image index (Qt::UserRole), column 1 a CGridCenterItem.
class CDriveGridControl : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 41;
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit CDriveGridControl(QWidget* parent = nullptr);
    // Row height 41 whatever the font, the shared font Segoe UI 17/900, white background, no lines.
    void StyleStatusGrid();
    // Adds a row: the picture of image index in column 0, text in colour in column 1.
    void AddStatusRow(int image, const QString& text, const QColor& colour);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class CDriverDialog : public QWidget
{
    Q_OBJECT

public:
    // Reads store (null: the process-wide one); the download panel listens to manager (null: the
    // process-wide one).
    explicit CDriverDialog(QWidget* parent = nullptr, CDataStore* store = nullptr,
                           CGUIManager* manager = nullptr);
    ~CDriverDialog() override;

    // The four rows of the grid: outdated, ignored, current, all. While the store's devices are unchecked,
    // the outdated row says that nothing was checked (after an answer in part: it counts the offers read) and
    // the current row counts current as the devices not checked, in grey with the blue information disc:
    // nothing is called current.
    void BuildStatusGrid(int total, int outdated, int ignored, int current);
    // The info block for that many outdated drivers.
    void SetStatusText(int outdated);

    // The row texts, and the body of the info block with its count, as the page shows them (for tests too).
    // check: whether the driver service checked the devices, and if not why; unchecked devices are never
    // said to be current.
    static QString StatusRowText(int row, int count,
                                 CDataStore::DriverCheck check = CDataStore::DriverCheck::Checked);
    struct InfoTexts
    {
        QString title, lead, body, subtitle, footer, count;
    };
    static InfoTexts StatusInfo(int outdated,
                                CDataStore::DriverCheck check = CDataStore::DriverCheck::Checked);
    // The grey of the row of devices not checked.
    static QColor UncheckedColour() { return QColor(105, 105, 105); }

    CDriveGridControl* Grid() const { return m_grid; }
    CDownloadAll& DownloadPanel() { return m_downloadAll; }
    CStaticInfoControl* Info() const { return m_info; }
    CTransparentButton* MoreOutdated() const { return m_moreOutdated; }
    CTransparentButton* MoreIgnored() const { return m_moreIgnored; }

    // Commands 1003, 1106 and 1053.
    void OnMoreOutdated();
    void OnMoreIgnored();
    void OnDownloadAll();

private:
    void OnInitDialog();

    CDataStore& m_store;
    // read with the counts, when the page is made
    CDataStore::DriverCheck m_check = CDataStore::DriverCheck::Checked;
    CDriveGridControl* m_grid = nullptr;
    CDownloadAll m_downloadAll;
    CStaticInfoControl* m_info = nullptr;
    CTransparentButton* m_moreOutdated = nullptr;
    CTransparentButton* m_moreIgnored = nullptr;
    QWidget* m_placeholder = nullptr;
};
