#include "services/calculations/citation.hpp"

#include "core/json/write.hpp"

namespace tobrink::services::calculations {

Citation clone_citation(const Citation& citation) { return citation; }

json::Value to_json(const Citation& c) {
  return json::ObjectWriter{}
      .field_if_present("statute", c.statute)
      .field("url", c.url)
      .field_if_present("opmHandbook", c.opm_handbook)
      .field_if_present("opmHandbookUrl", c.opm_handbook_url)
      .field_if_present("opmBal", c.opm_bal)
      .field_if_present("opmBalUrl", c.opm_bal_url)
      .field_if_present("opmPamphlet", c.opm_pamphlet)
      .field_if_present("opmPamphletUrl", c.opm_pamphlet_url)
      .field_if_present("agency", c.agency)
      .done();
}

}  // namespace tobrink::services::calculations
