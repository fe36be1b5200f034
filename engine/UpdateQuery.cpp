// Temporary: replaced by the update query. Until then a scan asks for no newer drivers, so every device
// counts as current.
#include "engine/DataManager.h"

void CDataManager::QueryDriverUpdates(DeviceMap& /*devices*/) {}
