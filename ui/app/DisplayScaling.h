#pragma once
// The display's resolution is taken into account once, by the program: sizes given at 96 DPI pass through
// DpiScaler, pictures are chosen by the DPI, other sizes are real pixels. Qt's own scaling would scale all of
// it once more, so it is switched off, and Qt's scale factors (QT_SCALE_FACTOR, and QT_SCREEN_SCALE_FACTORS
// where Qt would apply it) become part of the DPI instead: a factor of 1.25 at 96 DPI is 120 DPI, window,
// pictures, fonts and Qt's own widgets alike.
//
// Qt fixes its DPI (QT_FONT_DPI, the desktop's setting) when the application object is made, and only then
// are the screens known that QT_SCREEN_SCALE_FACTORS names. So when a factor other than 1 applies, the
// program starts itself once more in its own process, with QT_FONT_DPI set to the scaled DPI and without the
// factors. Programs started later get the environment as it was given.
#include <QByteArray>
#include <QString>

namespace DisplayScaling
{
// Qt's scale factors as the environment gives them (empty: not set).
struct QtFactors
{
    QByteArray global;         // QT_SCALE_FACTOR
    QByteArray screens;        // QT_SCREEN_SCALE_FACTORS: "1.5;2" by screen order, or "name=1.5;other=2"
    QByteArray roundingPolicy; // QT_SCALE_FACTOR_ROUNDING_POLICY, which rounds the screens' factors

    // The factor Qt scales a screen with: the global factor times the screen's own, which the last entry for
    // the screen gives (by its place in the screen list or by its name), rounded by the policy and at least
    // 1. Entries that are not a number above 0 are passed over, as Qt does.
    double ForScreen(int index, const QString& name) const;
};

// Before the application object is made: switches Qt's scaling off and takes Qt's scale factors out of the
// environment. argv is kept for a start in place.
void BeforeApplication(int argc, char** argv);
// Right after: when a factor other than 1 applies to the primary screen, starts the program again in place at
// the scaled DPI (returning only when that failed); otherwise puts the environment back as it was given.
void AfterApplication();
// True in the program's start in place (set by BeforeApplication).
bool StartedInPlace();
} // namespace DisplayScaling
