#include "services/health_plans/benefit_catalog.hpp"

namespace tobrink::services::health_plans {

namespace {

std::vector<BenefitCategory> build_catalog() {
  return {
    {"primary_care_visit", "Primary care visit", {"Primary care", "Office visits", "Office calls", "Doctor visits — primary care", "Outpatient care"}, 25000, BenefitCategoryGroup::preventive},
    {"specialist_visit", "Specialist visit", {"Specialist", "Specialty care", "Referral", "Office visits — specialist"}, 40000, BenefitCategoryGroup::preventive},
    {"routine_physical", "Routine physical / wellness visit", {"Preventive care", "Wellness", "Annual physical", "Routine physical", "Adult preventive"}, 30000, BenefitCategoryGroup::preventive},
    {"routine_immunizations", "Routine immunizations", {"Immunizations", "Vaccines", "Preventive immunizations"}, 15000, BenefitCategoryGroup::preventive},
    {"preventive_screenings", "Preventive screenings (mammogram, colonoscopy, etc.)", {"Preventive screenings", "Cancer screening", "Mammography", "Colonoscopy (screening)", "USPSTF"}, 60000, BenefitCategoryGroup::preventive},
    {"lab_work_routine", "Lab work (routine)", {"Laboratory services", "Lab tests", "Diagnostic services", "Pathology"}, 20000, BenefitCategoryGroup::diagnostic},
    {"xray", "X-ray", {"X-ray", "Diagnostic imaging", "Radiology"}, 15000, BenefitCategoryGroup::diagnostic},
    {"imaging_advanced", "MRI / CT / advanced imaging", {"MRI", "CT", "PET", "Advanced imaging", "High-tech imaging"}, 250000, BenefitCategoryGroup::diagnostic},
    {"ultrasound", "Ultrasound", {"Ultrasound", "Sonography", "Diagnostic imaging"}, 30000, BenefitCategoryGroup::diagnostic},
    {"outpatient_surgery", "Outpatient surgery", {"Outpatient surgery", "Ambulatory surgery", "Same-day surgery", "Surgery — outpatient"}, 2000000, BenefitCategoryGroup::outpatient},
    {"same_day_surgical", "Same-day surgical procedures", {"Same-day surgery", "Day surgery", "Outpatient procedures"}, 1500000, BenefitCategoryGroup::outpatient},
    {"endoscopy_procedural", "Endoscopy / colonoscopy (procedural)", {"Endoscopy", "Colonoscopy (diagnostic or therapeutic)", "GI procedures"}, 350000, BenefitCategoryGroup::outpatient},
    {"inpatient_hospitalization", "Inpatient hospitalization (room and board)", {"Inpatient hospital", "Room and board", "Hospital stay", "Acute hospitalization"}, 3000000, BenefitCategoryGroup::inpatient},
    {"inpatient_surgery", "Inpatient surgery", {"Inpatient surgery", "Surgery — inpatient", "Surgical services"}, 5000000, BenefitCategoryGroup::inpatient},
    {"maternity_vaginal", "Maternity / delivery (vaginal)", {"Maternity", "Childbirth", "Delivery", "Pregnancy and newborn care"}, 1500000, BenefitCategoryGroup::inpatient},
    {"maternity_cesarean", "Maternity / delivery (cesarean)", {"Maternity", "Cesarean", "C-section", "Surgical delivery"}, 2500000, BenefitCategoryGroup::inpatient},
    {"mental_health_outpatient", "Mental health outpatient visit", {"Mental health", "Behavioral health", "Outpatient mental health", "Psychotherapy"}, 25000, BenefitCategoryGroup::mental_health},
    {"mental_health_inpatient", "Mental health inpatient", {"Inpatient mental health", "Inpatient behavioral health", "Psychiatric hospitalization"}, 1500000, BenefitCategoryGroup::mental_health},
    {"substance_abuse_treatment", "Substance abuse treatment", {"Substance use", "Substance abuse", "Chemical dependency", "SUD treatment"}, 50000, BenefitCategoryGroup::mental_health},
    {"physical_therapy", "Physical therapy", {"Physical therapy", "PT", "Rehabilitative services", "Outpatient therapy"}, 15000, BenefitCategoryGroup::therapy},
    {"occupational_therapy", "Occupational therapy", {"Occupational therapy", "OT", "Rehabilitative services"}, 15000, BenefitCategoryGroup::therapy},
    {"speech_therapy", "Speech therapy", {"Speech therapy", "Speech-language therapy", "Habilitative services"}, 15000, BenefitCategoryGroup::therapy},
    {"chiropractic", "Chiropractic", {"Chiropractic", "Spinal manipulation"}, 8000, BenefitCategoryGroup::therapy},
    {"emergency_room", "Emergency room visit (true emergency)", {"Emergency", "Emergency room", "ER", "Emergency services"}, 350000, BenefitCategoryGroup::emergency},
    {"urgent_care", "Urgent care visit", {"Urgent care", "Walk-in clinic", "After-hours care"}, 25000, BenefitCategoryGroup::emergency},
    {"ambulance", "Ambulance", {"Ambulance", "Emergency transport", "Medical transport"}, 200000, BenefitCategoryGroup::emergency},
    {"rx_generic", "Generic prescription (Tier 1)", {"Generic", "Tier 1", "Pharmacy — generic"}, 2000, BenefitCategoryGroup::prescription},
    {"rx_preferred_brand", "Preferred brand (Tier 2)", {"Preferred brand", "Tier 2", "Formulary brand"}, 8000, BenefitCategoryGroup::prescription},
    {"rx_non_preferred_brand", "Non-preferred brand (Tier 3)", {"Non-preferred brand", "Tier 3", "Non-formulary"}, 15000, BenefitCategoryGroup::prescription},
    {"rx_specialty", "Specialty drugs (Tier 4)", {"Specialty", "Tier 4", "Specialty pharmacy"}, 500000, BenefitCategoryGroup::prescription},
    {"rx_mail_order", "Mail order (90-day supply)", {"Mail order", "Mail-service pharmacy", "90-day supply"}, 5000, BenefitCategoryGroup::prescription},
    {"durable_medical_equipment", "Durable medical equipment (DME)", {"Durable medical equipment", "DME", "Medical equipment"}, 100000, BenefitCategoryGroup::other},
    {"hearing_aids", "Hearing aids", {"Hearing aids", "Hearing services", "Audiology"}, 300000, BenefitCategoryGroup::other},
    {"vision_basic_exam", "Vision (basic eye exam)", {"Vision", "Eye exam", "Routine vision"}, 15000, BenefitCategoryGroup::other},
  };
}

}  // namespace

std::span<const BenefitCategory> benefit_category_catalog() {
  static const std::vector<BenefitCategory> catalog = build_catalog();
  return catalog;
}

std::string_view group_text(BenefitCategoryGroup group) {
  switch (group) {
    case BenefitCategoryGroup::preventive: return "preventive";
    case BenefitCategoryGroup::diagnostic: return "diagnostic";
    case BenefitCategoryGroup::outpatient: return "outpatient";
    case BenefitCategoryGroup::inpatient: return "inpatient";
    case BenefitCategoryGroup::mental_health: return "mental_health";
    case BenefitCategoryGroup::therapy: return "therapy";
    case BenefitCategoryGroup::emergency: return "emergency";
    case BenefitCategoryGroup::prescription: return "prescription";
    case BenefitCategoryGroup::other: return "other";
  }
  return "other";
}

std::string_view group_label(BenefitCategoryGroup group) {
  switch (group) {
    case BenefitCategoryGroup::preventive: return "Preventive";
    case BenefitCategoryGroup::diagnostic: return "Diagnostic";
    case BenefitCategoryGroup::outpatient: return "Outpatient";
    case BenefitCategoryGroup::inpatient: return "Inpatient";
    case BenefitCategoryGroup::mental_health: return "Mental health";
    case BenefitCategoryGroup::therapy: return "Therapy & rehab";
    case BenefitCategoryGroup::emergency: return "Emergency & urgent";
    case BenefitCategoryGroup::prescription: return "Prescription drugs";
    case BenefitCategoryGroup::other: return "Other";
  }
  return "Other";
}

}  // namespace tobrink::services::health_plans
