// index.dat of a backup folder, read by a restore (the folder also holds "oem12.inf"; the machine has no data
// folder, so nothing is ever installed).
#include "fuzz/FuzzSupport.h"

#include "engine/DataManager.h"
#include "platform/MachineImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    static const std::shared_ptr<platform::MachineImage> image = platform::MachineImage::Defaults();
    static CDataManager engine(fuzzsupport::Store(), image->Devices(), image->Installer());
    static const QString inf = []
    {
        static const char text[] = "[Version]\nSignature=\"$Windows NT$\"\n";
        return fuzzsupport::WriteFile(QStringLiteral("backup/oem12.inf"),
                                      reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    }();
    fuzzsupport::WriteFile(QStringLiteral("backup/index.dat"), data, size);
    bool reboot = false;
    engine.RestoreDriver(fuzzsupport::Folder() + QStringLiteral("/backup"), &reboot);
    return 0;
}
