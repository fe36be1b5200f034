#pragma once
// The result grid: the devices of the store's map that pass a state filter, grouped under one header row per
// device class. A device row shows the class picture, the device name and a status line, and optionally a
// button that downloads, installs or backs up that one device's driver. The grid serves the three tabs of the
// scan results view and the backup view; in the results view a right click on a device row toggles the
// device's ignore mark.
//
// One model and one view: the rows are plain values in CResultGridModel and a delegate paints header rows,
// device rows and row buttons, so that a grid of many thousand devices costs one widget. Rows keep the
// hardware identifier of their device, never the record: every action looks the record up in the store again.
//
// Threads: everything runs on the user-interface thread. The grid (not each button) is registered with the
// notification broadcaster for the whole life of the widget; a download's OnDownloadItemFinished reaches it
// on the user-interface thread and relabels the buttons there. Rebuilding the rows (after an ignore toggle)
// frees no registered handler, so it is safe while a download reports.
#include "engine/DeviceInfo.h"
#include "ui/GUIManager.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <map>
#include <vector>

class CDataStore;
class QMenu;
class QAction;

// Told which device the user clicked (the backup view shows its driver details).
class ISelectionHandler
{
public:
    virtual void OnSelect(CDeviceInfo* device) = 0;

protected:
    ~ISelectionHandler() = default;
};

// The window that holds result grids and builds them again after the user changed an ignore mark (the scan
// results view). A grid looks for it among its ancestors; without one, right clicks show no menu.
class IResultGridOwner
{
public:
    // Builds every grid again from the store and saves the scan; the record is not used.
    virtual void RebuildGrids(CDeviceInfo* device) = 0;

protected:
    ~IResultGridOwner() = default;
};

// Class description -> hardware identifiers, the keys in the order of their UTF-16 code units, each list in
// insertion order.
using DeviceGroups = std::map<QString, std::vector<QString>>;

// Where the grids take the store, the package state and the broadcaster from. Empty members mean the
// program's own (CDataStore::GetInstance(), CDataManager::FindDownloadedPackage, CGUIManager::GetInstance());
// tests install their own with SetResultGridServices before they build grids.
struct ResultGridServices
{
    CDataStore* store = nullptr;
    // 0 no package, 1 an ".exe" or ".msi" package, 2 another file
    std::function<int(const QString& hardwareId)> findPackage;
    CGUIManager* broadcaster = nullptr;

    CDataStore& Store() const;
    int FindPackage(const QString& hardwareId) const;
    CGUIManager& Broadcaster() const;
};
// Installs the services that grids built from now on use; returns the previous ones.
ResultGridServices SetResultGridServices(ResultGridServices services);
const ResultGridServices& CurrentResultGridServices();

// One row of a result grid, as the grid keeps it.
struct ResultGridRow
{
    enum class Type
    {
        Header, // a class header: title = class description
        Device, // title = device name
        Notice, // the empty-list notice: title = the notice
    };
    Type type = Type::Header;
    QString title;
    QString status;      // the status line, formatted when the row was made
    QString statusShown; // the same with its parts made displayable (ResultGridText::Displayable)
    QString hardwareId;
    int classImage = 0;
    QColor nameColour;
    // the row button: -1 none, 0 download, 1 install, 2 backup
    int buttonKind = -1;
    int hoverState = 0; // 0 normal, 1 hot, 2 pressed
    // the package state behind a download or install button's label: -1 not asked yet
    int packageState = -1;
};

class CResultGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role
    {
        RowTypeRole = Qt::UserRole + 1,
        StatusRole,
        HardwareIdRole,
    };

    explicit CResultGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ResultGridRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }
    ResultGridRow& MutableRow(int row) { return m_rows[static_cast<size_t>(row)]; }
    const std::vector<ResultGridRow>& Rows() const { return m_rows; }

    void SetColumns(std::vector<std::pair<QString, int>> columns);
    const std::vector<std::pair<QString, int>>& Columns() const { return m_columns; }
    void SetRows(std::vector<ResultGridRow> rows);
    // Tells the views that a row changed its look.
    void RowChanged(int row);

    // The label of a row's button, as the grid shows it (asks for the package state when it is not known).
    using LabelFor = std::function<QString(int row)>;
    void SetLabelFor(LabelFor labelFor) { m_labelFor = std::move(labelFor); }

private:
    std::vector<std::pair<QString, int>> m_columns; // title, width in pixels
    std::vector<ResultGridRow> m_rows;
    LabelFor m_labelFor;
};

class CScanResultGridControl;

// Paints the rows of a result grid.
class CResultGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CResultGridDelegate(CScanResultGridControl* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }

private:
    CScanResultGridControl* m_grid;
};

class CScanResultGridControl : public QTableView, public ICallbackHandler
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;
    static constexpr int kCommandIgnore = 40001;
    // The entry of a row's right-click menu: "Treiber &ignorieren", or for an ignored driver
    // "Treiber nicht &ignorieren".
    static QString IgnoreMenuText(bool ignored);
    // Colours of the grid.
    static QColor SelectedNameColour() { return QColor(121, 65, 41); }
    static QColor StatusColour() { return QColor(102, 102, 102); }
    static QColor HeaderTextColour() { return QColor(65, 65, 65); }
    static QColor NoticeTextColour() { return QColor(128, 128, 128); }
    static QColor FrameColour() { return QColor(225, 225, 225); }

    // A grid with the control id as its object name ("1085" in the results view).
    explicit CScanResultGridControl(QWidget* parent = nullptr, int controlId = 1085);
    ~CScanResultGridControl() override;

    // Columns: title and width in pixels (not scaled).
    void InsertColumn(const QString& title, int width);
    void RemoveAllColumns();
    void RemoveAllRows();
    int ColumnCount() const { return static_cast<int>(m_model.Columns().size()); }

    void GroupDevicesByClass(DeviceGroups& groups, int filter) const;
    void FillGrid(const DeviceGroups& groups, const QColor& nameColour, bool withButtons, int buttonKind);
    void AddEmptyNotice(const QString& text);
    // Appearance, after the rows are in place.
    void SetupGrid();

    // The store the grid lists and acts on, instead of the services' (a page over a store of its own).
    void UseStore(CDataStore& store) { m_services.store = &store; }
    void SetSelectionHandler(ISelectionHandler* handler) { m_selectionHandler = handler; }
    void SetShowNewVersion(bool show) { m_showNewVersion = show; }
    bool ShowsNewVersion() const { return m_showNewVersion; }
    // A not-present device whose name some present device of the store carries as well.
    bool IsHiddenUnpluggedDuplicate(const QString& hardwareId) const;
    void SelectDevice(const QString& hardwareId, int row);
    // Sends the row's device to the frame: download, install or backup by the button's kind.
    void OnRowButtonClicked(int row);

    // Rows as the grid holds them, for the view and for tests.
    const CResultGridModel& Model() const { return m_model; }
    int RowCount() const { return m_model.rowCount(); }
    const ResultGridRow& RowAt(int row) const { return m_model.Row(row); }
    // The label of a row's button ("Herunterladen", "Installieren", "Öffnen", "Sichern"); settles the
    // button's kind the way drawing it does. Empty for a row without a button.
    QString ButtonLabel(int row);
    // The selected-row background of the grid's colour theme.
    QColor SelectedRowColour() const { return m_selectedRowColour; }
    // The cell whose button is drawn hot, as (row, column); (0, 0) means none.
    QPoint HoveredCell() const { return m_hovered; }
    // The rectangle of a cell in the viewport's coordinates.
    QRect CellRect(int row, int column) const;

    // How the ignore menu is shown: by default QMenu::exec at the point; tests pick an item themselves.
    using MenuPicker = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    void SetMenuPicker(MenuPicker picker) { m_menuPicker = std::move(picker); }

    // ICallbackHandler
    void OnDownloadItemFinished(CDeviceInfo* device) override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class CResultGridDelegate;
    bool IsButtonCell(int row, int column) const;
    void SetHoverState(int row, int state);
    // Asks for the package state of a download or install button when it is not known; a download button
    // whose package is there becomes an install button.
    void SettleButton(int row);
    void OnRButtonUp(const QPoint& pos);
    IResultGridOwner* Owner() const;
    // Hidden duplicates among the store's devices: the names of present devices.
    QSet<QString> PresentNames() const;

    ResultGridServices m_services;
    CResultGridModel m_model;
    CResultGridDelegate m_delegate;
    ISelectionHandler* m_selectionHandler = nullptr;
    QPoint m_hovered; // (row, column); (0, 0) none
    bool m_showNewVersion = true;
    QColor m_selectedRowColour = QColor(233, 242, 246);
    int m_pressedRow = -1; // the row whose button the left button went down on
    MenuPicker m_menuPicker;
};
