// The wire JSON layer in one include: Value (value.hpp), parse/dump and number text
// (text.hpp), typed reading with serde-worded errors (read.hpp, error.hpp) and typed
// writing (write.hpp), with records whose fields are listed once for both (fields.hpp).
// Every JSON read or written on the wire goes through these.
#pragma once
#include "core/json/error.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/text.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
