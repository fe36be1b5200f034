#include "ui/controls/HyperLink.h"

#include "ui/common/TextDraw.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <mutex>

using namespace WinText;

namespace
{
std::mutex g_openerMutex;

CHyperLink::Opener& DefaultOpener()
{
    static CHyperLink::Opener opener = [](const QString& address)
    {
        std::fprintf(stderr, "Brenvik Drivers: no browser launch installed; not opening %s\n",
                     address.toUtf8().constData());
    };
    return opener;
}
} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QWidget(parent) {}

void CHyperLink::SetDefaultOpener(Opener opener)
{
    std::lock_guard lock(g_openerMutex);
    DefaultOpener() = std::move(opener);
}

void CHyperLink::SetText(const QString& text)
{
    m_text = text;
    update();
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        const QString address = AddressToOpen();
        Opener opener = m_opener;
        if (!opener)
        {
            std::lock_guard lock(g_openerMutex);
            opener = DefaultOpener();
        }
        if (opener)
            opener(address);
    }
    QWidget::mousePressEvent(event);
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(QColor(0, 0, 200));
    WinText::Draw(painter, m_text, rect(), DT_VCENTER | DT_END_ELLIPSIS);
}
