// What the bill detector and the forecast's income detection read alike from one
// payee's payments, oldest first: the days between them give the modal gap and the
// cadence, the spread of the amounts their class, and the three together with the
// count and the recency a confidence. Pure; safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "services/recurrence/bill.hpp"

namespace tobrink::services::recurrence {

struct GapReading {
  int64_t modal_gap = 0;  // the most frequent gap, the smaller one on a tie
  RecurrenceCadence cadence = RecurrenceCadence::monthly;
};

// None when there are no gaps, every gap is zero, or they show no cadence.
std::optional<GapReading> read_gaps(std::span<const int64_t> gaps);

// The class of amounts whose coefficient of variation is `cv`; none above the loose
// limit, where they are no recurring payment.
std::optional<AmountClass> amount_class_of(double cv);

// 0.4 from six payments on (0.2 from four), 0.3 when the last one is recent, 0.2 when
// most gaps are near the modal one, 0.1 for fixed or tight amounts; at most 1.
double detection_confidence(std::size_t payments, bool recent, std::span<const int64_t> gaps, int64_t modal_gap,
                            AmountClass amount_class);

}  // namespace tobrink::services::recurrence
