/*
 * Makes the frame's bars, splash screen, about box and progress dialog from their concrete
 * classes, so callers see only QWidget and QDialog. The splash screen lives in one file-level
 * pointer: Show makes it on first use and reuses it, and Close clears it, so a later Show builds a
 * new one.
 */
#include "ui/frame/FrameParts.h"

#include "ui/bars/BottomBar.h"
#include "ui/bars/LeftView.h"
#include "ui/bars/TopView.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/DownloadProgressDialog.h"
#include "ui/dialogs/SplashScreen.h"

#include <QDialog>

namespace
{
ProgressDialogMaker g_progressMaker = nullptr;
} // namespace

QWidget* CreateTopBar(QWidget* parent)
{
    return new CTopView(parent);
}

QWidget* CreateNavigationBar(QWidget* parent)
{
    return new CLeftView(parent);
}

QWidget* CreateBottomBar(QWidget* parent)
{
    return new CBottomBar(parent);
}

void SelectNavigationButton(QWidget* navigationBar, int viewId)
{
    // A widget that is not a CLeftView casts to null, and nothing is selected.
    if (auto* bar = qobject_cast<CLeftView*>(navigationBar))
        bar->SetSelected(viewId);
}

namespace
{
CSplashScreen* g_splash = nullptr;
}

void ShowSplashScreen()
{
    if (!g_splash)
        g_splash = new CSplashScreen();
    g_splash->Show();
}

void CloseSplashScreen()
{
    if (!g_splash)
        return;
    g_splash->Close();
    g_splash->deleteLater();
    g_splash = nullptr;
}

void ShowAboutDialog(QWidget* owner)
{
    CAboutDialog about(owner);
    about.DoModal();
}

QDialog* CreateProgressDialog(QWidget* parent, int kind)
{
    // An installed maker's result is returned as is, even null, and no default dialog is built.
    if (g_progressMaker)
        return g_progressMaker(parent, kind);
    return new CDownloadProgressDialog(parent, kind);
}

void SetProgressDialogMakerForTesting(ProgressDialogMaker maker)
{
    g_progressMaker = maker;
}
