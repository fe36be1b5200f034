#include "ui/bars/TopView.h"

#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/controls/TransparentButton.h"
#include "ui/common/FrameCommands.h"

#include <QPainter>

namespace
{
constexpr int kScanButtonId = 1051;
const QRect kScanButtonUnits(332, 16, 74, 15); // template 103 ("MS Shell Dlg" 8)
constexpr int kScanButtonType = 6;

constexpr int kStringStartScan = 635;    // "Scan starten"
constexpr int kStringStartScanSub = 636; // "Nach aktuellen Treibern suchen"
constexpr int kStringStopScan = 661;     // "Scan stoppen"
constexpr int kStringStopScanSub = 662;  // "Suche nach Treibern stoppen"

bool StoreDeviceMapEmpty()
{
    CDataStore& store = CDataStore::GetInstance();
    const auto lock = store.LockDevices();
    return store.m_devices.empty();
}
} // namespace

CTopView::CTopView(QWidget* parent, CGUIManager* broadcaster, DeviceMapEmptyQuery deviceMapEmpty)
    : QWidget(parent), m_scanButton(new CTransparentButton(this)),
      m_broadcaster(broadcaster ? broadcaster : CGUIManager::GetInstance()),
      m_deviceMapEmpty(deviceMapEmpty ? std::move(deviceMapEmpty) : DeviceMapEmptyQuery(StoreDeviceMapEmpty))
{
    setObjectName(QStringLiteral("103"));
    resize(DpiScaler::ScaleX(800), DpiScaler::ScaleY(110));
    m_scanButton->setObjectName(QString::number(kScanButtonId));
    m_scanButton->setGeometry(DialogUnitsToPixels(kScanButtonUnits));
    connect(m_scanButton, &QAbstractButton::clicked, this, [this] { OnScanButton(); });

    m_header.LoadBitmap(HeaderBitmapFor(DpiScaler::DpiX()));
    OnStatusChanged();
    // The button takes its type's size (270 x 65 pixels, not scaled) at its template position.
    m_scanButton->ApplySizeAndRegion();
    m_noSavedScan = m_deviceMapEmpty();
    m_broadcaster->Register(this);
}

CTopView::~CTopView()
{
    m_broadcaster->Unregister(this);
}

int CTopView::HeaderBitmapFor(int dpiX)
{
    if (dpiX <= 96)
        return PictureId::Header96;
    if (dpiX <= 120)
        return PictureId::Header120;
    return PictureId::Header144;
}

void CTopView::OnScanButton()
{
    if (FrameCommands()->IsScanning())
    {
        FrameCommands()->PostStopScan();
        return;
    }
    FrameCommands()->PostStartScan();
    m_noSavedScan = m_deviceMapEmpty();
}

void CTopView::OnScanStarted()
{
    m_scanButton->SetButtonType(kScanButtonType, platform::LoadStringRes(kStringStopScan),
                                platform::LoadStringRes(kStringStopScanSub));
    // The first scan, with nothing saved yet, cannot be stopped from here.
    if (m_noSavedScan)
        m_scanButton->setEnabled(false);
    m_scanning = true;
    update();
}

void CTopView::OnScanFinished()
{
    m_noSavedScan = m_deviceMapEmpty();
    m_scanButton->SetButtonType(kScanButtonType, platform::LoadStringRes(kStringStartScan),
                                platform::LoadStringRes(kStringStartScanSub));
    m_scanButton->setEnabled(true);
    m_scanning = false;
    update();
}

void CTopView::OnStatusChanged()
{
    m_scanButton->SetStateImages(PictureId::LargeSkinNormal, PictureId::LargeSkinHot,
                                 PictureId::LargeSkinDisabled, PictureId::LargeSkinPressed);
    m_scanButton->SetButtonType(kScanButtonType, platform::LoadStringRes(kStringStartScan),
                                platform::LoadStringRes(kStringStartScanSub));
}

void CTopView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_header.Draw(painter, *this);
}
