// Headers most translation units read, precompiled once per build. nlohmann's parser
// stays out: only the JSON text reader uses it, and in GCC's image it made every unit
// slower to compile than no precompiled header at all.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
