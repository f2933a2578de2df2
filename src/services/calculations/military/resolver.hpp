// Which active-duty retired-pay system applies, from the DIEMS (compared as text) and
// the Career Status Bonus and 2018 BRS opt-in elections, with one sentence of reason,
// the statute and warnings for elections that are invalid, ignored or unverifiable.
// Pure; safe on any thread.
#pragma once
#include <optional>
#include <string>

#include "services/calculations/military/records.hpp"

namespace tobrink::services::calculations::military {

struct DiemsResolverInput {
  std::string diems;
  bool redux_cbs_elected = false;
  bool brs_opt_in_elected = false;
  std::optional<double> yos_at_2017_end_of_year;
  std::optional<int64_t> points_at_2017_end_of_year;
  ServiceComponent component = ServiceComponent::active;
};
json::Status from_json(json::Input in, DiemsResolverInput& out);

MilitarySystemResolution resolve_military_system(const DiemsResolverInput& input);

}  // namespace tobrink::services::calculations::military
