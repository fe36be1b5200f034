#include "ui/frame/FrameParts.h"

#include <QDialog>

namespace
{
// A plain bar of the right size, in place of a bar that is not part of the program yet.
QWidget* Placeholder(QWidget* parent, const char* name)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    bar->setPalette(palette);
    return bar;
}

ProgressDialogMaker g_progressMaker = nullptr;
} // namespace

// The bars: until CTopView, CLeftView and CBottomBar (ui/bars/) are part of the program, plain placeholders.
QWidget* CreateTopBar(QWidget* parent)
{
    return Placeholder(parent, "TopBar");
}

QWidget* CreateNavigationBar(QWidget* parent)
{
    return Placeholder(parent, "NavigationBar");
}

QWidget* CreateBottomBar(QWidget* parent)
{
    return Placeholder(parent, "BottomBar");
}

bool BarsArePlaceholders()
{
    return true;
}

void SelectNavigationButton(QWidget* /*navigationBar*/, int /*viewId*/)
{
    // CLeftView::SetSelected(viewId) once the navigation bar is part of the program
}

// The splash screen (CSplashScreen) and the about box (CAboutDialog) come with the bars.
void ShowSplashScreen() {}
void CloseSplashScreen() {}
void ShowAboutDialog(QWidget* /*owner*/) {}

// The download progress dialog: `return new CDownloadProgressDialog(parent, kind);` once it is part of the
// program. Without a dialog the frame's progress protocol goes on without one.
QDialog* CreateProgressDialog(QWidget* parent, int kind)
{
    if (g_progressMaker)
        return g_progressMaker(parent, kind);
    return nullptr;
}

void SetProgressDialogMakerForTesting(ProgressDialogMaker maker)
{
    g_progressMaker = maker;
}
