#include "ui/common/DpiScaler.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace
{
std::mutex g_mutex;
std::atomic<bool> g_initialised{false};
std::atomic<int> g_dpiX{96};
std::atomic<int> g_dpiY{96};
} // namespace

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const long long product = static_cast<long long>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = std::llabs(product);
    const long long divisor = std::llabs(static_cast<long long>(denominator));
    const long long quotient = (magnitude + divisor / 2) / divisor;
    const long long result = negative ? -quotient : quotient;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(result);
}

void DpiScaler::Initialise()
{
    if (g_initialised.load())
        return;
    std::lock_guard lock(g_mutex);
    if (g_initialised.load())
        return;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
        {
            const int x = qRound(screen->logicalDotsPerInchX());
            const int y = qRound(screen->logicalDotsPerInchY());
            if (x > 0 && y > 0)
            {
                g_dpiX = x;
                g_dpiY = y;
            }
        }
    }
    g_initialised = true;
}

int DpiScaler::DpiX()
{
    Initialise();
    return g_dpiX.load();
}

int DpiScaler::DpiY()
{
    Initialise();
    return g_dpiY.load();
}

int DpiScaler::ScaleX(int value)
{
    return MulDiv(value, DpiX(), 96);
}

int DpiScaler::ScaleY(int value)
{
    return MulDiv(value, DpiY(), 96);
}

void DpiScaler::ScaleRect(QRect& rect)
{
    const int left = ScaleX(rect.x());
    const int right = ScaleX(rect.x() + rect.width());
    const int top = ScaleY(rect.y());
    const int bottom = ScaleY(rect.y() + rect.height());
    rect = QRect(left, top, right - left, bottom - top);
}

void DpiScaler::SetForTesting(int dpiX, int dpiY)
{
    std::lock_guard lock(g_mutex);
    g_dpiX = dpiX;
    g_dpiY = dpiY;
    g_initialised = true;
}

void DpiScaler::ResetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_dpiX = 96;
    g_dpiY = 96;
    g_initialised = false;
}
