#pragma once
// The program's German string table, addressed by identifier.
#include <QString>

namespace platform
{
// The text of string id, or the empty text when the table has no such entry.
QString LoadStringRes(int id);
// Whether the table has an entry with that id.
bool HasStringRes(int id);
} // namespace platform
