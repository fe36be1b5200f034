#include "ui/app/DisplayScaling.h"

#include "platform/Process.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace DisplayScaling
{
namespace
{
constexpr const char* kScaling = "QT_ENABLE_HIGHDPI_SCALING";
constexpr const char* kGlobalFactor = "QT_SCALE_FACTOR";
constexpr const char* kScreenFactors = "QT_SCREEN_SCALE_FACTORS";
constexpr const char* kRoundingPolicy = "QT_SCALE_FACTOR_ROUNDING_POLICY";
constexpr const char* kFontDpi = "QT_FONT_DPI";
// Set on a start in place: the QT_FONT_DPI that was given (empty when none), which the scaled one replaced.
constexpr const char* kGivenFontDpi = "BRENVIK_GIVEN_FONT_DPI";

// A variable as the environment gave it.
struct Given
{
    explicit Given(const char* variable) : name(variable) {}

    const char* name;
    bool set = false;
    QByteArray value;

    void Read()
    {
        set = qEnvironmentVariableIsSet(name);
        value = qgetenv(name);
    }
    void PutBack() const
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
};

struct State
{
    QList<QByteArray> arguments;
    Given given[3] = {Given(kScaling), Given(kGlobalFactor), Given(kScreenFactors)};
    QtFactors factors;
    bool startedInPlace = false;
    QByteArray givenFontDpi;

    void PutBack() const
    {
        for (const Given& variable : given)
            variable.PutBack();
    }
};

State& TheState()
{
    static State state;
    return state;
}

// A number above 0, else nothing (Qt passes over such entries).
std::optional<double> Factor(const QByteArray& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value > 0) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double Rounded(double factor, const QByteArray& policy)
{
    if (policy == "Round")
        factor = std::round(factor);
    else if (policy == "Ceil")
        factor = std::ceil(factor);
    else if (policy == "Floor")
        factor = std::floor(factor);
    else if (policy == "RoundPreferFloor")
        factor = factor - std::floor(factor) < 0.75 ? std::floor(factor) : std::ceil(factor);
    // Qt renders no screen factor below 1
    return std::max(factor, 1.0);
}
} // namespace

double QtFactors::ForScreen(int index, const QString& name) const
{
    double result = Factor(global).value_or(1.0);
    double screen = 1.0;
    int position = -1;
    for (const QByteArray& entry : screens.split(';'))
    {
        const qsizetype equals = entry.lastIndexOf('=');
        const std::optional<double> factor = Factor(equals < 0 ? entry : entry.mid(equals + 1));
        if (!factor)
            continue;
        ++position;
        const bool forThis = equals < 0 ? position == index : QString::fromUtf8(entry.left(equals)) == name;
        if (forThis)
            screen = Rounded(*factor, roundingPolicy);
    }
    return result * screen;
}

void BeforeApplication(int argc, char** argv)
{
    State& state = TheState();
    for (int i = 0; i < argc; ++i)
        state.arguments << QByteArray(argv[i]);
    for (Given& variable : state.given)
        variable.Read();
    state.factors = {qgetenv(kGlobalFactor), qgetenv(kScreenFactors), qgetenv(kRoundingPolicy)};
    state.startedInPlace = qEnvironmentVariableIsSet(kGivenFontDpi);
    state.givenFontDpi = qgetenv(kGivenFontDpi);
    qputenv(kScaling, "0");
    qunsetenv(kGlobalFactor);
    qunsetenv(kScreenFactors);
}

bool StartedInPlace()
{
    return TheState().startedInPlace;
}

void AfterApplication()
{
    State& state = TheState();
    state.PutBack();
    if (state.startedInPlace)
    {
        // the factors are in QT_FONT_DPI already
        if (state.givenFontDpi.isEmpty())
            qunsetenv(kFontDpi);
        else
            qputenv(kFontDpi, state.givenFontDpi);
        qunsetenv(kGivenFontDpi);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double factor =
        state.factors.ForScreen(static_cast<int>(QGuiApplication::screens().indexOf(screen)), screen->name());
    if (std::abs(factor - 1.0) < 1e-6)
        return;
    const long long dpi = std::llround(screen->logicalDotsPerInch() * factor);
    if (dpi <= 0 || dpi > 10000)
        return;
    const bool fontDpiGiven = qEnvironmentVariableIsSet(kFontDpi);
    const QByteArray fontDpi = qgetenv(kFontDpi);
    qputenv(kGivenFontDpi, fontDpi);
    qputenv(kFontDpi, QByteArray::number(dpi));
    const platform::ResultCode result = platform::RunAgainInPlace(state.arguments);
    // still here: go on at the DPI without the factors, rather than scale twice
    if (fontDpiGiven)
        qputenv(kFontDpi, fontDpi);
    else
        qunsetenv(kFontDpi);
    qunsetenv(kGivenFontDpi);
    std::fprintf(
        stderr,
        "Brenvik Drivers: the scale factor %g is not applied: the program could not start again (0x%08x)\n",
        factor, static_cast<unsigned>(result));
}
} // namespace DisplayScaling
