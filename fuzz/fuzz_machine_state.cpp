// machine-state.json: the installations of a data folder, applied to the sample machine.
#include "fuzz/FuzzSupport.h"

#include "platform/MachineImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    static const std::shared_ptr<platform::MachineImage> image =
        platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    fuzzsupport::WriteFile(QStringLiteral("state/machine-state.json"), data, size);
    image->AttachState(fuzzsupport::Folder() + QStringLiteral("/state"));
    image->Devices()->ListAllDevices();
    return 0;
}
