#include "ui/controls/DriverInfoCtrl.h"

#include "engine/DeviceInfo.h"
#include "platform/StringTable.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DisplayText.h"
#include "ui/common/Drawing.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/TransparentStatic.h"

#include <QPainter>
#include <QTextDocument>

namespace
{
// Template 242: 393 x 72 dialog units; every static with its place (x, y, width, height).
struct StaticPlace
{
    int id;
    QRect units;
    bool value; // a value (bold, one line cut with "...") or a label
};
constexpr int kTemplateWidth = 393;
constexpr int kTemplateHeight = 72;
const StaticPlace kStatics[] = {
    {CDriverInfoCtrl::IdClassLine, QRect(6, 8, 59, 8), false},
    {CDriverInfoCtrl::IdName, QRect(72, 8, 121, 8), true},
    {CDriverInfoCtrl::IdManufacturerLabel, QRect(6, 20, 59, 8), false},
    {CDriverInfoCtrl::IdManufacturer, QRect(72, 20, 121, 8), true},
    {CDriverInfoCtrl::IdVersionLabel, QRect(6, 32, 59, 8), false},
    {CDriverInfoCtrl::IdVersion, QRect(72, 32, 121, 8), true},
    {CDriverInfoCtrl::IdSignerLabel, QRect(199, 8, 59, 8), false},
    {CDriverInfoCtrl::IdSigner, QRect(260, 8, 118, 8), true},
    {CDriverInfoCtrl::IdInfFileLabel, QRect(199, 20, 59, 8), false},
    {CDriverInfoCtrl::IdInfFile, QRect(260, 20, 118, 8), true},
    {CDriverInfoCtrl::IdHardwareIdLabel, QRect(199, 32, 59, 8), false},
    {CDriverInfoCtrl::IdHardwareId, QRect(260, 32, 118, 8), true},
    {CDriverInfoCtrl::IdHint, QRect(7, 8, 349, 9), false},
};
// The labels with their strings.
const std::pair<int, int> kLabels[] = {
    {CDriverInfoCtrl::IdManufacturerLabel, 713}, {CDriverInfoCtrl::IdVersionLabel, 714},
    {CDriverInfoCtrl::IdSignerLabel, 715},       {CDriverInfoCtrl::IdInfFileLabel, 716},
    {CDriverInfoCtrl::IdHardwareIdLabel, 717},
};
// What ShowDetailFields shows or hides, besides the hint.
const int kDetailFields[] = {
    CDriverInfoCtrl::IdClassLine,   CDriverInfoCtrl::IdManufacturerLabel, CDriverInfoCtrl::IdVersionLabel,
    CDriverInfoCtrl::IdSignerLabel, CDriverInfoCtrl::IdInfFileLabel,      CDriverInfoCtrl::IdHardwareIdLabel,
    CDriverInfoCtrl::IdName,        CDriverInfoCtrl::IdManufacturer,      CDriverInfoCtrl::IdVersion,
    CDriverInfoCtrl::IdSigner,      CDriverInfoCtrl::IdInfFile,           CDriverInfoCtrl::IdHardwareId,
};
} // namespace

CDriverInfoCtrl::CDriverInfoCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("242"));
    resize(DialogUnitsToPixels(QSize(kTemplateWidth, kTemplateHeight)));
    for (const StaticPlace& place : kStatics)
        AddStatic(place.id, place.units, place.value ? CTransparentStatic2::SS_WORDELLIPSIS : 0);
    // the identifier is read from its start ("PCI\VEN_8086&DEV_4680&..."); the whole of it is its tooltip
    Static(IdHardwareId)->SetEndEllipsisOnly(true);
    // the class line wraps like a label but has room for one line: a long class ("Audio-, Video- und
    // Gamecontroller:") shows its first line and nothing of its second
    Static(IdClassLine)->SetWholeLinesOnly(true);
    OnInitDialog();
}

CTransparentStatic2* CDriverInfoCtrl::AddStatic(int id, const QRect& units, unsigned style)
{
    auto* label = new CTransparentStatic2(this);
    label->setObjectName(QString::number(id));
    label->setGeometry(DialogUnitsToPixels(units));
    label->SetStaticStyle(style);
    return label;
}

CTransparentStatic2* CDriverInfoCtrl::Static(int id) const
{
    return findChild<CTransparentStatic2*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CDriverInfoCtrl::OnInitDialog()
{
    const QFont* labelFont = SharedFonts::SegoeUI_14_500();
    const QFont* valueFont = SharedFonts::SegoeUI_14_900();
    Static(IdClassLine)->SetTextFont(labelFont);
    for (const auto& [id, text] : kLabels)
    {
        Static(id)->SetTextFont(labelFont);
        Static(id)->SetText(platform::LoadStringRes(text));
    }
    CTransparentStatic2* hint = Static(IdHint);
    hint->SetTextFont(labelFont);
    hint->hide();
    hint->SetText(platform::LoadStringRes(718));
    for (const int id : {IdName, IdManufacturer, IdVersion, IdSigner, IdInfFile, IdHardwareId})
        Static(id)->SetTextFont(valueFont);
    m_initialised = true;
    ShowDetailFields(false);
}

void CDriverInfoCtrl::CreateInParent(const QRect& rect, QWidget* parent)
{
    setParent(parent);
    setGeometry(rect);
    update();
}

void CDriverInfoCtrl::ShowDetailFields(bool show)
{
    for (const int id : kDetailFields)
        Static(id)->setVisible(show);
    Static(IdHint)->setVisible(!show);
    m_detailsShown = show;
    update();
}

void CDriverInfoCtrl::ShowDriverInfo(const CDeviceInfo* device)
{
    if (!device)
    {
        ShowDetailFields(false);
        return;
    }
    ShowDetailFields(true);
    // Texts from outside are shown as they are, on one line each: every '&' is doubled so that the static
    // shows it ("R&D Adapter", "PCI\VEN_10EC&DEV_8168").
    m_classLine = ShownAsIs(OneLineDisplayText(device->m_classDescription)) + QLatin1Char(':');
    m_name = ShownAsIs(OneLineDisplayText(device->m_name));
    m_infFile = ShownAsIs(OneLineDisplayText(device->m_infFile));
    m_version = ShownAsIs(OneLineDisplayText(device->m_version));
    // The signer is the driver's provider: the record carries no signer of its own, and the manufacturer
    // already has its own line.
    m_signer = ShownAsIs(OneLineDisplayText(device->m_provider));
    const QString hardwareId = OneLineDisplayText(device->m_hardwareId);
    m_hardwareId = ShownAsIs(hardwareId);
    // an identifier from outside that looks like markup is shown as it is
    Static(IdHardwareId)->setToolTip(Qt::mightBeRichText(hardwareId)
                                         ? QStringLiteral("<qt>%1</qt>").arg(hardwareId.toHtmlEscaped())
                                         : hardwareId);
    m_manufacturer = ShownAsIs(OneLineDisplayText(device->m_manufacturer));
    DoDataExchange();
    update();
}

void CDriverInfoCtrl::DoDataExchange()
{
    Static(IdClassLine)->SetText(m_classLine);
    Static(IdName)->SetText(m_name);
    Static(IdManufacturer)->SetText(m_manufacturer);
    Static(IdVersion)->SetText(m_version);
    Static(IdSigner)->SetText(m_signer);
    Static(IdInfFile)->SetText(m_infFile);
    Static(IdHardwareId)->SetText(m_hardwareId);
}

void CDriverInfoCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawRoundedGradientBox(painter, rect(), 0, 0, Qt::white, Qt::white, false);
}
