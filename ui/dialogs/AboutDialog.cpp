/*
 * Builds the modal about box from a fixed layout in dialog units. Each control is made at its
 * template position, then InitDialog fills in fonts, texts, link targets and the product version
 * read from the running module. All controls must exist before InitDialog runs, because it uses
 * every member pointer. The dialog paints itself white, so the transparent labels show white
 * behind their text, and Enter closes it as OK.
 */
#include "ui/dialogs/AboutDialog.h"

#include "engine/FileVersionInfo.h"
#include "engine/VersionResource.h"
#include "platform/StringTable.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace
{
// Dialog 249 (dialog units, "Microsoft Sans Serif" 8).
constexpr TemplateFont kFont = TemplateFont::MicrosoftSansSerif8;
// The client size and control rectangles are in dialog units of kFont; DialogUnitsToPixels scales
// them to pixels, so the layout follows that font's metrics.
const QSize kClientUnits(297, 174);
const QRect kPictureUnits(0, 0, 527, 68);
const QRect kVersionLabelUnits(20, 74, 42, 10);
const QRect kVersionValueUnits(74, 74, 115, 10);
const QRect kProductNameUnits(19, 107, 77, 13);
const QRect kDescriptionUnits(18, 107, 272, 37);
const QRect kNoticeUnits(18, 157, 174, 10);
const QRect kAgreementUnits(18, 147, 28, 10);
const QRect kPrivacyUnits(60, 147, 55, 10);
const QRect kUninstallUnits(130, 147, 35, 10);
const QRect kOkUnits(209, 145, 56, 16);

constexpr int kStringTitle = 637;       // "Über"
constexpr int kStringProductName = 617; // "Brenvik Drivers™ "
constexpr int kStringOk = 618;
constexpr int kStringVersion = 719;     // "Version:"
constexpr int kStringDescription = 805; // 37 blanks, then the description
constexpr int kStringAgreementUrl = 835;
constexpr int kStringPrivacyUrl = 836;
constexpr int kStringUninstallUrl = 837;

// Creates a child of parent named after its template id and places it at units converted with
// kFont.
template <typename T> T* Place(QWidget* parent, int id, const QRect& units)
{
    auto* control = new T(parent);
    control->setObjectName(QString::number(id));
    control->setGeometry(DialogUnitsToPixels(units, kFont));
    return control;
}
} // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("249"));
    setModal(true);
    setFixedSize(DialogUnitsToPixels(kClientUnits, kFont));

    // Controls in template order. The picture control takes its bitmap's own size and is cut by the dialog.
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("1153"));
    const QImage header = LoadBitmapResource(PictureId::Header96);
    m_picture->setPixmap(QPixmap::fromImage(header));
    // Uses the bitmap's own pixel size. When the bitmap fails to load, the image is null and the
    // template size is kept instead.
    m_picture->setGeometry(
        QRect(DialogUnitsToPixels(kPictureUnits, kFont).topLeft(),
              header.isNull() ? DialogUnitsToPixels(kPictureUnits, kFont).size() : header.size()));
    m_versionLabel = Place<CTransparentStatic2>(this, 1002, kVersionLabelUnits);
    m_versionValue = Place<CTransparentStatic2>(this, 1155, kVersionValueUnits);
    // Made before the product name. Among siblings a later child is drawn above an earlier one, so
    // the name lies on top of the description.
    m_description = Place<CTransparentStatic2>(this, 1156, kDescriptionUnits);
    // Over the description's leading blanks.
    m_productName = Place<CTransparentStatic2>(this, 1189, kProductNameUnits);
    m_notice = Place<CTransparentStatic2>(this, 1190, kNoticeUnits);
    m_agreementLink = Place<CHyperLink>(this, 1162, kAgreementUnits);
    m_privacyLink = Place<CHyperLink>(this, 1227, kPrivacyUnits);
    m_uninstallLink = Place<CHyperLink>(this, 1228, kUninstallUnits);
    m_okButton = Place<CTransparentButton>(this, 1, kOkUnits);
    // OK accepts the dialog, which ends exec() in DoModal with QDialog::Accepted.
    connect(m_okButton, &QAbstractButton::clicked, this, &QDialog::accept);
    InitDialog();
}

QString CAboutDialog::NoticeText()
{
    return QStringLiteral("© Brenvik Software. Alle Rechte vorbehalten.");
}

void CAboutDialog::InitDialog()
{
    setWindowTitle(platform::LoadStringRes(kStringTitle));

    // The labels keep only the pointer to each shared font, so these fonts must outlive the
    // dialog.
    m_versionLabel->SetTextFont(SharedFonts::SegoeUI_15_900());
    m_versionValue->SetTextFont(SharedFonts::SegoeUI_15_500());
    m_productName->SetTextFont(SharedFonts::SegoeUI_14_900());
    m_description->SetTextFont(SharedFonts::SegoeUI_14_500());
    m_notice->SetTextFont(SharedFonts::SegoeUI_15_500());
    m_notice->SetText(NoticeText());
    m_versionLabel->SetText(platform::LoadStringRes(kStringVersion));

    const struct
    {
        CHyperLink* link;
        const char* text;
        int url;
    } links[] = {{m_agreementLink, "EULA", kStringAgreementUrl},
                 {m_privacyLink, "Privacy Policy", kStringPrivacyUrl},
                 {m_uninstallLink, "Uninstall", kStringUninstallUrl}};
    for (const auto& entry : links)
    {
        // Links take a QFont through setFont rather than a pointer, so each link holds its own
        // copy of the underlined font.
        entry.link->setFont(*SharedFonts::SegoeUI_15_500_Underlined());
        entry.link->SetText(QString::fromLatin1(entry.text));
        entry.link->SetURL(platform::LoadStringRes(entry.url));
        entry.link->setCursor(Qt::PointingHandCursor);
    }

    m_okButton->ApplyButtonType(2, platform::LoadStringRes(kStringOk));
    m_okButton->setFocus();

    CFileVersionInfo version;
    version.Create(versionres::RunningModulePath());
    m_versionValue->SetText(QStringLiteral(": ") + version.GetProductVersionString());

    m_description->SetText(platform::LoadStringRes(kStringDescription));
    m_productName->SetText(platform::LoadStringRes(kStringProductName));
}

int CAboutDialog::DoModal()
{
    // Runs a nested event loop until the dialog is accepted or closed, then returns its result
    // code.
    return exec();
}

void CAboutDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Opaque white under the children; the labels draw no background, so this is what shows behind
    // their text.
    painter.fillRect(rect(), Qt::white);
}

void CAboutDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter presses OK, the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        // Taken here whatever child has focus, so Enter on a link also closes the box. Other keys,
        // Esc included, go on to QDialog.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
