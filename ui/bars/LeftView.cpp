#include "ui/bars/LeftView.h"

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
struct NavigationButton
{
    int controlId;
    QRect units; // template 173 ("MS Shell Dlg" 8)
    int caption;
    int normal, hot, disabled, pressed;
    int view;
};

// Top to bottom.
const NavigationButton kButtons[CLeftView::kButtonCount] = {
    {1062, QRect(4, 4, 58, 16), 653, PictureId::NavHomeNormal, PictureId::NavHomeHot,
     PictureId::NavHomeDisabled, PictureId::NavHomePressed, kViewHome},
    {1105, QRect(4, 32, 58, 16), 654, PictureId::NavResultsNormal, PictureId::NavResultsHot,
     PictureId::NavResultsDisabled, PictureId::NavResultsPressed, kViewResults},
    {1059, QRect(4, 60, 58, 16), 656, PictureId::NavBackupNormal, PictureId::NavBackupHot,
     PictureId::NavBackupDisabled, PictureId::NavBackupPressed, kViewBackup},
    {1103, QRect(4, 88, 58, 16), 657, PictureId::NavRestoreNormal, PictureId::NavRestoreHot,
     PictureId::NavRestoreDisabled, PictureId::NavRestorePressed, kViewRestore},
    {1057, QRect(4, 116, 58, 16), 658, PictureId::NavSettingsNormal, PictureId::NavSettingsHot,
     PictureId::NavSettingsDisabled, PictureId::NavSettingsPressed, kViewSettings},
};

constexpr int kNavigationButtonType = 0;
constexpr int kAlignLeft = 0;
} // namespace

CLeftView::CLeftView(QWidget* parent, CGUIManager* broadcaster)
    : QWidget(parent), m_broadcaster(broadcaster ? broadcaster : CGUIManager::GetInstance())
{
    setObjectName(QStringLiteral("173"));
    // 190 pixels wide, the middle band's height (the frame sets the real height).
    resize(DpiScaler::ScaleX(190), DpiScaler::ScaleY(400));
    for (int i = 0; i < kButtonCount; ++i)
    {
        const NavigationButton& spec = kButtons[i];
        auto* button = new CTransparentButton(this);
        button->setObjectName(QString::number(spec.controlId));
        button->setGeometry(DialogUnitsToPixels(spec.units));
        // One radio group: selecting a button clears the others.
        button->setCheckable(true);
        button->setAutoExclusive(true);
        const int view = spec.view;
        connect(button, &QAbstractButton::clicked, this, [view] { FrameCommands()->ChangeView(view); });
        m_buttons[static_cast<std::size_t>(i)] = button;
    }

    m_background.LoadBitmap(PictureId::NavigationBackground);
    for (int i = 0; i < kButtonCount; ++i)
    {
        const NavigationButton& spec = kButtons[i];
        m_buttons[static_cast<std::size_t>(i)]->SetStateImages(spec.normal, spec.hot, spec.disabled,
                                                               spec.pressed);
    }
    for (int i = 0; i < kButtonCount; ++i)
    {
        CTransparentButton* button = m_buttons[static_cast<std::size_t>(i)];
        // Type 0: 173 x 40 pixels, not scaled, at the template position.
        button->SetButtonType(kNavigationButtonType, platform::LoadStringRes(kButtons[i].caption), QString());
        button->SetCaptionAlignment(kAlignLeft);
        button->ApplySizeAndRegion();
    }
    SetSelected(kViewHome);
    m_broadcaster->Register(this);
}

CLeftView::~CLeftView()
{
    m_broadcaster->Unregister(this);
}

CTransparentButton* CLeftView::ButtonOfView(int viewId) const
{
    for (int i = 0; i < kButtonCount; ++i)
    {
        if (kButtons[i].view == viewId)
            return m_buttons[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

void CLeftView::SetSelected(int viewId)
{
    if (CTransparentButton* button = ButtonOfView(viewId))
        button->setChecked(true);
}

int CLeftView::Selected() const
{
    for (int i = 0; i < kButtonCount; ++i)
    {
        if (m_buttons[static_cast<std::size_t>(i)]->isChecked())
            return kButtons[i].view;
    }
    return -1;
}

void CLeftView::OnStartScanCommand()
{
    FrameCommands()->PostStartScan();
}

void CLeftView::OnScanStarted()
{
    for (CTransparentButton* button : m_buttons)
        button->setEnabled(false);
}

void CLeftView::OnScanFinished()
{
    for (CTransparentButton* button : m_buttons)
        button->setEnabled(true);
    SetSelected(kViewHome);
}

void CLeftView::paintEvent(QPaintEvent*)
{
    // A bar with no selected button selects the home button.
    if (Selected() < 0)
        SetSelected(kViewHome);
    QPainter painter(this);
    m_background.Draw(painter, *this);
}
