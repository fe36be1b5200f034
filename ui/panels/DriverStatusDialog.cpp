/*
 * Builds the driver status page: a four-row grid (outdated, ignored, current or not checked,
 * total), an information block, two buttons that open tabs of the results view, and the download
 * panel near the page's bottom. OnInitDialog runs at the end of the constructor, once the template
 * controls exist, and reads the store's counts and check state. BuildStatusGrid puts a new grid at
 * the hidden placeholder's rectangle. The grid only displays: its delegate paints a disc or a
 * text, and it swallows mouse presses and passes keys on. The download button hands the store's
 * outdated devices to the frame's download command.
 */
#include "ui/panels/DriverStatusDialog.h"

#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/PrintfText.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/StaticInfoControl.h"
#include "ui/controls/TransparentButton.h"
#include "ui/common/FrameCommands.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using platform::LoadStringRes;

namespace
{
// The page's template is laid out in "Arial" 8 dialog units.
constexpr TemplateFont kTemplateFont = TemplateFont::Arial8;

QRect Template(int x, int y, int w, int h)
{
    // Converts a template rectangle from dialog units of the Arial 8 font to pixels.
    return DialogUnitsToPixels(QRect(x, y, w, h), kTemplateFont);
}

// The four discs of bitmap 200, white made transparent.
const KitImageList& StatusDiscs()
{
    // Built once on first use and then shared by every grid.
    static const KitImageList discs = []
    {
        KitImageList list;
        // 38 by 38 pixels, the same size the delegate uses to centre a disc.
        list.SetImageSize(QSize(38, 38));
        list.SetTransparentColor(QColor(255, 255, 255));
        list.AddStrip(LoadBitmapResource(PictureId::StatusDiscs));
        return list;
    }();
    return discs;
}

// Draws the status grid's cells: the disc of column 0 at the cell's left, vertically centred; the text of
// column 1 on one line, vertically centred, ending in "..." when too long. Nothing marks a selection or
// focus.
class StatusGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // The base class never paints here, so the white fill is the whole background and no
        // selection is shown.
        painter->fillRect(option.rect, Qt::white);
        if (index.column() == 0)
        {
            const QVariant image = index.data(CDriveGridControl::kImageRole);
            if (image.isValid())
            {
                // The disc is centred in the cell; a 50-pixel cell at top 100 gives y = 100 + (50
                // - 38) / 2 = 106.
                const QPoint at(option.rect.left() + 1, option.rect.top() + (option.rect.height() - 38) / 2);
                StatusDiscs().Draw(*painter, image.toInt(), at);
            }
        }
        else
        {
            const QVariant font = index.data(Qt::FontRole);
            // Cells without their own font or colour fall back to the view's font and black.
            painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
            const QVariant colour = index.data(Qt::ForegroundRole);
            painter->setPen(colour.isValid() ? colour.value<QBrush>().color() : QColor(Qt::black));
            // The text is inset 5 pixels on each side.
            const QRect text = option.rect.adjusted(5, 0, -5, 0);
            WinText::Draw(*painter, index.data(Qt::DisplayRole).toString(), text,
                          WinText::DT_LEFT | WinText::DT_VCENTER | WinText::DT_SINGLELINE |
                              WinText::DT_END_ELLIPSIS | WinText::DT_NOPREFIX);
        }
        painter->restore();
    }
};
} // namespace

// ---- CGridCenterItem ------------------------------------------------------------------------------------

CGridCenterItem::CGridCenterItem(const QString& text) : QTableWidgetItem(text)
{
    // Only enabled, so the cell can be neither selected nor edited.
    setFlags(Qt::ItemIsEnabled);
    setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- CDriveGridControl ----------------------------------------------------------------------------------

CDriveGridControl::CDriveGridControl(QWidget* parent) : QTableWidget(0, 2, parent)
{
    // The delegate is parented to the table and is deleted with it.
    setItemDelegate(new StatusGridDelegate(this));
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setHorizontalHeaderItem(0, new QTableWidgetItem(LoadStringRes(773)));
    setHorizontalHeaderItem(1, new QTableWidgetItem(LoadStringRes(774)));
    // Column 0 stays at 40 unscaled pixels, the 38-pixel disc plus its 1-pixel offset; column 1 is
    // scaled.
    setColumnWidth(0, 40);
    setColumnWidth(1, DpiScaler::ScaleX(335));
}

void CDriveGridControl::StyleStatusGrid()
{
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum of 1 lets kRowHeight apply even when it is below the style's own minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setFont(*SharedFonts::SegoeUI_17_900());
    horizontalHeader()->hide();
    verticalHeader()->hide();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    // A white highlight keeps any highlight the style draws invisible.
    palette.setColor(QPalette::Highlight, Qt::white);
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    setShowGrid(false);
    // The default section size covers only later rows, so rows that already exist are set again
    // here.
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, kRowHeight);
}

void CDriveGridControl::AddStatusRow(int image, const QString& text, const QColor& colour)
{
    const int row = rowCount();
    insertRow(row);
    auto* picture = new QTableWidgetItem;
    picture->setFlags(Qt::ItemIsEnabled);
    // The delegate reads the disc's index from kImageRole.
    picture->setData(kImageRole, image);
    setItem(row, 0, picture);
    auto* item = new CGridCenterItem(text);
    item->setForeground(colour);
    item->setFont(*SharedFonts::SegoeUI_17_900());
    setItem(row, 1, item);
    setRowHeight(row, kRowHeight);
}

void CDriveGridControl::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press without calling the base class keeps clicks from moving the current
    // cell.
    event->accept();
}

void CDriveGridControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void CDriveGridControl::keyPressEvent(QKeyEvent* event)
{
    // Ignored keys go on to the parent widget.
    event->ignore();
}

// ---- CDriverDialog --------------------------------------------------------------------------------------

CDriverDialog::CDriverDialog(QWidget* parent, CDataStore* store, CGUIManager* manager)
    : QWidget(parent), m_store(store ? *store : CDataStore::GetInstance()), m_downloadAll(&m_store, manager)
{
    setObjectName(QStringLiteral("191"));
    resize(DialogUnitsToPixels(QSize(399, 201), kTemplateFont));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // the template's controls
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("1052-placeholder"));
    m_placeholder->setGeometry(Template(0, 0, 296, 97));
    // Hidden: only its geometry is used, as the grid's area.
    m_placeholder->hide();
    m_info = new CStaticInfoControl(this);
    m_info->setObjectName(QStringLiteral("1060"));
    m_info->setGeometry(Template(5, 98, 378, 55));
    m_moreOutdated = new CTransparentButton(this);
    m_moreOutdated->setObjectName(QStringLiteral("1003"));
    m_moreOutdated->setGeometry(Template(297, 7, 86, 16));
    m_moreIgnored = new CTransparentButton(this);
    m_moreIgnored->setObjectName(QStringLiteral("1106"));
    m_moreIgnored->setGeometry(Template(297, 31, 85, 16));
    connect(m_moreOutdated, &QAbstractButton::clicked, this, &CDriverDialog::OnMoreOutdated);
    connect(m_moreIgnored, &QAbstractButton::clicked, this, &CDriverDialog::OnMoreIgnored);

    // Last, because OnInitDialog fills m_info and the two buttons made above.
    OnInitDialog();
}

CDriverDialog::~CDriverDialog() = default;

void CDriverDialog::OnInitDialog()
{
    int total = 0;
    {
        // The lock covers only the device count and the check state; the Count calls below run
        // after it is released.
        auto lock = m_store.LockDevices();
        total = static_cast<int>(m_store.m_devices.size());
        m_check = m_store.DriversChecked();
    }
    // devices nobody checked take the current row's place, counted as not checked
    const int current =
        m_check == CDataStore::DriverCheck::Checked ? m_store.CountCurrent() : m_store.CountUnchecked();
    const int ignored = m_store.CountIgnored();
    const int outdated = m_store.CountOutdated();
    BuildStatusGrid(total, outdated, ignored, current);
    SetStatusText(outdated);
    m_moreOutdated->ApplyButtonType(1, LoadStringRes(659));
    m_moreIgnored->ApplyButtonType(1, LoadStringRes(659));
    // Each button is enabled only when its row has something to show.
    m_moreOutdated->setEnabled(outdated != 0);
    m_moreIgnored->setEnabled(ignored != 0);

    // the panel's origin, from the page's template rectangle
    const QRect page(QPoint(0, 0), DialogUnitsToPixels(QSize(399, 201), kTemplateFont));
    // The page starts at 0, so bottom is its height.
    const int bottom = page.top() + page.height();
    QPoint origin(page.left() + DpiScaler::ScaleX(20), 0);
    // The DPI picks the vertical offset: at 96 or less the panel starts 75 scaled pixels above the
    // bottom, up to 120 it starts 30 above, and beyond that 5 below.
    if (DpiScaler::DpiX() <= 96)
        origin.setY(bottom - DpiScaler::ScaleY(75));
    else if (DpiScaler::DpiX() <= 120)
        origin.setY(bottom - DpiScaler::ScaleY(30));
    else
        origin.setY(bottom + DpiScaler::ScaleY(5));
    m_downloadAll.Create(this, origin, true);
    // Connected only after Create, because Button() is null before it.
    connect(m_downloadAll.Button(), &QAbstractButton::clicked, this, &CDriverDialog::OnDownloadAll);
}

QString CDriverDialog::StatusRowText(int row, int count, CDataStore::DriverCheck check)
{
    // Indexed by row: 0 outdated, 1 ignored, 2 current, 3 total; the total row uses 781 for one
    // and for many.
    static constexpr int kOne[] = {775, 777, 779, 781};
    static constexpr int kMany[] = {776, 778, 780, 781};
    // unchecked: no outdated driver was looked for, and the rest are not checked rather than current
    static constexpr int kUncheckedOne[] = {974, 777, 972, 781};
    static constexpr int kUncheckedMany[] = {974, 778, 973, 781};
    // Any row outside 0..3 yields an empty string.
    if (row < 0 || row > 3)
        return QString();
    const bool checked = check == CDataStore::DriverCheck::Checked;
    // an answer in part: the offers it held are counted, the devices it did not reach are not checked
    if (check == CDataStore::DriverCheck::ReplyIncomplete && row == 0)
        return FormatPrintf(LoadStringRes((count == 1 ? kOne : kMany)[row]), {qint64(count)});
    // For example, ScanStopped with count 1 and row 2 gives kUncheckedOne[2], string 972, while
    // Checked gives 779.
    const int* ids = count == 1 ? (checked ? kOne : kUncheckedOne) : (checked ? kMany : kUncheckedMany);
    return FormatPrintf(LoadStringRes(ids[row]), {qint64(count)});
}

void CDriverDialog::BuildStatusGrid(int total, int outdated, int ignored, int current)
{
    // The placeholder's rectangle with its top 5 pixels lower; it is made tall enough for the four rows, so
    // that the last one is never cut.
    QRect area = m_placeholder->geometry();
    // Moving the top down 5 pixels shortens the rectangle; the height check below then restores it
    // to the four rows if needed.
    area.setTop(area.top() + 5);
    if (area.height() < 4 * CDriveGridControl::kRowHeight)
        area.setHeight(4 * CDriveGridControl::kRowHeight);
    // Any grid from an earlier build is deleted before the new one is made.
    delete m_grid;
    m_grid = new CDriveGridControl(this);
    m_grid->setObjectName(QStringLiteral("1052"));
    m_grid->setGeometry(area);
    struct Row
    {
        int count;
        QColor colour;
        int image;
    };
    const bool checked = m_check == CDataStore::DriverCheck::Checked;
    // devices not checked are never drawn green with the tick: grey with the information disc
    const Row rows[] = {{outdated, QColor(153, 74, 74), 0},
                        {ignored, QColor(143, 131, 69), 1},
                        {current, checked ? QColor(102, 149, 71) : UncheckedColour(), checked ? 2 : 3},
                        {total, QColor(67, 119, 144), 3}};
    // The order of rows matches the row index that StatusRowText expects.
    for (int row = 0; row < 4; ++row)
        m_grid->AddStatusRow(rows[row].image, StatusRowText(row, rows[row].count, m_check), rows[row].colour);
    // Styled after the rows exist, so that their heights are reset too.
    m_grid->StyleStatusGrid();
    m_grid->show();
    // the buttons beside the rows stay above the grid
    m_moreOutdated->raise();
    m_moreIgnored->raise();
}

CDriverDialog::InfoTexts CDriverDialog::StatusInfo(int outdated, CDataStore::DriverCheck check)
{
    InfoTexts info;
    if (outdated > 0)
    {
        info.count = FormatPrintf(QStringLiteral("%d"), {qint64(outdated)});
        // Blanks grow with the count's digits: 1 digit gives 1, 2 give 3, 3 give 5; with 12
        // outdated the body is string 767, three spaces, then string 769.
        const qsizetype digits = info.count.size();
        qsizetype blanks = digits;
        if (digits == 2)
            blanks += 1;
        else if (digits == 3)
            blanks += 2;
        info.lead = LoadStringRes(767);
        info.body = info.lead + QString(blanks, u' ') + LoadStringRes(outdated == 1 ? 768 : 769);
        info.title = LoadStringRes(771);
        info.subtitle = LoadStringRes(772);
    }
    else
    {
        // With nothing outdated only the body is set, and the other texts stay empty.
        switch (check)
        {
        case CDataStore::DriverCheck::Checked:
            info.body = LoadStringRes(664);
            break;
        case CDataStore::DriverCheck::ServiceUnreached:
            info.body = LoadStringRes(961);
            break;
        case CDataStore::DriverCheck::ScanStopped:
            info.body = LoadStringRes(977);
            break;
        case CDataStore::DriverCheck::ReplyIncomplete:
            info.body = LoadStringRes(959);
            break;
        }
    }
    return info;
}

void CDriverDialog::SetStatusText(int outdated)
{
    const InfoTexts info = StatusInfo(outdated, m_check);
    // The warning triangle is passed in every case.
    m_info->SetInfo(info.title, info.lead, info.body, info.subtitle, info.footer, PictureId::WarningTriangle,
                    info.count);
}

void CDriverDialog::OnMoreOutdated()
{
    FrameCommands()->SwitchView(kViewResults, kTabOutdated);
}

void CDriverDialog::OnMoreIgnored()
{
    FrameCommands()->SwitchView(kViewResults, kTabIgnored);
}

void CDriverDialog::OnDownloadAll()
{
    DeviceMap outdated;
    // The outdated devices are gathered into a map that is moved to the download command.
    m_store.CollectOutdated(outdated);
    FrameCommands()->DownloadDrivers(std::move(outdated));
}
