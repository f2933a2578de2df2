// A retired soldier, now a FERS civilian, entered in three orders; every page reads his
// figures alike.
import { householdInThreeOrders } from "./household_orders";
import { TIME_ZONE } from "./main_window";

process.env.TZ = TIME_ZONE;

// Army 1990–2010 with retired pay drawn, so none of it is bought back: only the
// civilian service from 2012-02-06 counts. Born 1972, he leaves at the end of the month
// he turns 62 with 22 years 1 month and 500 hours of sick leave (3 more months): the
// 1.1 % rate of 62 with 20 years. The earliest immediate annuity is at his MRA of 57,
// with ten years (MRA+10). GS-12 step 5 in Washington-Baltimore: $86,659 × 1.3394.
householdInThreeOrders({
  key: "military-retiree",
  system: "FERS",
  systemWords: "FERS",
  birth: "1972-03-20",
  hire: "2012-02-06",
  planned: "2034-03-31",
  grade: "GS-12",
  step: 5,
  locality: "DCB",
  baseDollars: 86_659,
  localityPercent: 33.94,
  sickHours: 500,
  balance: 210_000,
  traditionalPct: 5,
  rothPct: 0,
  mix: [20, 10, 40, 20, 10],
  survivor: "none",
  earliest: "2029-03-20",
  // Steps 6 to 10: 104 weeks after the save day, then 104, 156, 156 and 156 more.
  nextSteps: [89_208, 91_757, 94_306, 96_855, 99_404],
});
