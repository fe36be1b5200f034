#include "ui/views/BackupDialog.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/common/ClassImages.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DisplayText.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/DriverInfoCtrl.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/frame/FrameCommands.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <map>

using namespace WinText;

namespace
{
const QColor kFrameColour(225, 225, 225);
const QColor kHeaderColour(65, 65, 65);
const QColor kNameColour(0, 53, 123);
const QColor kSelectedNameColour(121, 65, 41);
const QColor kStatusColour(102, 102, 102);
const QColor kSelectedBackground(233, 242, 246);
} // namespace

// ---- CBackupDeviceGrid ----

CBackupDeviceGrid::CBackupDeviceGrid(QWidget* parent, CDataStore& store)
    : QAbstractScrollArea(parent), m_store(store)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setViewportMargins(1, 1, 1, 1); // the 1-pixel frame
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowHeight);
    // the shared skin, chosen by the button cell's size
    m_skin.SetImages(PictureId::LargeSkinNormal, PictureId::LargeSkinHot, PictureId::LargeSkinDisabled,
                     PictureId::LargeSkinPressed);
}

void CBackupDeviceGrid::SetColumnWidths(int textWidth, int buttonWidth)
{
    m_textWidth = textWidth;
    m_buttonWidth = buttonWidth;
    viewport()->update();
}

void CBackupDeviceGrid::Fill(int filter)
{
    m_rows.clear();
    m_selected = -1;
    const QString statusFormat = platform::LoadStringRes(796);
    // class description (code-unit order) -> its devices in hardware-identifier order
    std::map<QString, std::vector<Row>> groups;
    {
        auto lock = m_store.LockDevices();
        for (const auto& [hardwareId, device] : m_store.m_devices)
        {
            if (!device || !device->MatchesFilter(filter))
                continue;
            Row row;
            row.text = OneLineDisplayText(device->m_name);
            // the installed state only, also for devices with an offered version
            row.status = OneLineDisplayText(
                ReplaceTwoPlaceholders(statusFormat, device->m_manufacturer, device->m_date));
            row.hardwareId = hardwareId;
            row.classImage = device->m_classImage;
            groups[device->m_classDescription].push_back(std::move(row));
        }
    }
    for (auto& [description, rows] : groups)
    {
        Row header;
        header.header = true;
        header.text = OneLineDisplayText(description);
        m_rows.push_back(header);
        for (Row& row : rows)
            m_rows.push_back(std::move(row));
    }
    UpdateScrollBar();
    viewport()->update();
}

int CBackupDeviceGrid::RowOf(const QString& hardwareId) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        if (!m_rows[i].header && m_rows[i].hardwareId == hardwareId)
            return static_cast<int>(i);
    }
    return -1;
}

QRect CBackupDeviceGrid::RowRect(int row) const
{
    return QRect(0, row * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight);
}

QRect CBackupDeviceGrid::ButtonRect(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<size_t>(row)].header)
        return QRect();
    // the button cell, shrunk by 1 pixel left and right and 4 pixels top and bottom
    const QRect r = RowRect(row);
    return QRect(m_textWidth, r.top(), m_buttonWidth, r.height()).adjusted(1, 4, -1, -4);
}

int CBackupDeviceGrid::RowAt(const QPoint& point) const
{
    if (point.y() < 0)
        return -1;
    const int row = (point.y() + verticalScrollBar()->value()) / kRowHeight;
    return row < static_cast<int>(m_rows.size()) ? row : -1;
}

void CBackupDeviceGrid::UpdateScrollBar()
{
    const int total = static_cast<int>(m_rows.size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void CBackupDeviceGrid::Select(int row)
{
    m_selected = row;
    viewport()->update();
    const CDeviceInfo* device = m_store.FindDevice(m_rows[static_cast<size_t>(row)].hardwareId);
    if (device && m_onSelect)
        m_onSelect(device);
}

bool CBackupDeviceGrid::SelectDevice(const QString& hardwareId)
{
    const int row = RowOf(hardwareId);
    if (row < 0)
        return false;
    Select(row);
    return true;
}

void CBackupDeviceGrid::OnRowButtonClicked(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<size_t>(row)].header)
        return;
    const QString& hardwareId = m_rows[static_cast<size_t>(row)].hardwareId;
    CDeviceInfo* device = m_store.FindDevice(hardwareId);
    if (!device)
        return;
    FrameCommands()->BackupDrivers(DeviceMap{{hardwareId, device}});
}

void CBackupDeviceGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = RowAt(event->pos());
    if (row < 0 || m_rows[static_cast<size_t>(row)].header)
        return;
    if (ButtonRect(row).contains(event->pos()))
    {
        m_pressedButton = row;
        viewport()->update();
        return;
    }
    Select(row);
}

void CBackupDeviceGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressedButton < 0)
        return;
    const int row = m_pressedButton;
    m_pressedButton = -1;
    viewport()->update();
    if (ButtonRect(row).contains(event->pos()))
        OnRowButtonClicked(row);
}

void CBackupDeviceGrid::mouseMoveEvent(QMouseEvent* event)
{
    const int row = RowAt(event->pos());
    const int hot = row >= 0 && ButtonRect(row).contains(event->pos()) ? row : -1;
    if (hot != m_hotButton)
    {
        m_hotButton = hot;
        viewport()->update();
    }
}

void CBackupDeviceGrid::leaveEvent(QEvent*)
{
    if (m_hotButton >= 0)
    {
        m_hotButton = -1;
        viewport()->update();
    }
}

void CBackupDeviceGrid::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // no menu on this page
}

void CBackupDeviceGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

bool CBackupDeviceGrid::event(QEvent* event)
{
    if (event->type() == QEvent::Paint)
    {
        // the list's own area outside the viewport: its 1-pixel frame
        QPainter frame(this);
        frame.fillRect(rect(), Qt::white);
        frame.setPen(kFrameColour);
        frame.drawRect(rect().adjusted(0, 0, -1, -1));
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CBackupDeviceGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    const QString caption = platform::LoadStringRes(793); // "Sichern"
    const int first = std::max(0, verticalScrollBar()->value() / kRowHeight);
    for (int i = first; i < static_cast<int>(m_rows.size()); ++i)
    {
        const QRect r = RowRect(i);
        if (r.top() > viewport()->height())
            break;
        const Row& row = m_rows[static_cast<size_t>(i)];
        if (row.header)
        {
            painter.setFont(*SharedFonts::SegoeUI_17_900());
            painter.setPen(kHeaderColour);
            Draw(painter, row.text, QRect(r.left() + 5, r.top(), m_textWidth - 5, r.height()),
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            continue;
        }
        const bool selected = i == m_selected;
        if (selected)
            painter.fillRect(r, kSelectedBackground);
        painter.drawImage(QPoint(r.left(), r.top() + 10), ClassImages::ImageFor(row.classImage));
        const QRect text(r.left() + 25, r.top() + 1, m_textWidth - 25, 17);
        painter.setFont(*SharedFonts::SegoeUI_17_900());
        painter.setPen(selected ? kSelectedNameColour : kNameColour);
        Draw(painter, row.text, text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        painter.setFont(*SharedFonts::SegoeUI_15_500());
        painter.setPen(kStatusColour);
        Draw(painter, row.status, text.translated(0, 16), DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

        const QRect button = ButtonRect(i);
        const int state = i == m_pressedButton ? 3 : (i == m_hotButton ? 1 : 0);
        m_skin.Draw(painter, button, state);
        painter.setFont(*SharedFonts::SegoeUI_14_400());
        painter.setPen(Qt::white);
        Draw(painter, caption, QRect(button.left() + 8, button.top(), button.width() - 8, button.height()),
             DT_SINGLELINE | DT_VCENTER);
    }
}

// ---- CBackupDialog ----

CBackupDialog::CBackupDialog(QWidget* parent, CDataStore* store) : CPageView(parent), m_store(store)
{
    setObjectName(QStringLiteral("BackupDialog"));
}

CDataStore& CBackupDialog::Store() const
{
    return m_store ? *m_store : CDataStore::GetInstance();
}

void CBackupDialog::OnInitialUpdate()
{
    if (m_initialised)
        return;
    m_initialised = true;
    hide();

    auto header = [this](int id, const QRect& units)
    {
        auto* label = new CStaticGradientHeader(this);
        label->setObjectName(QString::number(id));
        label->setGeometry(DialogUnitsToPixels(units));
        return label;
    };
    m_title = header(kTitleId, QRect(0, 0, 395, 20));
    m_hint = header(kHintId, QRect(7, 28, 278, 13));
    m_sentence = header(kSentenceId, QRect(0, 48, 395, 17));
    for (CStaticGradientHeader* label : {m_title, m_sentence})
    {
        label->SetGradient(Qt::white, Qt::white);
        label->SetTextFont(SharedFonts::SegoeUI_18_900());
        label->SetTextColor(QColor(65, 65, 65));
    }
    m_title->SetText(QStringLiteral("    ") + platform::LoadStringRes(710));
    m_sentence->SetText(QStringLiteral("    ") + platform::LoadStringRes(711));
    m_hint->SetTextFont(SharedFonts::SegoeUI_15_500());
    m_hint->SetText(platform::LoadStringRes(712));

    m_backupAll = new CTransparentButton(this);
    m_backupAll->setObjectName(QString::number(kBackupAllId));
    m_backupAll->move(DpiScaler::ScaleX(420), DpiScaler::ScaleY(5) + DpiScaler::ScaleY(33));
    m_backupAll->ApplyButtonType(8, platform::LoadStringRes(632));
    connect(m_backupAll, &QAbstractButton::clicked, this, [this] { OnBackupAll(); });

    m_grid = new CBackupDeviceGrid(this, Store());
    m_grid->setObjectName(QString::number(kGridId));
    m_grid->SetColumnWidths(DpiScaler::ScaleX(460), DpiScaler::ScaleX(100));
    m_grid->Fill(FilterHasVersion | FilterPresent);
    m_grid->SetSelectionHandler([this](const CDeviceInfo* device) { OnSelect(device); });

    m_details = new CDriverInfoCtrl(this);
    PlaceChildren();
    m_details->show();
    show();
}

void CBackupDialog::PlaceChildren()
{
    const QRect client = rect();
    if (m_grid)
    {
        const int top = DpiScaler::ScaleY(33) + DpiScaler::ScaleY(75);
        const int bottom = client.bottom() + 1 - DpiScaler::ScaleY(75);
        m_grid->setGeometry(QRect(client.left(), top, client.width(), std::max(0, bottom - top)));
    }
    if (m_details)
    {
        const int top = client.bottom() + 1 - DpiScaler::ScaleY(75);
        m_details->CreateInParent(QRect(QPoint(client.left(), top), QPoint(client.right(), client.bottom())),
                                  this);
    }
}

void CBackupDialog::OnBackupAll()
{
    // The frame's worker gets a map of its own holding every device of the store (listed or not); the
    // store's map itself never leaves the store.
    DeviceMap devices;
    {
        auto lock = Store().LockDevices();
        devices = Store().m_devices;
    }
    FrameCommands()->BackupDrivers(std::move(devices));
}

void CBackupDialog::OnSelect(const CDeviceInfo* device)
{
    if (m_details)
        m_details->ShowDriverInfo(device);
}

void CBackupDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CBackupDialog::resizeEvent(QResizeEvent*)
{
    PlaceChildren();
}
