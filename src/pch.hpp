// Headers most translation units read, precompiled once per build. nlohmann's parser
// stays out (only the JSON text reader uses it): in GCC's image it made every unit about
// a third slower to compile. The standard headers it brought stay in.
#pragma once
#include <algorithm>
#include <any>
#include <array>
#include <cassert>
#include <chrono>
#include <codecvt>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <forward_list>
#include <functional>
#include <iomanip>
#include <istream>
#include <locale>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <ranges>
#include <ratio>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <valarray>
#include <variant>
#include <vector>

#include <fmt/format.h>
