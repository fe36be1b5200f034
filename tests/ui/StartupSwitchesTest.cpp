// The command-line switches "/Y:", "/RS" and "/SS".
#include "ui/app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
// One row: a command line and the wait, scan and startup values the parser must give for it.
struct SwitchCase
{
    const char* commandLine;
    long long wait;
    bool scanFirst;
    bool startupLaunch;
};

class StartupSwitchesTest : public ::testing::TestWithParam<SwitchCase>
{
};

// Parses each row's command line and compares all three results, naming the line on a failure.
TEST_P(StartupSwitchesTest, ReadsWaitScanAndLogonDefault)
{
    const SwitchCase c = GetParam();
    const StartSwitches s = ParseCommandLineSwitches(QString::fromUtf8(c.commandLine));
    EXPECT_EQ(s.waitSeconds, c.wait) << c.commandLine;
    EXPECT_EQ(s.scanFirst, c.scanFirst) << c.commandLine;
    EXPECT_EQ(s.startupLaunch, c.startupLaunch) << c.commandLine;
}

// From these rows: "/y:5" and "x/Y:7" are both read, and a later /Y: replaces an earlier one
// ("/Y:3 /Y:5" gives 5). An unreadable later value keeps the earlier one ("/Y:3 /Y:abc" gives 3),
// but a negative one gives 0. Values are capped at 4000000, leading digits count ("/Y:5x" gives
// 5), and a "+" or tab before the digits is accepted.
INSTANTIATE_TEST_SUITE_P(
    Pieces, StartupSwitchesTest,
    ::testing::Values(SwitchCase{"", 0, false, false}, SwitchCase{"/y:5", 5, false, false},
                      SwitchCase{"x/Y:7", 7, false, false}, SwitchCase{"/Y:abc", 0, false, false},
                      SwitchCase{"/Y:3 /Y:abc", 3, false, false}, SwitchCase{"/Y:3 /Y:5", 5, false, false},
                      SwitchCase{"/Y:5 /Y:-1", 0, false, false}, SwitchCase{"/Y:-3", 0, false, false},
                      SwitchCase{"/Y:9999999", 4000000, false, false},
                      SwitchCase{"/Y:99999999999999999999999", 4000000, false, false},
                      SwitchCase{"/Y:-99999999999999999999999", 0, false, false},
                      SwitchCase{"/Y:4000000", 4000000, false, false}, SwitchCase{"/Y:5x", 5, false, false},
                      SwitchCase{"/Y:", 0, false, false}, SwitchCase{"/Y:+4", 4, false, false},
                      SwitchCase{"/ss", 0, true, false}, SwitchCase{"/SS", 0, true, false},
                      SwitchCase{"/RS/SS", 0, false, true}, SwitchCase{"/SS /RS", 0, true, true},
                      SwitchCase{"/Y:2/SS", 2, false, false}, SwitchCase{"/SS\t/RS", 0, false, true},
                      SwitchCase{"  /SS   ", 0, true, false}, SwitchCase{"/opt/ssd/file", 0, true, false},
                      SwitchCase{"/Y:\t6", 6, false, false}, SwitchCase{"hello world", 0, false, false}));

// Arguments are joined with one blank, so two /Y: arguments read back as the last value, 4.
TEST(StartupSwitches, TheCommandLineIsTheArgumentsJoinedWithBlanks)
{
    EXPECT_EQ(CommandLineOf({QStringLiteral("/Y:3"), QStringLiteral("/SS")}), QStringLiteral("/Y:3 /SS"));
    EXPECT_EQ(
        ParseCommandLineSwitches(CommandLineOf({QStringLiteral("/Y:3"), QStringLiteral("/Y:4")})).waitSeconds,
        4);
}
} // namespace
