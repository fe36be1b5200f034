// The gallery's pictures of the status pages and the progress dialogs: each drawn at its page's size and
// showing something.
#include "UiTestSupport.h"
#include "tools/ui-gallery/StatusPages.h"
#include "ui/common/DpiScaler.h"

#include <gtest/gtest.h>

namespace
{
TEST(StatusGalleryTest, PicturesHaveTheirPagesSizes)
{
    DpiScaler::SetForTesting(96, 96);
    const std::map<QString, QSize> sizes = {
        {QStringLiteral("status-page.png"), {610, 367}},
        {QStringLiteral("status-page-unchecked.png"), {610, 367}},
        {QStringLiteral("status-page-answered-in-part.png"), {610, 367}},
        {QStringLiteral("status-page-empty.png"), {610, 367}},
        {QStringLiteral("scan-progress-first-run.png"), {610, 400}},
        {QStringLiteral("scan-progress-saved-scan.png"), {610, 400}},
        {QStringLiteral("progress-download.png"), {500, 159}},
        {QStringLiteral("progress-download-backup-step.png"), {500, 159}},
        {QStringLiteral("progress-backup.png"), {500, 159}},
        {QStringLiteral("progress-download-outside-name.png"), {500, 159}},
    };
    const std::vector<gallery::Item> items = gallery::StatusPageItems();
    ASSERT_EQ(items.size(), sizes.size());
    for (const gallery::Item& item : items)
    {
        SCOPED_TRACE(item.fileName.toStdString());
        ASSERT_TRUE(sizes.count(item.fileName));
        const QImage image = item.render();
        EXPECT_EQ(image.size(), sizes.at(item.fileName));
        // white ground with something drawn on it
        EXPECT_GT(CountDiffering(image, image.rect(), Qt::white, 40), 2000);
    }
    DpiScaler::ResetForTesting();
}
} // namespace
