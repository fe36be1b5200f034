// The compiled help file in the viewer that "Hilfe" opens it with (xchm), under a virtual X display: every
// page, chosen in the viewer's table of contents, shows as a page: its picture drawn, and its text, umlauts
// and all, the text a reader of the page sees rather than its HTML source.
#include "XvfbHarness.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace
{

struct HelpPage
{
    const char* file;
    const char* picture; // nullptr: a page of text
};

// in the order of the table of contents
constexpr HelpPage kPages[] = {
    {"start.html", "home-system.png"},         {"scan.html", "scan-progress-first-run.png"},
    {"results.html", "results-outdated.png"},  {"download.html", "progress-download.png"},
    {"backup.html", "backup-page-chosen.png"}, {"restore.html", "page-restore-selected.png"},
    {"settings.html", "page-settings.png"},    {"startup.html", nullptr},
    {"proxy.html", "page-settings-proxy.png"},
};

// The viewer's window: its place and size, and the width of its table of contents (the viewer's own
// settings).
constexpr int kViewerWidth = 1000;
constexpr int kViewerHeight = 760;
constexpr int kContentsWidth = 220;

// The text a reader sees on a page: its body without tags, a picture by its alternative text, white space
// collapsed.
QString ReadableText(const QString& html)
{
    QString body = html.mid(html.indexOf(QStringLiteral("<body>")));
    body.replace(QRegularExpression(QStringLiteral("<img[^>]*alt=\"([^\"]*)\"[^>]*>")),
                 QStringLiteral(" \\1 "));
    body.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return body.simplified();
}

bool Near(QRgb a, QRgb b)
{
    constexpr int kTolerance = 4;
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// Where the whole picture shows on the screen unscaled (its top-left corner), drawn on white.
std::optional<QPoint> FindPicture(const QImage& screen, const QImage& picture)
{
    QImage drawn(picture.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        painter.drawImage(0, 0, picture);
    }
    const int width = drawn.width();
    const int height = drawn.height();
    const auto matchesAt = [&](int left, int top, int rows)
    {
        for (int y = 0; y < rows; ++y)
        {
            const QRgb* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(top + y)) + left;
            const QRgb* wanted = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (!Near(shown[x], wanted[x]))
                    return false;
        }
        return true;
    };
    for (int top = 0; top + height <= screen.height(); ++top)
        for (int left = 0; left + width <= screen.width(); ++left)
            if (Near(screen.pixel(left, top), drawn.pixel(0, 0)) && matchesAt(left, top, 1) &&
                matchesAt(left, top, height))
                return QPoint(left, top);
    return std::nullopt;
}

class HelpFileRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_XVFB_TOOLS();
        if (QStandardPaths::findExecutable(QStringLiteral("xchm")).isEmpty())
            GTEST_FAIL() << "not installed: xchm (scripts/install-deps.sh installs it)";
        display = std::make_unique<XvfbDisplay>(1024, 768);
        ASSERT_TRUE(display->Running()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        if (viewer.state() != QProcess::NotRunning)
        {
            viewer.kill();
            viewer.waitForFinished(5000);
        }
    }

    // Starts the viewer on the help file with a home of its own; the id of its window once it shows.
    std::optional<QString> OpenHelp(const QString& helpFile)
    {
        home.Write(
            QStringLiteral(".config/xchm.conf"),
            QStringLiteral("[Position]\nxOrig=0\nyOrig=0\nwidth=%1\nheight=%2\n[Sash]\nleftMargin=%3\n")
                .arg(kViewerWidth)
                .arg(kViewerHeight)
                .arg(kContentsWidth)
                .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.Path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.Path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.Path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.Path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("DISPLAY"), display->Display());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        viewer.start(QStringLiteral("xchm"), {helpFile});
        if (!viewer.waitForStarted(10000))
            return std::nullopt;
        std::optional<QString> window;
        WaitUntil(
            [&]
            {
                const std::optional<QString> found = display->Run(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(viewer.processId()), QStringLiteral("--name"), QStringLiteral("^xCHM")});
                if (found && !found->trimmed().isEmpty())
                    window = found->trimmed().section(QLatin1Char('\n'), 0, 0);
                return window.has_value();
            },
            30000);
        return window;
    }

    std::unique_ptr<XvfbDisplay> display;
    TempFolder home;
    QProcess viewer;
};

TEST_F(HelpFileRoad, EveryPageShowsItsPictureAndItsTextInTheViewer)
{
    const std::optional<QString> window = OpenHelp(QStringLiteral(BRENVIK_BINARY_DIR "/bin/Drivers.chm"));
    ASSERT_TRUE(window) << "xchm did not open the help file: " << viewer.readAll().toStdString();
    std::optional<QRect> frame;
    ASSERT_TRUE(WaitUntil([&] { return (frame = display->WindowGeometry(*window)).has_value(); }));
    // an empty part of the table of contents below its entries: a click there gives it the keys
    const QPoint contents = frame->topLeft() + QPoint(kContentsWidth / 2, frame->height() - 220);

    // where the first page's picture shows: every page's text starts near there
    std::optional<QPoint> anchor;
    for (size_t index = 0; index < std::size(kPages); ++index)
    {
        const HelpPage& page = kPages[index];
        SCOPED_TRACE(page.file);
        QFile source(QStringLiteral(BRENVIK_SOURCE_DIR "/resources/help/") + QLatin1String(page.file));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString text = ReadableText(QString::fromUtf8(source.readAll()));
        const QString shot =
            QStringLiteral("help-") + QString::fromLatin1(page.file).section(QLatin1Char('.'), 0, 0);

        // the first entry, then down to this page's
        ASSERT_TRUE(display->ClickOnScreen(contents));
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
                         QStringLiteral("Home")};
        for (size_t down = 0; down < index; ++down)
            keys << QStringLiteral("Down");
        ASSERT_TRUE(display->Run(QStringLiteral("xdotool"), keys));

        if (page.picture)
        {
            const QImage picture(QStringLiteral(BRENVIK_BINARY_DIR "/resources/help/chm/") +
                                 QLatin1String(page.picture));
            ASSERT_FALSE(picture.isNull()) << page.picture;
            std::optional<QPoint> shown;
            WaitUntil([&] { return (shown = FindPicture(display->Picture(shot), picture)).has_value(); },
                      60000);
            if (!shown)
            {
                ADD_FAILURE() << "the page does not show its picture " << page.picture
                              << " (a page shown as its source has none); see " << shot.toStdString()
                              << ".png";
                break;
            }
            if (!anchor)
                anchor = shown;
        }
        ASSERT_TRUE(anchor) << "the first page has a picture";

        // the text from there down to the window's lower edge, selected as a reader selects it, until it is
        // this page's (a page of text shows once it is)
        QString read;
        WaitUntil(
            [&]
            {
                if (!display->DragOnScreen(*anchor - QPoint(6, 6), frame->bottomRight() - QPoint(40, 40)))
                    return false;
                const std::optional<QString> selected = display->PrimarySelection();
                read = selected ? selected->simplified() : QString();
                return read.size() >= 200 && text.contains(read);
            },
            60000);
        display->Picture(shot);
        EXPECT_GE(read.size(), 200) << "selected: " << read.toStdString();
        EXPECT_TRUE(text.contains(read))
            << "shown: " << read.toStdString() << "\npage: " << text.toStdString();
        EXPECT_TRUE(read.contains(QRegularExpression(QStringLiteral("[äöüÄÖÜß]")))) << read.toStdString();
        if (HasFailure())
            break;
    }
}
} // namespace
