#pragma once
// Finding and walking a version resource (layout: engine/VersionLayout.h).
//
// Where the block lives: the build places it in the BRENVIK_VERSION_SECTION section of every executable that
// links the engine. ReadFromFile reads it from the executable's file through the ELF section headers, as a
// Windows program reads a module's version resource from its file; the running program passes its own file
// (RunningModulePath, or "/proc/self/exe"). Every offset and size in the file and in the block is checked
// before it is used: a length that lies never reads outside the file or the block.
#include "engine/VersionLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace versionres
{
// The contents of the version section of the ELF executable at path. Empty when the file cannot be read, is
// not an ELF file of this machine's class and byte order, its section headers or the section do not lie
// inside the file, or it has no version section.
std::optional<QByteArray> ReadFromFile(const QString& path);

// A value inside a block: its offset from the block's start and its size in bytes (a text node's value
// length, which counts 16-bit characters, is converted to bytes).
struct Value
{
    qsizetype offset = 0;
    qsizetype size = 0;
};

// Looks up a value by its path of keys separated by "\": "\" is the root node's value (the fixed
// information), "\VarFileInfo\Translation" the translation array. Keys compare without regard to case.
// Empty when a key is not there or a node on the way is broken: a length of 0 or past its parent's end, a
// value past its node's end, a key without its NUL inside the node.
std::optional<Value> Query(const QByteArray& block, QStringView subBlock);

// The file of the running executable, without a length limit. Empty when it cannot be found.
QString RunningModulePath();
} // namespace versionres
