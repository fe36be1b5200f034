// machine.json: the strict JSON reader and the image reader over what it gives, the bytes handed over whole or
// in pieces of a few bytes (the input's size chooses), as a file is read.
#include "fuzz/FuzzSupport.h"

#include "platform/MachineImage.h"
#include "platform/StrictJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::JsonReader json(bytes, static_cast<qsizetype>(size % 8)); // 0: all at once
    platform::OsFacts os = platform::OsFacts::Windows10Pro64();
    platform::MachineDeviceFacts devices;
    QStringList errors;
    QStringList warnings;
    platform::ReadMachineJson(json, os, devices, errors, &warnings);
    return 0;
}
