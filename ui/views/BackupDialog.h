#pragma once
// The backup page (view 4): a title, a sentence, "Alle sichern" that backs up every device of the store, a
// list of the present devices with an installed driver grouped by class, each with a "Sichern" button, and
// the driver details of the clicked device at the bottom. The backups themselves run in the main frame
// (FrameCommands()->BackupDrivers), which always gets a map of its own.
#include "ui/controls/TransparentButton.h"
#include "ui/views/PageView.h"

#include <QAbstractScrollArea>
#include <QString>

#include <functional>
#include <vector>

class CDataStore;
class CDeviceInfo;
class CDriverInfoCtrl;
class CStaticGradientHeader;

// The backup page's device list: header rows per device class (sorted by class description, code units) and
// two-line device rows (name, then manufacturer and installed driver date) in hardware-identifier order, each
// with a "Sichern" button. Rows keep the hardware identifier by value; a click looks the record up in the
// store. A left click on a device row selects it and reports the record; a click on a row's button hands a
// one-device map to the frame's backup. There is no context menu.
class CBackupDeviceGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 35;

    struct Row
    {
        bool header = false;
        QString text;   // class description or device name (one line)
        QString status; // "<manufacturer> – Aktuelles: <date>"
        QString hardwareId;
        int classImage = 0;
    };

    explicit CBackupDeviceGrid(QWidget* parent, CDataStore& store);

    // Columns: the device text and the button, widths at 96 DPI scaled.
    void SetColumnWidths(int textWidth, int buttonWidth);
    // Lists the store's devices that pass the filter mask (DeviceFilter).
    void Fill(int filter);
    // Called with the record of a clicked device row (only when the store still holds it).
    void SetSelectionHandler(std::function<void(const CDeviceInfo*)> handler)
    {
        m_onSelect = std::move(handler);
    }

    const std::vector<Row>& Rows() const { return m_rows; }
    int SelectedRow() const { return m_selected; }
    // The row of a device, or -1.
    int RowOf(const QString& hardwareId) const;
    // Row and button rectangles in the viewport.
    QRect RowRect(int row) const;
    QRect ButtonRect(int row) const;

    // Selects the device's row and reports its record, as a click does; false when there is no such row.
    bool SelectDevice(const QString& hardwareId);
    // What a click on a row's button does: a one-device map to the frame's backup; nothing when the record is
    // gone from the store.
    void OnRowButtonClicked(int row);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int RowAt(const QPoint& point) const;
    void UpdateScrollBar();
    void Select(int row);

    CDataStore& m_store;
    std::vector<Row> m_rows;
    int m_textWidth = 460;
    int m_buttonWidth = 100;
    int m_selected = -1;
    int m_hotButton = -1;
    int m_pressedButton = -1;
    ButtonImageSet m_skin;
    std::function<void(const CDeviceInfo*)> m_onSelect;
};

class CBackupDialog : public CPageView
{
    Q_OBJECT

public:
    // Control ids (object names).
    static constexpr int kTitleId = 1112;
    static constexpr int kSentenceId = 1118;
    static constexpr int kHintId = 1225;
    static constexpr int kGridId = 3;
    static constexpr int kBackupAllId = 1169;

    // store: where the devices come from; none is the program's store.
    explicit CBackupDialog(QWidget* parent = nullptr, CDataStore* store = nullptr);

    void OnInitialUpdate() override;
    int ViewId() const override { return 4; }

    // "Alle sichern": every device of the store, listed or not, in a map of the frame's own.
    void OnBackupAll();
    // A device row was clicked.
    void OnSelect(const CDeviceInfo* device);

    CBackupDeviceGrid* Grid() const { return m_grid; }
    CTransparentButton* BackupAllButton() const { return m_backupAll; }
    CDriverInfoCtrl* Details() const { return m_details; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDataStore& Store() const;
    void PlaceChildren();

    CDataStore* m_store;
    CStaticGradientHeader* m_title = nullptr;
    CStaticGradientHeader* m_sentence = nullptr;
    CStaticGradientHeader* m_hint = nullptr;
    CBackupDeviceGrid* m_grid = nullptr;
    CTransparentButton* m_backupAll = nullptr;
    CDriverInfoCtrl* m_details = nullptr;
    bool m_initialised = false;
};
