#pragma once
// The program's three command-line switches. The command line (the arguments joined with blanks) is split
// at blanks only; each piece, upper-cased, is looked at for "/Y:" first, then "/RS", then "/SS", anywhere in
// the piece; a piece sets at most one of them. "/Y:" is followed by a decimal number of seconds to wait
// before anything else (the last one with a number wins; a wait of 0 or less waits not at all; at most
// 4000000 seconds).
#include <QString>
#include <QStringList>

struct StartSwitches
{
    long long waitSeconds = 0;  // already capped, never negative
    bool scanFirst = false;     // "/SS"
    bool startupLaunch = false; // "/RS"
};

constexpr long long kMaxStartWaitSeconds = 4000000;

StartSwitches ParseCommandLineSwitches(const QString& commandLine);
// The command line of the program's arguments (without the program name), joined with single blanks.
QString CommandLineOf(const QStringList& arguments);
