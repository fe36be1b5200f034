// The hand-over to the user-interface thread, DPI scaling and dialog units.
#include "ui/GuiThread.h"
#include "UiTestSupport.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
TEST(GuiThreadTest, BlockingCallRunsOnTheUserInterfaceThreadAndWaits)
{
    // On the user-interface thread: a direct call.
    int direct = 0;
    // Called on the user-interface thread, the function runs at once and the call reports success.
    EXPECT_TRUE(RunOnGuiThreadBlocking([&direct] { direct = 1; }));
    EXPECT_EQ(direct, 1);
    EXPECT_TRUE(IsGuiThread());

    // From a plain thread: run there, and the worker continues only afterwards.
    QThread* gui = QThread::currentThread();
    std::atomic<bool> ranOnGui{false}, sawResult{false}, done{false};
    std::thread worker(
        [&]
        {
            int value = 0;
            const bool ran = RunOnGuiThreadBlocking(
                [&]
                {
                    ranOnGui = QThread::currentThread() == gui;
                    value = 42;
                });
            // Reading value right after the call returns shows that the worker waited for the
            // function to finish.
            sawResult = ran && value == 42;
            done = true;
        });
    // The main thread waits here until the worker is done, and joins only after that.
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnGui.load());
    EXPECT_TRUE(sawResult.load());
}

TEST(GuiThreadTest, PostedFunctionsKeepTheOrderOfTheirThreadAndDropWithTheirContext)
{
    std::vector<int> order;
    std::thread worker(
        [&order]
        {
            // Fifty functions posted from a single thread must run in the order they were posted.
            for (int i = 0; i < 50; ++i)
                PostToGuiThread([&order, i] { order.push_back(i); });
        });
    worker.join();
    // The result of SpinUntil is not checked here. The size assertion below reports a timeout
    // instead.
    SpinUntil([&order] { return order.size() == 50; });
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);

    bool ran = false;
    auto* context = new QObject;
    std::thread poster([context, &ran] { PostToGuiThread(context, [&ran] { ran = true; }); });
    poster.join();
    // The context is deleted on this thread before any events are processed, so the posted
    // function finds its context gone.
    delete context;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran) << "the context was gone before the function could run";
}

struct MulDivRow
{
    int number, numerator, denominator, result;
};

// 5*144/96 = 7.5 becomes 8, and 7*-3/2 = -10.5 becomes -11, so halves round away from zero. A zero
// denominator and 2000000000*4/2, which does not fit in an int, both give -1.
TEST(DpiScalerTest, MulDivRoundsToTheNearestInteger)
{
    const MulDivRow rows[] = {
        {38, 144, 96, 57}, {5, 144, 96, 8}, {33, 144, 96, 50}, {1, 1, 2, 1},
        {-1, 1, 2, -1},    {3, 1, 0, -1},   {7, -3, 2, -11},   {2000000000, 4, 2, -1},
    };
    for (const MulDivRow& row : rows)
        EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.result)
            << row.number << "*" << row.numerator << "/" << row.denominator;
}

TEST(DpiScalerTest, SizesGivenAt96DpiFollowTheScreen)
{
    DpiScaler::ResetForTesting();
    // After a reset, 800 pixels stay 800 at the offscreen screen's 96 DPI.
    EXPECT_EQ(DpiScaler::DpiX(), 96) << "the offscreen test screen";
    EXPECT_EQ(DpiScaler::ScaleX(800), 800);

    struct Row
    {
        int dpi;
        int width, height;
    };
    for (const Row& row : {Row{96, 800, 560}, Row{120, 1000, 700}, Row{144, 1200, 840}})
    {
        SCOPED_TRACE(row.dpi);
        DpiScaler::SetForTesting(row.dpi, row.dpi);
        EXPECT_EQ(DpiScaler::ScaleX(800), row.width);
        EXPECT_EQ(DpiScaler::ScaleY(560), row.height);
    }
    // Different densities across and down. The edges 420 and 580 become 630 and 870, and 38 and 73
    // become 47.5 and 91.25, rounded to 48 and 91. The height is therefore 43, not 35 scaled on
    // its own.
    DpiScaler::SetForTesting(144, 120);
    QRect rect(420, 38, 160, 35); // edges 420..580, 38..73
    DpiScaler::ScaleRect(rect);
    EXPECT_EQ(rect, QRect(630, 48, 870 - 630, 91 - 48));
    DpiScaler::ResetForTesting();
}

TEST(DialogUnitsTest, TemplateRectanglesMapEdgeByEdge)
{
    DpiScaler::SetForTesting(96, 96);
    // At 96 DPI the template size 282x85 becomes 423x138, and at 120 DPI it becomes 529x173.
    EXPECT_EQ(DialogUnitsToPixels(QSize(282, 85)), QSize(423, 138));
    EXPECT_EQ(DialogUnitsToPixels(QRect(8, 14, 259, 35)), QRect(12, 23, 389, 57));
    EXPECT_EQ(DialogUnitsToPixels(QRect(215, 51, 50, 17)).topLeft(), QPoint(323, 83));
    EXPECT_EQ(DialogUnitsToPixels(QRect(115, 61, 79, 17)).topLeft(), QPoint(173, 99));
    // 527 times 1.5 is 790.5, which rounds to 791.
    EXPECT_EQ(DialogUnitsToPixels(QRect(0, 0, 527, 68)).size(), QSize(791, 111));
    DpiScaler::SetForTesting(120, 120);
    EXPECT_EQ(DialogUnitsToPixels(QSize(282, 85)), QSize(529, 173));
    DpiScaler::ResetForTesting();
}
} // namespace
