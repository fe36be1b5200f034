#pragma once
// The layout of the program's version resource. It follows the Windows version-resource binary layout:
//
//   node     = wLength (16 bits: the node with its value and children, without trailing padding)
//              wValueLength (16 bits: bytes for a binary node, 16-bit characters for a text node)
//              wType (16 bits: 0 binary, 1 text)
//              key (UTF-16LE, NUL-terminated), padding to a 32-bit boundary
//              value (wValueLength), padding to a 32-bit boundary
//              children (nodes, each starting on a 32-bit boundary)
//
//   "VS_VERSION_INFO"  value: the fixed information (13 32-bit fields, below)
//     "StringFileInfo"
//       "040704b0"     one string table per language and code page (hexadecimal)
//         "ProductName", "ProductVersion", ...   text values
//     "VarFileInfo"
//       "Translation"  value: pairs of 16-bit language and code page
//
// All numbers are little-endian; boundaries count from the start of the block. This header has no Qt in it:
// the generated block (VersionBlock.cpp.in) includes it too.
#include <cstdint>

// The section of the executable that holds the version block.
#define BRENVIK_VERSION_SECTION ".brenvik_version"

namespace versionres
{
// The root node's value: the fixed information.
struct FixedFileInfo
{
    std::uint32_t signature = 0;
    std::uint32_t structVersion = 0;
    std::uint32_t fileVersionMS = 0; // major << 16 | minor
    std::uint32_t fileVersionLS = 0; // patch << 16 | tweak
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
};
inline constexpr int kFixedInfoSize = 52;
static_assert(sizeof(FixedFileInfo) == kFixedInfoSize);

inline constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedInfoStructVersion = 0x00010000;
inline constexpr std::uint32_t kFileFlagsMask = 0x3F;
inline constexpr std::uint32_t kFileOSUnknown = 0; // no operating-system code fits this build
inline constexpr std::uint32_t kFileTypeApplication = 1;

inline constexpr std::uint16_t kBinaryNode = 0;
inline constexpr std::uint16_t kTextNode = 1;
inline constexpr int kNodeHeaderSize = 6;

// The one translation the program carries: German, Unicode (UTF-16) code page.
inline constexpr std::uint16_t kLanguageGerman = 0x0407;
inline constexpr std::uint16_t kCodePageUnicode = 1200;

inline constexpr char16_t kRootKey[] = u"VS_VERSION_INFO";
inline constexpr char16_t kStringFileInfoKey[] = u"StringFileInfo";
inline constexpr char16_t kStringTableKey[] = u"040704b0"; // language 0407, code page 04b0 (1200)
inline constexpr char16_t kVarFileInfoKey[] = u"VarFileInfo";
inline constexpr char16_t kTranslationKey[] = u"Translation";
} // namespace versionres
