// A FERS law-enforcement officer with bought-back Marine Corps service, entered in three
// orders; every page reads his figures alike.
import { householdInThreeOrders } from "./household_orders";
import { TIME_ZONE } from "./main_window";

process.env.TZ = TIME_ZONE;

// Born 1979-03-22, he must separate on the last day of the month he turns 57 (5 U.S.C.
// 8425(b)): 2036-03-31. Covered service from 2004-06-01 to then is 381 months and 31
// days; 1,200 hours of sick leave are 6 months and 26 days, so 388 months, and the four
// Marine Corps years (1998-06-01 to 2002-05-31, deposit paid) make 436. The annuity is
// 1.7 % of the High-3 for 240 of them and 1 % for the other 196 (5 U.S.C. 8415(e)). He
// could have gone at 50 with 20 covered years (8412(d)): 2029-03-22. GS-12 step 7 in
// San Diego: $91,757 × 1.3372 = $122,697.
householdInThreeOrders({
  key: "law-enforcement",
  system: "FERS",
  systemWords: "FERS",
  birth: "1979-03-22",
  hire: "2004-06-01",
  planned: "2036-03-31",
  grade: "GS-12",
  step: 7,
  locality: "SD",
  baseDollars: 91_757,
  localityPercent: 33.72,
  sickHours: 1_200,
  balance: 390_000,
  traditionalPct: 10,
  rothPct: 0,
  mix: { lFund: "L 2035" },
  survivor: "none",
  earliest: "2029-03-22",
  special: "leo",
  military: { months: 48, deposited: true },
  // Steps 8 to 10: 156 weeks after the save day, then 156 and 156 more.
  nextSteps: [94_306, 96_855, 99_404],
});
