/*
 * Shows scan results in a QTableView as a flat list of class header rows, device rows and notice
 * rows, held in CResultGridModel and painted by CResultGridDelegate. Rows are built from the data
 * store under its device lock, grouped by class, and appended to the rows already there. On device
 * rows, column 1 holds a drawn button whose kind and package state choose both its label and its
 * action: 0 downloads, 1 installs, 2 backs up. The mouse handlers keep each row's hover state and
 * the pressed row, and repaint only the button cell. Store, package lookup and broadcaster come
 * from a settable ResultGridServices, falling back to the program's singletons.
 */
#include "ui/grid/ScanResultGridControl.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/TransparentButton.h"
#include "ui/common/FrameCommands.h"
#include "ui/common/ClassImages.h"
#include "ui/grid/ResultGridText.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

using namespace WinText;

namespace
{
constexpr int kLabelDownload = 761; // "Herunterladen"
constexpr int kLabelBackup = 793;   // "Sichern"
constexpr int kLabelInstall = 794;  // "Installieren"
constexpr int kLabelOpen = 795;     // "Öffnen"
constexpr int kUnignoreText = 739;  // "Treiber nicht &ignorieren"
const QString kIgnoreText = QStringLiteral("Treiber &ignorieren");
constexpr int kButtonWait = 100; // ms between the release of a row button and its action

} // namespace

QString CScanResultGridControl::IgnoreMenuText(bool ignored)
{
    // An ignored device offers the resource text for unignoring; otherwise the fixed literal is
    // used.
    return ignored ? platform::LoadStringRes(kUnignoreText) : kIgnoreText;
}

namespace
{
ResultGridServices& Services()
{
    // One function-local set serves every grid; a grid takes it in its constructor.
    static ResultGridServices services;
    return services;
}
} // namespace

// ---- services ----

CDataStore& ResultGridServices::Store() const
{
    // Without a store of its own the data store singleton is used.
    return store ? *store : CDataStore::GetInstance();
}

int ResultGridServices::FindPackage(const QString& hardwareId) const
{
    if (findPackage)
        return findPackage(hardwareId);
    // Without a lookup of its own the data manager's downloaded-package lookup answers.
    return CDataManager::GetInstance()->FindDownloadedPackage(hardwareId);
}

CGUIManager& ResultGridServices::Broadcaster() const
{
    return broadcaster ? *broadcaster : *CGUIManager::GetInstance();
}

ResultGridServices SetResultGridServices(ResultGridServices services)
{
    // The current set is moved out before the new one is moved in, so the caller gets the old set
    // back to restore later.
    ResultGridServices previous = std::move(Services());
    Services() = std::move(services);
    return previous;
}

const ResultGridServices& CurrentResultGridServices()
{
    return Services();
}

// ---- model ----

int CResultGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CResultGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ResultGridRow& row = Row(index.row());
    switch (role)
    {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (index.column() == 0)
            return row.title;
        // The label callback gives the same text the delegate draws, and only for rows that have a
        // button.
        if (index.column() == 1 && row.buttonKind >= 0 && m_labelFor)
            return m_labelFor(index.row());
        return {};
    case RowTypeRole:
        return static_cast<int>(row.type);
    case StatusRole:
        // The status is given for column 0 only.
        return index.column() == 0 ? QVariant(row.status) : QVariant();
    case HardwareIdRole:
        return row.hardwareId;
    default:
        return {};
    }
}

Qt::ItemFlags CResultGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // header and notice rows never look selected; nothing is editable
    if (Row(index.row()).type == ResultGridRow::Type::Device)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

void CResultGridModel::SetColumns(std::vector<std::pair<QString, int>> columns)
{
    // Every change resets the whole model, which also drops the view's selection.
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void CResultGridModel::SetRows(std::vector<ResultGridRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void CResultGridModel::RowChanged(int row)
{
    if (row < 0 || row >= rowCount() || m_columns.empty())
        return;
    // The whole row, from the first to the last column, is marked changed.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- painting ----

CResultGridDelegate::CResultGridDelegate(CScanResultGridControl* grid)
    : QStyledItemDelegate(grid), m_grid(grid)
{
}

QSize CResultGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width is ignored because the grid sets every column width itself; only the fixed row
    // height counts.
    return QSize(0, CScanResultGridControl::kRowHeight);
}

void CResultGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const int rowIndex = index.row();
    const ResultGridRow& row = m_grid->m_model.Row(rowIndex);
    const QRect cell = option.rect;
    // Only device rows show a selection; header and notice rows stay white.
    const bool selected = row.type == ResultGridRow::Type::Device && (option.state & QStyle::State_Selected);
    painter->save();
    painter->fillRect(cell, selected ? m_grid->m_selectedRowColour : QColor(Qt::white));
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    // Drawing is clipped to the cell so that long text never spills into a neighbouring cell.
    painter->setClipRect(cell, Qt::IntersectClip);

    if (row.type != ResultGridRow::Type::Device)
    {
        if (index.column() == 0)
        {
            // the title: single line, vertically centred, 5 pixels in from the left
            painter->setFont(*SharedFonts::SegoeUI_17_900());
            painter->setPen(row.type == ResultGridRow::Type::Notice
                                ? CScanResultGridControl::NoticeTextColour()
                                : CScanResultGridControl::HeaderTextColour());
            Draw(*painter, ResultGridText::Displayable(row.title), cell.adjusted(5, 0, -5, 0),
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
    }
    else if (index.column() == 0)
    {
        // The class picture sits 10 pixels below the cell's top, and the text starts 25 pixels in
        // from the left.
        painter->drawImage(QPoint(cell.left(), cell.top() + 10), ClassImages::ImageFor(row.classImage));
        QRect text = cell;
        text.setLeft(cell.left() + 25);
        painter->setFont(*SharedFonts::SegoeUI_17_900());
        painter->setPen(selected ? CScanResultGridControl::SelectedNameColour() : row.nameColour);
        Draw(*painter, ResultGridText::Displayable(row.title), text, DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The status line starts 16 pixels below the name, in the same rectangle.
        text.setTop(text.top() + 16);
        painter->setFont(*SharedFonts::SegoeUI_15_500());
        painter->setPen(CScanResultGridControl::StatusColour());
        // statusShown was made displayable in FillGrid, so it is drawn without further work.
        Draw(*painter, row.statusShown, text, DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    else if (index.column() == 1 && row.buttonKind >= 0)
    {
        // Getting the label can settle the row's package state, which can turn a download button
        // into an install button.
        const QString label = m_grid->ButtonLabel(rowIndex);
        const QRect button = cell.adjusted(1, 4, -1, -4);
        ButtonImageSet images;
        images.SetImages(194, 211, 198, 196);
        // A pressed button (2) draws image state 3, a hovered one (1) draws state 1, and any other
        // state draws 0.
        const int state = row.hoverState == 2 ? 3 : (row.hoverState == 1 ? 1 : 0);
        images.Draw(*painter, button, state);
        painter->setFont(*SharedFonts::SegoeUI_14_400());
        painter->setPen(Qt::white);
        Draw(*painter, label, button.adjusted(2 + 6, 2, -2, -2),
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    painter->restore();
}

// ---- the grid ----

CScanResultGridControl::CScanResultGridControl(QWidget* parent, int controlId)
    : QTableView(parent), m_services(CurrentResultGridServices()), m_model(this), m_delegate(this)
{
    setObjectName(QString::number(controlId));
    // The model asks the grid for button labels, so the accessible text follows the package state
    // too.
    m_model.SetLabelFor([this](int row) { return ButtonLabel(row); });
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Rows keep a fixed height; scrolling moves by pixels, with one row as the single step.
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(kRowHeight);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    // the 1-pixel light-grey frame around the grid
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, FrameColour());
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setFont(*SharedFonts::SegoeUI_17_900());
    // Registered through the grid's services; the destructor unregisters through the same ones.
    m_services.Broadcaster().Register(this);
}

CScanResultGridControl::~CScanResultGridControl()
{
    m_services.Broadcaster().Unregister(this);
}

void CScanResultGridControl::InsertColumn(const QString& title, int width)
{
    // The columns are copied, one is appended, and the model is reset; afterwards every width is
    // applied again.
    std::vector<std::pair<QString, int>> columns = m_model.Columns();
    columns.emplace_back(title, width);
    m_model.SetColumns(std::move(columns));
    for (int c = 0; c < ColumnCount(); ++c)
        setColumnWidth(c, m_model.Columns()[static_cast<size_t>(c)].second);
}

void CScanResultGridControl::RemoveAllColumns()
{
    m_model.SetColumns({});
}

void CScanResultGridControl::RemoveAllRows()
{
    // Hover is kept as (row, column); (0, 0) is never a button cell, because buttons sit in column
    // 1, so it means none.
    m_hovered = QPoint(0, 0);
    m_pressedRow = -1;
    m_model.SetRows({});
}

QSet<QString> CScanResultGridControl::PresentNames() const
{
    QSet<QString> names;
    const CDataStore& store = m_services.Store();
    auto lock = store.LockDevices();
    for (const auto& [key, device] : store.m_devices)
    {
        // Devices of the unplugged class are left out; only present devices give names.
        if (device && device->m_classDescription != kUnpluggedDevices)
            names.insert(device->m_name);
    }
    return names;
}

bool CScanResultGridControl::IsHiddenUnpluggedDuplicate(const QString& hardwareId) const
{
    const CDataStore& store = m_services.Store();
    auto lock = store.LockDevices();
    const CDeviceInfo* device = CDataStore::FindDeviceInMap(store.m_devices, hardwareId);
    // True only for an unplugged device whose name a present device also has.
    if (!device || device->m_classDescription != kUnpluggedDevices)
        return false;
    for (const auto& [key, other] : store.m_devices)
    {
        if (other && other->m_classDescription != kUnpluggedDevices && other->m_name == device->m_name)
            return true;
    }
    return false;
}

void CScanResultGridControl::GroupDevicesByClass(DeviceGroups& groups, int filter) const
{
    // The present devices' names once, so that telling hidden duplicates apart stays linear.
    const QSet<QString> present = PresentNames();
    // PresentNames takes and releases the device lock on its own before this lock is taken, so the
    // two locks never nest.
    const CDataStore& store = m_services.Store();
    auto lock = store.LockDevices();
    for (const auto& [key, device] : store.m_devices)
    {
        if (!device || !device->MatchesFilter(filter))
            continue;
        // The class entry is made before the hidden check, so a class whose devices are all hidden
        // still gets a header row in FillGrid.
        std::vector<QString>& list = groups[device->m_classDescription];
        const bool hidden =
            device->m_classDescription == kUnpluggedDevices && present.contains(device->m_name);
        if (!hidden)
            list.push_back(device->m_hardwareId);
    }
}

void CScanResultGridControl::FillGrid(const DeviceGroups& groups, const QColor& nameColour, bool withButtons,
                                      int buttonKind)
{
    // New rows are appended to the existing ones; calling it twice without RemoveAllRows shows
    // both sets of groups.
    std::vector<ResultGridRow> rows = m_model.Rows();
    const CDataStore& store = m_services.Store();
    {
        auto lock = store.LockDevices();
        // Room for the existing rows, one header per group and one row per id.
        size_t total = rows.size() + groups.size();
        for (const auto& [title, ids] : groups)
            total += ids.size();
        rows.reserve(total);
        for (const auto& [title, ids] : groups)
        {
            ResultGridRow header;
            header.type = ResultGridRow::Type::Header;
            header.title = title;
            rows.push_back(std::move(header));
            for (const QString& id : ids)
            {
                const CDeviceInfo* device = CDataStore::FindDeviceInMap(store.m_devices, id);
                // An id whose device has left the store gets no row, but its header still appears.
                if (!device)
                    continue;
                ResultGridRow row;
                row.type = ResultGridRow::Type::Device;
                row.title = device->m_name;
                // Two texts: the plain one serves StatusRole, and the displayable one is what the
                // delegate draws.
                row.status = ResultGridText::StatusText(*device, m_showNewVersion);
                row.statusShown = ResultGridText::StatusText(*device, m_showNewVersion, true);
                row.hardwareId = id;
                row.classImage = device->m_classImage;
                row.nameColour = nameColour;
                // -1 marks a row without a button, which IsButtonCell and the delegate both check.
                row.buttonKind = withButtons ? buttonKind : -1;
                rows.push_back(std::move(row));
            }
        }
    }
    m_model.SetRows(std::move(rows));
}

void CScanResultGridControl::AddEmptyNotice(const QString& text)
{
    std::vector<ResultGridRow> rows = m_model.Rows();
    ResultGridRow notice;
    notice.type = ResultGridRow::Type::Notice;
    notice.title = text;
    rows.push_back(std::move(notice));
    m_model.SetRows(std::move(rows));
}

void CScanResultGridControl::SetupGrid()
{
    setFont(*SharedFonts::SegoeUI_17_900());
    // With one row the selection colour is white, so a lone row is never highlighted.
    m_selectedRowColour = RowCount() == 1 ? QColor(Qt::white) : QColor(233, 242, 246);
    for (int c = 0; c < ColumnCount(); ++c)
        setColumnWidth(c, m_model.Columns()[static_cast<size_t>(c)].second);
    viewport()->update();
}

QRect CScanResultGridControl::CellRect(int row, int column) const
{
    return visualRect(m_model.index(row, column));
}

bool CScanResultGridControl::IsButtonCell(int row, int column) const
{
    // Only column 1 of a row with a button kind counts.
    return row >= 0 && row < RowCount() && column == 1 && RowAt(row).buttonKind >= 0;
}

void CScanResultGridControl::SettleButton(int row)
{
    ResultGridRow& r = m_model.MutableRow(row);
    // Only download (0) and install (1) buttons depend on a package; a backup button stays as it
    // is.
    if (r.buttonKind != 0 && r.buttonKind != 1)
        return;
    // -1 means not yet looked up; the lookup runs once until OnDownloadItemFinished resets the
    // state.
    if (r.packageState < 0)
        r.packageState = m_services.FindPackage(r.hardwareId);
    // For example, a download row whose lookup returns 2 becomes an install button labelled
    // "Öffnen", and a click on it calls InstallDrivers.
    if (r.packageState == 1 || r.packageState == 2)
        r.buttonKind = 1;
}

QString CScanResultGridControl::ButtonLabel(int row)
{
    if (row < 0 || row >= RowCount() || RowAt(row).buttonKind < 0)
        return {};
    const int kind = RowAt(row).buttonKind;
    if (kind == 2)
        return platform::LoadStringRes(kLabelBackup);
    // Kinds other than 0, 1 and 2 get no label.
    if (kind != 0 && kind != 1)
        return {};
    SettleButton(row);
    switch (RowAt(row).packageState)
    {
    case 1:
        return platform::LoadStringRes(kLabelInstall);
    case 2:
        return platform::LoadStringRes(kLabelOpen);
    default:
        return platform::LoadStringRes(kLabelDownload);
    }
}

void CScanResultGridControl::SetHoverState(int row, int state)
{
    if (row < 0 || row >= RowCount())
        return;
    ResultGridRow& r = m_model.MutableRow(row);
    // An unchanged state causes no repaint.
    if (r.hoverState == state)
        return;
    r.hoverState = state;
    viewport()->update(CellRect(row, 1));
}

void CScanResultGridControl::mouseMoveEvent(QMouseEvent* event)
{
    QTableView::mouseMoveEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    const QPoint previous = m_hovered;
    if (hit.isValid())
    {
        const QPoint cell(hit.row(), hit.column());
        // Moving within the same cell changes nothing, so a pressed button keeps its pressed look.
        if (cell == previous)
            return;
        // The new cell is lit before the old one is cleared; when the two cells share a row, only
        // the cell in column 1 is touched.
        if (IsButtonCell(hit.row(), hit.column()))
            SetHoverState(hit.row(), 1);
        if (IsButtonCell(previous.x(), previous.y()))
            SetHoverState(previous.x(), 0);
        m_hovered = cell;
    }
    else
    {
        if (IsButtonCell(previous.x(), previous.y()))
            SetHoverState(previous.x(), 0);
        m_hovered = QPoint(0, 0);
    }
}

void CScanResultGridControl::leaveEvent(QEvent* event)
{
    QTableView::leaveEvent(event);
    // the cell stays remembered: coming straight back onto it leaves its button normal
    if (IsButtonCell(m_hovered.x(), m_hovered.y()))
        SetHoverState(m_hovered.x(), 0);
}

void CScanResultGridControl::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    // Only a left press acts; other buttons are handled on release.
    if (!hit.isValid() || event->button() != Qt::LeftButton)
        return;
    if (IsButtonCell(hit.row(), hit.column()))
    {
        // A button acts on release, not on press; the row is remembered until then.
        m_pressedRow = hit.row();
        SetHoverState(hit.row(), 2);
        return;
    }
    const ResultGridRow& row = RowAt(hit.row());
    // Pressing the name column of a device row selects it; header and notice rows do nothing.
    if (hit.column() == 0 && row.type == ResultGridRow::Type::Device)
        SelectDevice(row.hardwareId, hit.row());
}

void CScanResultGridControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // a second press on a button is one more press, never an editor
    mousePressEvent(event);
}

void CScanResultGridControl::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    // A right release opens the context menu, which works out the cell again from the position.
    if (event->button() == Qt::RightButton)
    {
        OnRButtonUp(event->position().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = m_pressedRow;
    // The pressed row is cleared first, so a left release without a matching press does nothing.
    m_pressedRow = -1;
    if (pressed < 0)
        return;
    // Releasing off the pressed button, even onto another row's button, cancels it: the button
    // looks normal again and nothing runs.
    if (!hit.isValid() || hit.row() != pressed || !IsButtonCell(hit.row(), hit.column()))
    {
        SetHoverState(pressed, 0);
        return;
    }
    // the pressed look stays a moment; then the button acts for the device it showed
    const QString hardwareId = RowAt(pressed).hardwareId;
    // The hardware id is captured by value: if the rows are rebuilt within the wait and row 5 now
    // holds another device, the timer does nothing.
    QTimer::singleShot(kButtonWait, this,
                       [this, pressed, hardwareId]
                       {
                           if (pressed >= RowCount() || RowAt(pressed).hardwareId != hardwareId)
                               return; // the rows were built again meanwhile
                           SetHoverState(pressed, 0);
                           OnRowButtonClicked(pressed);
                       });
}

void CScanResultGridControl::SelectDevice(const QString& hardwareId, int row)
{
    CDeviceInfo* device = m_services.Store().FindDevice(hardwareId);
    // A device no longer in the store is neither repainted nor reported.
    if (!device)
        return;
    // The row is repainted before the selection handler runs.
    m_model.RowChanged(row);
    if (m_selectionHandler)
        m_selectionHandler->OnSelect(device);
}

void CScanResultGridControl::OnRowButtonClicked(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    // Settled again so that the action follows the current package state, not an older label.
    SettleButton(row);
    const ResultGridRow& r = RowAt(row);
    CDeviceInfo* device = m_services.Store().FindDevice(r.hardwareId);
    if (!device)
        return;
    // A mouse grab held by the grid or its viewport is released before the command is handed on.
    if (QWidget* grabber = mouseGrabber(); grabber == this || grabber == viewport())
        grabber->releaseMouse();
    // the worker's list, keyed by a text of its own
    DeviceMap devices{{CDataStore::DeepCopy(device->m_hardwareId), device}};
    // The kind picks the frame command; a row without a valid kind does nothing.
    switch (r.buttonKind)
    {
    case 0:
        FrameCommands()->DownloadDrivers(std::move(devices));
        break;
    case 1:
        FrameCommands()->InstallDrivers(std::move(devices));
        break;
    case 2:
        FrameCommands()->BackupDrivers(std::move(devices));
        break;
    default:
        break;
    }
}

IResultGridOwner* CScanResultGridControl::Owner() const
{
    // The nearest ancestor that implements IResultGridOwner, or null; without one no context menu
    // opens.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    {
        if (auto* owner = dynamic_cast<IResultGridOwner*>(w))
            return owner;
    }
    return nullptr;
}

void CScanResultGridControl::OnRButtonUp(const QPoint& pos)
{
    const QModelIndex hit = indexAt(pos);
    // Only the name column of a device row offers the menu.
    if (!hit.isValid() || hit.column() != 0 || RowAt(hit.row()).type != ResultGridRow::Type::Device)
        return;
    if (!Owner())
        return;
    const QString hardwareId = RowAt(hit.row()).hardwareId;
    const CDeviceInfo* device = m_services.Store().FindDevice(hardwareId);
    if (!device)
        return;
    // An m_ignore of 1 means ignored; choosing the item switches between 1 and 0.
    const bool ignored = device->m_ignore == 1;

    // The menu belongs to this call, not to the grid: the grid may be gone when the menu's loop returns.
    QMenu menu;
    QAction* item = menu.addAction(IgnoreMenuText(ignored));
    item->setData(kCommandIgnore);
    const QPoint global = viewport()->mapToGlobal(pos);
    QPointer<CScanResultGridControl> self(this);
    // A picker, when set, chooses the action instead of running the menu.
    QAction* chosen = m_menuPicker ? m_menuPicker(menu, global) : menu.exec(global);
    // The menu runs its own event loop: the page may have been replaced, or a scan may have replaced the
    // store's records meanwhile; look everything up again.
    if (!self || chosen != item)
        return;
    CDeviceInfo* record = m_services.Store().FindDevice(hardwareId);
    IResultGridOwner* owner = Owner();
    if (!record || !owner)
        return;
    record->m_ignore = ignored ? 0 : 1;
    // Rebuilding the grids can destroy this grid, so it is checked again before its services are
    // used.
    owner->RebuildGrids(record);
    if (!self)
        return;
    // Other registered views are told that a device's status changed.
    m_services.Broadcaster().OnStatusChanged();
}

void CScanResultGridControl::OnDownloadItemFinished(CDeviceInfo*)
{
    // Every download button asks again whether its package is there now; the answer is settled when the
    // button is drawn or clicked next.
    for (int row = 0; row < RowCount(); ++row)
    {
        ResultGridRow& r = m_model.MutableRow(row);
        if (r.buttonKind == 0)
            r.packageState = -1;
    }
    // The whole viewport is repainted so that every label is worked out afresh.
    viewport()->update();
}
