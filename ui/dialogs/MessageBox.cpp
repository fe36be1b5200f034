#include "ui/dialogs/MessageBox.h"

#include "engine/EngineHooks.h"
#include "platform/StringTable.h"
#include "ui/GuiThread.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DisplayText.h"
#include "ui/common/Drawing.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
// Dialog 252 (dialog units).
const QSize kClientUnits(282, 85);
const QRect kButton1Units(215, 51, 50, 17);
const QRect kTextPaneUnits(8, 14, 259, 35);
const QRect kButton2Units(150, 51, 50, 17);
const QRect kButton3Units(115, 61, 79, 17);
const QRect kButton4Units(200, 61, 67, 17);

// Room kept on the screen around a grown box for its window frame and title.
const QSize kFrameAllowance(32, 64);
// Room between the text's last line and the buttons, in dialog units, beyond the template's gap of two units
// between the pane and the buttons: a text that fills the pane would otherwise touch them.
constexpr int kTextToButtonsUnits = 5;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

constexpr int kStringOk = 618;
constexpr int kStringYes = 765;
constexpr int kStringNo = 764;
constexpr int kStringDownload = 761;
constexpr int kStringCancel = 641;

std::mutex g_hookMutex;
CMessageBox::ShownHook g_shownHook;
MessageBoxObserver g_observer;

CTransparentButton* MakeButton(QWidget* parent, int id, const QRect& units)
{
    auto* button = new CTransparentButton(parent);
    button->setObjectName(QString::number(id));
    button->setGeometry(DialogUnitsToPixels(units));
    return button;
}

class MessageBoxPresenter final : public IAppMessages
{
public:
    int ShowAppMessage(const QString& caption, const QString& text, int style) override
    {
        return ShowMessageBox(caption, text, style);
    }
};
} // namespace

CMessageBox::Kind CMessageBox::KindOf(int style)
{
    if (style == 8)
        return Kind::DownloadOffer;
    if ((style & 4) != 0 && style != 6)
        return Kind::YesNo;
    return Kind::Ok;
}

int CMessageBox::NoAnswer(int style)
{
    switch (KindOf(style))
    {
    case Kind::DownloadOffer:
        return 4;
    case Kind::YesNo:
        return 7;
    case Kind::Ok:
        break;
    }
    return kIdCancel;
}

CMessageBox::CMessageBox(QWidget* parent, int style) : QDialog(parent), m_style(style)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("252"));
    setFixedSize(DialogUnitsToPixels(kClientUnits));
    // Controls in template order (the order of the focus chain).
    m_button1 = MakeButton(this, 1, kButton1Units);
    m_textPane = new CCustomStatic(this);
    m_textPane->setObjectName(QStringLiteral("1168"));
    m_textPane->setGeometry(DialogUnitsToPixels(kTextPaneUnits));
    m_textPane->SetStaticStyle(CTransparentStatic2::SS_CENTER);
    m_button2 = MakeButton(this, 2, kButton2Units);
    m_button3 = MakeButton(this, 3, kButton3Units);
    m_button4 = MakeButton(this, 4, kButton4Units);
    m_button2->hide();
    m_button3->hide();
    m_button4->hide();

    connect(m_button1, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    // "Ja" carries the Cancel command, as Esc and the close box do; only a press of the button counts as
    // "Ja".
    connect(m_button2, &QAbstractButton::clicked, this,
            [this]
            {
                m_yesPressed = true;
                done(kIdCancel);
            });
    connect(m_button3, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
    connect(m_button4, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
}

CTransparentButton* CMessageBox::Button(int id) const
{
    switch (id)
    {
    case 1:
        return m_button1;
    case 2:
        return m_button2;
    case 3:
        return m_button3;
    case 4:
        return m_button4;
    default:
        return nullptr;
    }
}

void CMessageBox::SetShownHook(ShownHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_shownHook = std::move(hook);
}

void CMessageBox::InitDialog()
{
    m_textPane->SetStyle(m_style);
    setWindowTitle(m_caption);
    m_textPane->SetTextFont(SharedFonts::SegoeUI_15_500());
    // the text is the message, not a label: a path or a name with '&' shows every '&'
    m_textPane->SetText(KeepTermsTogether(KeepPathsTogether(ShownAsIs(m_text))));
    const QSize grown = FitToText();
    for (auto [button, units] : {std::pair{m_button1, kButton1Units}, std::pair{m_button2, kButton2Units},
                                 std::pair{m_button3, kButton3Units}, std::pair{m_button4, kButton4Units}})
        button->move(DialogUnitsToPixels(units).topLeft() + QPoint(grown.width(), grown.height()));
    switch (KindOf(m_style))
    {
    case Kind::DownloadOffer:
    {
        m_button3->ApplyButtonType(3, platform::LoadStringRes(kStringDownload));
        m_button4->ApplyButtonType(2, platform::LoadStringRes(kStringCancel));
        // The two buttons of their own sizes stand where the "Ja"/"Nein" pair stands: the same right edge,
        // top and gap.
        CTransparentButton typeOne;
        typeOne.SetButtonType(1, QString(), QString());
        const int pairWidth = typeOne.TypeSize().width();
        const QRect no = DialogUnitsToPixels(kButton1Units).translated(grown.width(), grown.height());
        const QRect yes = DialogUnitsToPixels(kButton2Units).translated(grown.width(), grown.height());
        const int gap = no.left() - (yes.left() + pairWidth);
        m_button4->move(no.left() + pairWidth - m_button4->width(), no.top());
        m_button3->move(m_button4->x() - gap - m_button3->width(), no.top());
        m_button3->show();
        m_button4->show();
        m_button1->hide();
        m_button2->hide();
        break;
    }
    case Kind::YesNo:
        m_button1->ApplyButtonType(1, platform::LoadStringRes(kStringNo));
        m_button2->ApplyButtonType(1, platform::LoadStringRes(kStringYes));
        m_button2->show();
        break;
    case Kind::Ok:
        m_button1->ApplyButtonType(1, platform::LoadStringRes(kStringOk));
        break;
    }
    // Focus to the first visible button of the template order.
    for (CTransparentButton* button : {m_button1, m_button2, m_button3, m_button4})
    {
        if (!button->isHidden())
        {
            button->setFocus();
            break;
        }
    }
    CentreOverOwnerOrScreen();
}

namespace
{
// Where a path that starts at start ends, when the rest of its line runs to end: at a word that ends in ':',
// ';' or ',' (a reason or a list follows); else at the line's end, unless the line ends a sentence ('.', '!',
// '?', ')'), when the path ends with its last word that holds a '/' (the words after it are the sentence's).
qsizetype UnquotedPathEnd(const QString& text, qsizetype start, qsizetype end)
{
    qsizetype lastWithSeparator = start;
    qsizetype word = start;
    while (word < end)
    {
        qsizetype wordEnd = text.indexOf(QLatin1Char(' '), word);
        if (wordEnd < 0 || wordEnd > end)
            wordEnd = end;
        if (wordEnd > word && QStringLiteral(":;,").contains(text[wordEnd - 1]))
            return wordEnd;
        if (text.mid(word, wordEnd - word).contains(QLatin1Char('/')))
            lastWithSeparator = wordEnd;
        word = wordEnd + 1;
    }
    if (end > start && QStringLiteral(".!?)").contains(text[end - 1]))
        return lastWithSeparator;
    return end;
}
} // namespace

QString CMessageBox::KeepPathsTogether(const QString& text)
{
    constexpr QChar kNoBreakSpace(0x00A0);
    constexpr QChar kOpeningQuote(0x201E); // „
    constexpr QChar kClosingQuote(0x201C); // “
    QString result = text;
    const qsizetype length = result.size();
    qsizetype lineStart = 0;
    while (lineStart < length)
    {
        qsizetype lineEnd = result.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = length;
        for (qsizetype at = lineStart; at < lineEnd; ++at)
        {
            if (result[at] != QLatin1Char('/'))
                continue;
            const bool quoted = at > lineStart && result[at - 1] == kOpeningQuote;
            if (at > lineStart && !quoted && result[at - 1] != QLatin1Char(' '))
                continue;
            qsizetype end = lineEnd;
            if (quoted)
            {
                const qsizetype closing = result.indexOf(kClosingQuote, at);
                if (closing >= 0 && closing < lineEnd)
                    end = closing;
            }
            while (end > at && (result[end - 1] == QLatin1Char(' ') || result[end - 1] == QLatin1Char('\r')))
                --end;
            if (!quoted)
                end = UnquotedPathEnd(result, at, end);
            for (qsizetype inside = at; inside < end; ++inside)
                if (result[inside] == QLatin1Char(' '))
                    result[inside] = kNoBreakSpace;
            at = end;
        }
        lineStart = lineEnd + 1;
    }
    return result;
}

QString CMessageBox::KeepTermsTogether(const QString& text)
{
    constexpr QChar kNoBreakSpace(0x00A0);
    constexpr QChar kOpeningQuote(0x201E); // „
    constexpr QChar kClosingQuote(0x201C); // “
    constexpr int kMaxWords = 3;
    QString result = text;
    for (qsizetype open = result.indexOf(kOpeningQuote); open >= 0;
         open = result.indexOf(kOpeningQuote, open + 1))
    {
        const qsizetype close = result.indexOf(kClosingQuote, open + 1);
        if (close < 0)
            break;
        const QStringView term = QStringView(result).mid(open + 1, close - open - 1);
        // a path keeps its own rule, and a quoted sentence may break like any other
        if (term.contains(QLatin1Char('/')) || term.contains(QLatin1Char('\n')) ||
            term.count(QLatin1Char(' ')) >= kMaxWords)
            continue;
        for (qsizetype at = open + 1; at < close; ++at)
            if (result[at] == QLatin1Char(' '))
                result[at] = kNoBreakSpace;
        open = close;
    }
    // a count stays with what it counts
    for (qsizetype at = 1; at + 1 < result.size(); ++at)
        if (result[at] == QLatin1Char(' ') && result[at - 1].isDigit() && result[at + 1].isLetter())
            result[at] = kNoBreakSpace;
    return result;
}

QSize CMessageBox::FitToText()
{
    const QSize base = DialogUnitsToPixels(kClientUnits);
    QRect pane = DialogUnitsToPixels(kTextPaneUnits);
    QSize room = base;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry().size() - kFrameAllowance;
    const QFont& font = m_textPane->TextFont() ? *m_textPane->TextFont() : m_textPane->font();
    const unsigned format = m_textPane->TextFormat();
    QSize grown(0, 0);
    // A word wider than the pane (a long path) widens the box first; then the lines decide its height.
    const QString shown = m_textPane->Text();
    QRect needed = WinText::CalcRect(font, shown, pane, format);
    if (needed.width() > pane.width())
    {
        grown.setWidth(std::clamp(needed.width() - pane.width(), 0, std::max(0, room.width() - base.width())));
        pane.setWidth(pane.width() + grown.width());
        needed = WinText::CalcRect(font, shown, pane, format);
    }
    if (needed.width() > pane.width())
    {
        // wider than the screen too: such a word goes on over several lines, broken at its separators
        m_textPane->SetText(WinText::BreakLongWords(font, shown, pane.width(), format));
        needed = WinText::CalcRect(font, m_textPane->Text(), pane, format);
    }
    // the last line keeps its room above the buttons
    const int gap = DialogUnitsToPixels(QRect(0, 0, 0, kTextToButtonsUnits)).height();
    if (needed.height() + gap > pane.height())
        grown.setHeight(
            std::clamp(needed.height() + gap - pane.height(), 0, std::max(0, room.height() - base.height())));
    pane.setHeight(pane.height() + grown.height());
    setFixedSize(base + grown);
    m_textPane->setGeometry(pane);
    return grown;
}

void CMessageBox::CentreOverOwnerOrScreen()
{
    QRect over;
    if (const QWidget* owner = QApplication::activeWindow(); owner && owner != this && owner->isVisible())
        over = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    if (!over.isEmpty())
        move(over.center() - QPoint(width() / 2, height() / 2));
}

void CMessageBox::Prepare(const QString& text, const QString& caption)
{
    m_text = text;
    m_caption = caption;
    m_yesPressed = false;
    InitDialog();
}

int CMessageBox::Show(const QString& text, const QString& caption)
{
    Prepare(text, caption);
    const int ended = exec();
    switch (KindOf(m_style))
    {
    case Kind::DownloadOffer:
        return ended == kIdOk ? 5 : 4;
    case Kind::YesNo:
        return m_yesPressed ? 6 : 7;
    case Kind::Ok:
        break;
    }
    return ended == kIdOk ? kIdOk : kIdCancel;
}

void CMessageBox::reject()
{
    done(kIdCancel);
}

void CMessageBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    GradientFillV(painter, rect(), Qt::white, Qt::white);
}

void CMessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShownHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_shownHook;
    }
    if (hook)
        hook(*this);
}

void CMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        // Enter presses the focused button, else the default button (control 1, the OK command).
        auto* focused = qobject_cast<CTransparentButton*>(focusWidget());
        if (focused && focused->parentWidget() == this && !focused->isHidden() && focused->isEnabled())
            focused->click();
        else
            done(kIdOk);
        return;
    }
    QDialog::keyPressEvent(event);
}

int ShowMessageBox(const QString& caption, const QString& text, int style)
{
    MessageBoxObserver observer;
    {
        std::lock_guard lock(g_hookMutex);
        observer = g_observer;
    }
    if (observer)
    {
        if (const std::optional<int> answer = observer(caption, text, style))
            return *answer;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        return CMessageBox::NoAnswer(style);
    }
    int answer = CMessageBox::NoAnswer(style);
    RunOnGuiThreadBlocking(
        [&]
        {
            CMessageBox box(nullptr, style);
            answer = box.Show(text, caption);
        });
    return answer;
}

void InstallAppMessages()
{
    static MessageBoxPresenter presenter;
    SetAppMessages(&presenter);
}

void SetMessageBoxObserver(MessageBoxObserver observer)
{
    std::lock_guard lock(g_hookMutex);
    g_observer = std::move(observer);
}
