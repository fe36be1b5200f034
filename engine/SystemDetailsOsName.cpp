/*
 * Forwards the owning store's OS name, or empty without an owner.
 */
#include "engine/DataStore.h"
#include "engine/SystemDetails.h"

QString CSystemDetails::GetOsName() const
{
    return m_owner ? m_owner->GetOsName() : QString();
}
