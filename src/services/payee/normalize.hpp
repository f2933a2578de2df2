// normalize_payee: one stable key for the many ways bank texts name one payee
// (store numbers, a city and state, company suffixes, a "|" and a reference,
// case and spacing). Recurring-bill and income detection group and compare
// payees by it, and the keys are stored, so every step here is part of the
// stored format: changing one changes keys.
//
// Pure; the patterns are compiled once per process and shared read-only, so calls
// are safe on any thread without locking.
#pragma once
#include <string>
#include <string_view>

namespace tobrink::services::payee {

// The lower-case key of a raw payee text; the empty text when nothing is left.
// Normalise raw texts only: the key of a key may be shorter still.
std::string normalize_payee(std::string_view text);

}  // namespace tobrink::services::payee
