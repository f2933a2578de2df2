/*
 * Reads, writes, merges and completes the benefit records of a health plan. One field list per
 * record type names the JSON keys and serves both directions, so a reader and its writer share the
 * same keys; the tagged treatment variant is read and written by hand instead. Model answers
 * travel as partial records: two passes can be merged into one, and the result is then completed
 * with the identity and provenance that the caller supplies. Completion reports no gaps, so a
 * caller that needs a gap-free answer has to check for that first.
 */
#include "services/health_plans/plan_benefits.hpp"

#include <utility>

#include "core/json/error.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/health_plans/extraction_prompt.hpp"

namespace tobrink::services::health_plans {

using json::Input;
using json::ObjectReader;
using json::Status;
using json::Value;

namespace {

constexpr std::string_view kTreatmentRecord = "internally tagged enum BenefitTreatment";
constexpr std::string_view kKindKey = "kind";
// Serves only the error for an unrecognised kind, as the list of accepted texts. A new kind also
// needs its own branch in the reader and in the writer below, since neither looks at this array.
constexpr std::string_view kKindTexts[] = {"copay", "coinsurance", "covered_in_full", "not_covered", "unknown"};

// Used by both amount records, for reading and for writing. The order of the lines matters as well
// as the keys: in the array form a value is matched by its position, so swapping two lines would
// silently swap two amounts.
constexpr auto benefit_amounts_fields = [](auto& x, auto& f) {
  f.defaulted("inNetworkSelfCents", x.in_network_self_cents);
  f.defaulted("inNetworkSelfPlusOneCents", x.in_network_self_plus_one_cents);
  f.defaulted("inNetworkFamilyCents", x.in_network_family_cents);
  f.defaulted("outOfNetworkSelfCents", x.out_of_network_self_cents);
  f.defaulted("outOfNetworkSelfPlusOneCents", x.out_of_network_self_plus_one_cents);
  f.defaulted("outOfNetworkFamilyCents", x.out_of_network_family_cents);
};

// The record name goes only into error texts; the fields come from the shared base, so both
// derived types can be passed as out.
Status read_amounts(Input in, std::string_view record, BenefitAmounts& out) {
  return json::read_fields(in, out, record, benefit_amounts_fields, ObjectReader::Form::object_or_array);
}

Value amounts_value(const BenefitAmounts& a) { return json::write_fields(a, benefit_amounts_fields); }

constexpr auto service_benefit_fields = [](auto& x, auto& f) {
  f.required("serviceCategoryId", x.service_category_id);
  f.required("inNetwork", x.in_network);
  f.defaulted("outOfNetwork", x.out_of_network);
  f.defaulted("notes", x.notes);
  // Required, so an entry without a confidence is refused; the struct's default of low does not
  // stand in for it.
  f.required("extractionConfidence", x.extraction_confidence);
};

constexpr auto fehb_plan_benefits_fields = [](auto& x, auto& f) {
  f.required("planCode", x.plan_code);
  f.required("planName", x.plan_name);
  f.required("enrollmentAreaCode", x.enrollment_area_code);
  f.required("year", x.year);
  f.required("deductible", x.deductible);
  f.required("outOfPocketMaximum", x.out_of_pocket_maximum);
  f.required("serviceBenefits", x.service_benefits);
  f.required("planType", x.plan_type);
  f.required("hasHsaCompatibility", x.has_hsa_compatibility);
  f.required("brochureUrl", x.brochure_url);
  f.required("brochureContentSha256", x.brochure_content_sha256);
  f.required("extractionPromptVersion", x.extraction_prompt_version);
  f.required("extractedAt", x.extracted_at);
};

// A pass may find any part of the record: absent (also past the end of a short array)
// and null both leave none, and none is left out when written.
constexpr auto partial_plan_benefits_fields = [](auto& x, auto& f) {
  f.defaulted_sparse("planCode", x.plan_code);
  f.defaulted_sparse("planName", x.plan_name);
  f.defaulted_sparse("enrollmentAreaCode", x.enrollment_area_code);
  f.defaulted_sparse("year", x.year);
  f.defaulted_sparse("deductible", x.deductible);
  f.defaulted_sparse("outOfPocketMaximum", x.out_of_pocket_maximum);
  // Gaps are allowed for the list as a whole, not inside it: each entry still goes through the
  // ServiceBenefit field list, which requires the category id, the in-network treatment and the
  // confidence.
  f.defaulted_sparse("serviceBenefits", x.service_benefits);
  f.defaulted_sparse("planType", x.plan_type);
  f.defaulted_sparse("hasHsaCompatibility", x.has_hsa_compatibility);
  f.defaulted_sparse("brochureUrl", x.brochure_url);
  f.defaulted_sparse("brochureContentSha256", x.brochure_content_sha256);
  f.defaulted_sparse("extractionPromptVersion", x.extraction_prompt_version);
  f.defaulted_sparse("extractedAt", x.extracted_at);
};

// Fills the gaps of one amount record from the other and never overwrites a given amount. With a
// first pass of self 35000 and a second of self 40000 and family 70000, the result is self 35000
// and family 70000.
template <typename Amounts>
void merge_amounts(std::optional<Amounts>& into, const std::optional<Amounts>& second) {
  if (!second) return;
  if (!into) {
    into = second;
    return;
  }
  // Tests presence, not value: an amount of 0 is a real answer and stays, even when the second
  // pass gives something else.
  auto pick = [](std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    if (!a) a = b;
  };
  pick(into->in_network_self_cents, second->in_network_self_cents);
  pick(into->in_network_self_plus_one_cents, second->in_network_self_plus_one_cents);
  pick(into->in_network_family_cents, second->in_network_family_cents);
  pick(into->out_of_network_self_cents, second->out_of_network_self_cents);
  pick(into->out_of_network_self_plus_one_cents, second->out_of_network_self_plus_one_cents);
  pick(into->out_of_network_family_cents, second->out_of_network_family_cents);
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Recursive writer. The caller has already placed the cursor, so the opening bracket gets no
// indent of its own; level is the depth of the line the value starts on, which is also where the
// closing bracket goes. For {"a":[1]} at level 0, the key is indented by 2 spaces, the 1 by 4, the
// closing ] by 2 and the closing } by 0.
void append_indented(std::string& out, const Value& v, int level) {
  if (v.is_array()) {
    const auto& items = v.as_array();
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      indent(out, level + 1);
      append_indented(out, items[i], level + 1);
      out += i + 1 < items.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += ']';
  } else if (v.is_object()) {
    const auto& members = v.as_object();
    if (members.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      indent(out, level + 1);
      // The key is wrapped as a string value so that it gets the same quoting and escaping as any
      // other string.
      out += json::dump(Value(members[i].first));
      out += ": ";
      append_indented(out, members[i].second, level + 1);
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += '}';
  } else {
    out += json::dump(v);
  }
}

}  // namespace

// Works in two steps: find the kind, then hand the remaining entries to an object reader for that
// variant. In an object the kind may stand anywhere; in an array it must come first, so ["copay",
// 2500, true] is split into the kind "copay" and the fields [2500, true]. The result is assigned
// only after the variant's reader has finished without error, so a failed read leaves out as it
// was.
Status from_json(Input in, BenefitTreatment& out) {
  const Value& v = in.value();
  const Value* kind = nullptr;
  Value rest;
  if (v.is_object()) {
    Value::Object fields;
    for (const auto& [key, value] : v.as_object()) {
      if (key != kKindKey) {
        // The other members are copied in their original order, without the kind, so the variant's
        // reader never meets a key that is not one of its fields.
        fields.emplace_back(key, value);
        continue;
      }
      // A second kind is an error even if it repeats the same text; otherwise one of the two would
      // have to win unnoticed.
      if (kind) return std::unexpected(json::duplicate_field(kKindKey));
      kind = &value;
    }
    if (!kind) return std::unexpected(json::missing_field(kKindKey));
    rest = Value(std::move(fields));
  } else if (v.is_array()) {
    const auto& items = v.as_array();
    if (items.empty()) return std::unexpected(json::invalid_length(0, kTreatmentRecord));
    kind = &items.front();
    // Dropping the tag makes the variant's first field position 0 of the array, as its reader
    // expects. The kind pointer stays valid because it points into the input, not into this copy.
    rest = Value(Value::Array(items.begin() + 1, items.end()));
  } else {
    return std::unexpected(json::invalid_type(v, kTreatmentRecord));
  }
  if (!kind->is_string()) return std::unexpected(json::invalid_type(*kind, "variant identifier"));
  const std::string& name = kind->as_string();
  const Input fields(rest, in.origin());
  if (name == "copay") {
    Copay c;
    ObjectReader r(fields, "variant BenefitTreatment::Copay", ObjectReader::Form::object_or_array);
    r.required("copayCents", c.copay_cents);
    r.required("appliesAfterDeductible", c.applies_after_deductible);
    if (auto s = r.finish(); !s) return s;
    out = c;
  } else if (name == "coinsurance") {
    Coinsurance c;
    ObjectReader r(fields, "variant BenefitTreatment::Coinsurance", ObjectReader::Form::object_or_array);
    r.required("coinsurancePct", c.coinsurance_pct);
    r.required("appliesAfterDeductible", c.applies_after_deductible);
    if (auto s = r.finish(); !s) return s;
    out = c;
  } else if (name == "covered_in_full") {
    CoveredInFull c;
    ObjectReader r(fields, "variant BenefitTreatment::CoveredInFull", ObjectReader::Form::object_or_array);
    r.required("appliesAfterDeductible", c.applies_after_deductible);
    if (auto s = r.finish(); !s) return s;
    out = c;
  } else if (name == "not_covered") {
    out = NotCovered{};  // any other entries are skipped
  } else if (name == "unknown") {
    // This branch is for an explicit "unknown" kind and needs the raw text with it. A kind text
    // that is not in the list ends in the error below and is not turned into an unknown treatment.
    UnknownTreatment u;
    ObjectReader r(fields, "variant BenefitTreatment::Unknown", ObjectReader::Form::object_or_array);
    r.required("rawText", u.raw_text);
    if (auto s = r.finish(); !s) return s;
    out = std::move(u);
  } else {
    return std::unexpected(json::unknown_variant(name, kKindTexts));
  }
  return {};
}

Status from_json(Input in, ServiceBenefit& out) {
  return json::read_fields(in, out, "ServiceBenefit", service_benefit_fields, ObjectReader::Form::object_or_array);
}

Status from_json(Input in, DeductibleAmounts& out) { return read_amounts(in, "DeductibleAmounts", out); }
Status from_json(Input in, OutOfPocketMaxAmounts& out) { return read_amounts(in, "OutOfPocketMaxAmounts", out); }

Status from_json(Input in, FehbPlanBenefits& out) {
  return json::read_fields(in, out, "FehbPlanBenefits", fehb_plan_benefits_fields, ObjectReader::Form::object_or_array);
}

Status from_json(Input in, PartialFehbPlanBenefits& out) {
  return json::read_fields(in, out, "PartialFehbPlanBenefits", partial_plan_benefits_fields,
                           ObjectReader::Form::object_or_array);
}

// The inverse of the treatment reader: the kind is written first, followed by the keys which that
// kind's branch of the reader requires, so the two have to be changed together.
Value to_json(const BenefitTreatment& t) {
  json::ObjectWriter w;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Copay>) {
          w.field("kind", "copay").field("copayCents", v.copay_cents).field("appliesAfterDeductible", v.applies_after_deductible);
        } else if constexpr (std::is_same_v<T, Coinsurance>) {
          w.field("kind", "coinsurance")
              .field("coinsurancePct", v.coinsurance_pct)
              .field("appliesAfterDeductible", v.applies_after_deductible);
        } else if constexpr (std::is_same_v<T, CoveredInFull>) {
          w.field("kind", "covered_in_full").field("appliesAfterDeductible", v.applies_after_deductible);
        } else if constexpr (std::is_same_v<T, NotCovered>) {
          w.field("kind", "not_covered");
        } else {
          // Takes whatever alternative the tests above did not match, today only UnknownTreatment.
          // An alternative added to the variant would land here, and without a raw_text member it
          // would not compile.
          w.field("kind", "unknown").field("rawText", v.raw_text);
        }
      },
      t);
  return w.done();
}

Value to_json(const ServiceBenefit& b) { return json::write_fields(b, service_benefit_fields); }

Value to_json(const DeductibleAmounts& a) { return amounts_value(a); }
Value to_json(const OutOfPocketMaxAmounts& a) { return amounts_value(a); }

Value to_json(const FehbPlanBenefits& p) { return json::write_fields(p, fehb_plan_benefits_fields); }

Value to_json(const PartialFehbPlanBenefits& p) { return json::write_fields(p, partial_plan_benefits_fields); }

std::string write_benefit_treatment_json(const BenefitTreatment& t) { return json::dump(to_json(t)); }
std::string write_service_benefits_json(const std::vector<ServiceBenefit>& list) { return json::to_text(list); }
// Appends to the text already in out, unlike the neighbouring writers, which return a new string.
void write_benefit_amounts_json(const BenefitAmounts& amounts, std::string& out) { out += json::dump(amounts_value(amounts)); }
std::string write_plan_type(FehbPlanType type) { return json::to_text(type); }
std::string write_partial_benefits_json(const PartialFehbPlanBenefits& p) { return json::dump(to_json(p)); }

std::string write_indented_json(const Value& value) {
  std::string out;
  append_indented(out, value, 0);
  return out;
}

// Starts from a copy of the first pass and adds to it. The two rules run in opposite directions:
// for single values and amounts the first pass wins, for a service category the second does.
PartialFehbPlanBenefits merge_extraction_passes(const PartialFehbPlanBenefits& first,
                                                const PartialFehbPlanBenefits& second) {
  PartialFehbPlanBenefits m = first;
  // Only absence counts as a gap. If the first pass says false for HSA compatibility and the
  // second says true, the result is false, because an optional that holds false is still present.
  auto pick = [](auto& a, const auto& b) {
    if (!a) a = b;
  };
  pick(m.plan_code, second.plan_code);
  pick(m.plan_name, second.plan_name);
  pick(m.enrollment_area_code, second.enrollment_area_code);
  pick(m.year, second.year);
  merge_amounts(m.deductible, second.deductible);
  merge_amounts(m.out_of_pocket_maximum, second.out_of_pocket_maximum);
  if (second.service_benefits) {
    // From here on the list is present, even if the second pass brought an empty one, so "no
    // entries found" stays distinct from "not answered".
    if (!m.service_benefits) m.service_benefits.emplace();
    auto& list = *m.service_benefits;
    for (const auto& entry : *second.service_benefits) {
      bool replaced = false;
      // The scan runs on after a match, so if the first pass listed an id twice, both entries are
      // replaced. It also covers entries appended earlier in this loop: when the second pass
      // itself repeats an id, its last entry is the one kept. A replaced entry keeps its place;
      // new ids go to the end.
      for (auto& existing : list) {
        if (existing.service_category_id == entry.service_category_id) {
          // The whole entry is replaced, not merged field by field, so notes or an out-of-network
          // treatment given only by the first pass are lost for this category.
          existing = entry;
          replaced = true;
        }
      }
      if (!replaced) list.push_back(entry);
    }
  }
  pick(m.plan_type, second.plan_type);
  pick(m.has_hsa_compatibility, second.has_hsa_compatibility);
  pick(m.brochure_url, second.brochure_url);
  pick(m.brochure_content_sha256, second.brochure_content_sha256);
  pick(m.extraction_prompt_version, second.extraction_prompt_version);
  pick(m.extracted_at, second.extracted_at);
  return m;
}

// Identity, brochure data and extraction time come from the provenance alone; values the model
// gave for them are ignored, even where they differ. Only the benefit fields are taken from the
// partial record.
FehbPlanBenefits complete_plan_benefits(const PartialFehbPlanBenefits& partial, const PlanProvenance& from) {
  FehbPlanBenefits p;
  p.plan_code = from.plan_code;
  p.plan_name = from.plan_name;
  p.enrollment_area_code = from.enrollment_area_code;
  p.year = from.year;
  // Without a value the default record stays, in which all six amounts are absent rather than
  // zero.
  if (partial.deductible) p.deductible = *partial.deductible;
  if (partial.out_of_pocket_maximum) p.out_of_pocket_maximum = *partial.out_of_pocket_maximum;
  if (partial.service_benefits) p.service_benefits = *partial.service_benefits;
  p.plan_type = partial.plan_type.value_or(FehbPlanType::unknown);
  p.has_hsa_compatibility = partial.has_hsa_compatibility.value_or(false);
  p.brochure_url = from.brochure_url;
  p.brochure_content_sha256 = from.brochure_content_sha256;
  // Set from the constant of this build, not from the partial record, so a version text repeated
  // by the model has no effect.
  p.extraction_prompt_version = std::string(kFehbExtractionPromptVersion);
  p.extracted_at = from.extracted_at;
  return p;
}

}  // namespace tobrink::services::health_plans
