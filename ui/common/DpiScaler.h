#pragma once
// The screen's logical pixels per inch, read once per process (96 when they cannot be read), and the mapping
// of sizes given at 96 DPI. Tests set the values with SetForTesting.
#include <QRect>

// number * numerator / denominator rounded to the nearest integer (halves away from zero); -1 when the
// denominator is 0 or the result does not fit.
int MulDiv(int number, int numerator, int denominator);

class DpiScaler
{
public:
    static int ScaleX(int value);
    static int ScaleY(int value);
    // Left and right edges with ScaleX, top and bottom edges with ScaleY.
    static void ScaleRect(QRect& rect);

    static int DpiX();
    static int DpiY();
    // Reads the screen's values on the first call; later calls return at once.
    static void Initialise();

    static void SetForTesting(int dpiX, int dpiY);
    // Forgets the values: the next use reads the screen again.
    static void ResetForTesting();
};
