#pragma once
// Identifiers of the program's pictures. "PNG" pictures keep their alpha channel (the skins, icons, markers
// and navigation pictures); bitmaps are 24-bit. All pictures are drawn by tools/picturegen.
namespace PictureId
{
// Button skins, stretched over a button: normal, hot, disabled, pressed, and the download button's normal.
constexpr int LargeSkinNormal = 194; // 266 x 60
constexpr int LargeSkinHot = 211;
constexpr int LargeSkinDisabled = 198;
constexpr int LargeSkinPressed = 196;
constexpr int LargeSkinDownload = 323;
constexpr int SmallSkinNormal = 338; // 109 x 27
constexpr int SmallSkinHot = 339;
constexpr int SmallSkinDisabled = 340;
constexpr int SmallSkinPressed = 341;
constexpr int WideSkinNormal = 342; // 80 x 30
constexpr int WideSkinHot = 345;
constexpr int WideSkinDisabled = 344;
constexpr int WideSkinPressed = 343;

// Icons at a button's right end, by state as the skins.
constexpr int LargeIconNormal = 309; // 50 x 50
constexpr int LargeIconHot = 313;
constexpr int LargeIconDisabled = 311;
constexpr int LargeIconPressed = 314;
constexpr int LargeIconDownload = 312;
constexpr int MediumIconNormal = 317; // 23 x 23
constexpr int MediumIconHot = 316;
constexpr int MediumIconDisabled = 315;
constexpr int MediumIconPressed = 318;
constexpr int SmallIconNormal = 321; // 15 x 15
constexpr int SmallIconHot = 320;
constexpr int SmallIconDisabled = 319;
constexpr int SmallIconPressed = 310;

// Result-tab markers, 13 x 13.
constexpr int TabMarkerActive = 255;
constexpr int TabMarkerOther = 254;

// Own window caption (24-bit PNGs with their own transparent colour; the button strips keep alpha).
constexpr int WindowFrame = 208;     // 749 x 567, black is transparent, 10-pixel border band
constexpr int CaptionStrip = 132;    // 800 x 26, magenta RGB(255, 0, 255) is transparent
constexpr int CloseButtons = 206;    // 129 x 20: three 43 x 20 pictures (normal, hot, pressed)
constexpr int MinimiseButtons = 235; // 75 x 20: three 25 x 20 pictures (normal, hot, pressed)

// Bitmaps.
constexpr int BottomBarImages = 151; // 64 x 16: four 16 x 16 (about, support, unused, help), RGB(192,192,192)
                                     // transparent
constexpr int NavigationBackground = 185; // 188 x 386
constexpr int BottomBarBackground = 187;  // 739 x 49
constexpr int Header96 = 210;             // 791 x 110
constexpr int Header120 = 347;            // 989 x 138
constexpr int Header144 = 348;            // 1187 x 165
constexpr int Splash96 = 804;             // 500 x 250
constexpr int Splash120 = 812;            // 625 x 313
constexpr int Splash144 = 811;            // 750 x 375
constexpr int StatusDiscs =
    200; // 152 x 38: four 38 x 38 on white (red "!", orange cross, green tick, blue "i")
constexpr int WarningTriangle = 133; // 54 x 54, RGB(192, 192, 192) transparent
constexpr int FolderArrow = 234;     // 19 x 20 on white
constexpr int ScanPicture = 205;     // 67 x 48 on white

// Navigation buttons (PNG, 169 x 36): normal, hot (also the selected page), disabled, pressed.
constexpr int NavHomeNormal = 218, NavHomeHot = 217, NavHomeDisabled = 216, NavHomePressed = 219;
constexpr int NavResultsNormal = 228, NavResultsHot = 227, NavResultsDisabled = 226, NavResultsPressed = 229;
constexpr int NavBackupNormal = 214, NavBackupHot = 213, NavBackupDisabled = 212, NavBackupPressed = 215;
constexpr int NavRestoreNormal = 222, NavRestoreHot = 221, NavRestoreDisabled = 220, NavRestorePressed = 225;
constexpr int NavSettingsNormal = 232, NavSettingsHot = 231, NavSettingsDisabled = 230,
              NavSettingsPressed = 233;

// Icons (16, 24, 32, 48 and 256 pixels).
constexpr int ProgramIcon = 128;
constexpr int TrayIcon = 259;
} // namespace PictureId
