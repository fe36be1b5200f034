// machine.json: the strict JSON reader and the image reader over what it gives.
#include "fuzz/FuzzSupport.h"

#include "platform/MachineImage.h"
#include "platform/StrictJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::JsonSyntaxError error;
    const std::optional<QJsonValue> value = platform::ParseStrictJson(bytes, &error);
    if (!value)
    {
        error.Text();
        return 0;
    }
    if (!value->isObject())
        return 0;
    platform::OsFacts os = platform::OsFacts::Windows10Pro64();
    platform::MachineDeviceFacts devices;
    QStringList errors;
    platform::ParseMachineJson(value->toObject(), os, devices, errors);
    return 0;
}
