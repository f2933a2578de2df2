// Citation: the statute or handbook reference a computed figure carries. `url` is the
// only required field; every other field is optional and left out of the JSON object
// when absent. Keys are written in this order: statute, url, opmHandbook,
// opmHandbookUrl, opmBal, opmBalUrl, opmPamphlet, opmPamphletUrl, agency.
// Plain value type; safe on any thread.
#pragma once
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace tobrink::services::calculations {

struct Citation {
  std::optional<std::string> statute;
  std::string url;
  std::optional<std::string> opm_handbook;
  std::optional<std::string> opm_handbook_url;
  std::optional<std::string> opm_bal;
  std::optional<std::string> opm_bal_url;
  std::optional<std::string> opm_pamphlet;
  std::optional<std::string> opm_pamphlet_url;
  std::optional<std::string> agency;

  friend bool operator==(const Citation&, const Citation&) = default;
};

// A deep copy: `url` always, each optional text only when present.
Citation clone_citation(const Citation& citation);

json::Value to_json(const Citation& citation);

}  // namespace tobrink::services::calculations
