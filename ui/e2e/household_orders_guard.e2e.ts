// A guardsman who is also a FERS civilian, entered in three orders; every page reads his
// civilian figures alike (his Guard retired pay is the military card's, checked apart).
import { householdInThreeOrders } from "./household_orders";
import { TIME_ZONE } from "./main_window";

process.env.TZ = TIME_ZONE;

// No birth date is given for him: one who joined the Guard at 18 in 2003, born
// 1985-08-20. His MRA is 57, on 2042-08-20, and he leaves at the end of that month.
// Hired 2008-04-14, he has 412 months (34 years 4 months) by then: MRA+30, unreduced, at
// 1 % under 62. Drill points earn no civilian service credit. GS-11 step 6 in the Rest
// of U.S.: $74,430 × 1.1706 = $87,128.
householdInThreeOrders({
  key: "guard-civilian",
  system: "FERS",
  systemWords: "FERS",
  birth: "1985-08-20",
  hire: "2008-04-14",
  planned: "2042-08-31",
  grade: "GS-11",
  step: 6,
  locality: "RUS",
  baseDollars: 74_430,
  localityPercent: 17.06,
  sickHours: 0,
  balance: 160_000,
  traditionalPct: 5,
  rothPct: 0,
  mix: { lFund: "L 2045" },
  survivor: "none",
  earliest: "2042-08-20",
  // Step 7, 104 weeks after the save day; steps 8 to 10 wait 156 weeks each, past 2030.
  nextSteps: [76_557, 78_684, 80_811, 82_938],
});
