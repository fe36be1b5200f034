#pragma once
// What the fuzz targets share: a private temporary folder for readers that take a file, a store on it, and
// message presenters that say nothing.
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzzsupport
{
// A folder of this process (made once, under $TMPDIR or /tmp); HOME and the XDG folders point into it, so no
// target touches the user's own files.
const QString& Folder();

// Writes bytes to <Folder()>/<name> (replacing it) and returns the path.
QString WriteFile(const QString& name, const uint8_t* data, size_t size);

// A store whose data folder is <Folder()>/appdata/Brenvik Drivers, created once.
CDataStore& Store();

// Answers every message box with 1 and shows nothing.
struct SilentMessages : IAppMessages
{
    int ShowAppMessage(const QString&, const QString&, int) override { return 1; }
};

// Installs SilentMessages and a Qt core application once.
void Init();
} // namespace fuzzsupport
