// Random (version 4) UUIDs as ids of stored records. Safe on any thread.
#pragma once
#include <string>

namespace tobrink::core {

// 36 characters, lower-case hexadecimal with hyphens.
std::string new_uuid_v4();

}  // namespace tobrink::core
