// A FERS employee entered in three orders; every page reads her figures alike.
import { householdInThreeOrders } from "./household_orders";
import { TIME_ZONE } from "./main_window";

process.env.TZ = TIME_ZONE;

// Born 1984: the MRA is 57, on 2041-07-09, and she leaves at the end of that month. Hired
// 2010-09-13, she has 30 years of service by then: MRA+30, unreduced. GS-11 step 4 in
// Denver: $70,176 × 1.3052. SS statement: $1,420 a month at 62.
householdInThreeOrders({
  key: "fers",
  system: "FERS",
  systemWords: "FERS",
  birth: "1984-07-09",
  hire: "2010-09-13",
  planned: "2041-07-31",
  grade: "GS-11",
  step: 4,
  locality: "DEN",
  baseDollars: 70_176,
  localityPercent: 30.52,
  sickHours: 800,
  balance: 142_000,
  traditionalPct: 8,
  rothPct: 1,
  mix: [0, 0, 60, 40, 0],
  survivor: "full",
  ssAt62: 1_420,
  earliest: "2041-07-09",
  // Steps 5 to 10: 104 weeks after the save day, then 104, 104, 156, 156 and 156 more.
  nextSteps: [72_303, 74_430, 76_557, 78_684, 80_811, 82_938],
});
