/*
 * Copies a citation and writes it as a JSON object from one field list, whose sequence sets the
 * key order.
 */
#include "services/calculations/citation.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::calculations {

// The members own their text, so the plain copy shares nothing with its source.
Citation clone_citation(const Citation& citation) { return citation; }

constexpr auto citation_fields = [](auto& x, auto& f) {
  f.sparse("statute", x.statute);
  f.required("url", x.url);
  f.sparse("opmHandbook", x.opm_handbook);
  f.sparse("opmHandbookUrl", x.opm_handbook_url);
  f.sparse("opmBal", x.opm_bal);
  f.sparse("opmBalUrl", x.opm_bal_url);
  f.sparse("opmPamphlet", x.opm_pamphlet);
  f.sparse("opmPamphletUrl", x.opm_pamphlet_url);
  f.sparse("agency", x.agency);
};

json::Value to_json(const Citation& c) { return json::write_fields(c, citation_fields); }

}  // namespace tobrink::services::calculations
