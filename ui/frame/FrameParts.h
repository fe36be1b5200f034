#pragma once
// The parts of the main window that the frame places but does not build itself: the three bars, the splash
// screen, the about box and the download/backup progress dialog. Each is made here, in one place, so that the
// frame and the application do not depend on how far the other parts are.
#include <QWidget>

class QDialog;

// The top bar (800 x 110 at 96 DPI), the navigation bar (190 wide, the middle band's height) and the bottom
// bar (50 pixels high, not scaled).
QWidget* CreateTopBar(QWidget* parent);
QWidget* CreateNavigationBar(QWidget* parent);
QWidget* CreateBottomBar(QWidget* parent);
// Marks the navigation bar's button of that view as selected (the frame calls it for the results view).
void SelectNavigationButton(QWidget* navigationBar, int viewId);

// The splash screen from the start of start-up until the main window shows.
void ShowSplashScreen();
void CloseSplashScreen();

// The about box, modal over the owner.
void ShowAboutDialog(QWidget* owner);

// The progress dialog of a download (kind 1) or a backup (kind 0), not shown yet (CDownloadProgressDialog).
// Tests install their own maker, which may also make none.
QDialog* CreateProgressDialog(QWidget* parent, int kind);
using ProgressDialogMaker = QDialog* (*)(QWidget* parent, int kind);
void SetProgressDialogMakerForTesting(ProgressDialogMaker maker);

// The bars' sizes at 96 DPI.
constexpr int kTopBarHeight = 110;
constexpr int kNavigationBarWidth = 190;
constexpr int kBottomBarHeight = 50; // fixed pixels
