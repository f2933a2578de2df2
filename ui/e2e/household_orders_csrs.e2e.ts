// A CSRS employee entered in three orders; every page reads his figures alike.
import { householdInThreeOrders } from "./household_orders";
import { TIME_ZONE } from "./main_window";

process.env.TZ = TIME_ZONE;

// Hired 1979-08-06, so CSRS; 55 on 2013-02-11 with 30 years long since: eligible from then.
// Leaving 2027-02-28 at 69 with 47 years 6 months, past the 41 years 11 months that reach
// the 80 % cap; 3,100 hours of sick leave come on top. GS-13 step 10, Rest of U.S.:
// $118,204 × 1.1706. All in the G fund at 5 %.
householdInThreeOrders({
  key: "csrs",
  system: "CSRS",
  systemWords: "CSRS",
  birth: "1958-02-11",
  hire: "1979-08-06",
  planned: "2027-02-28",
  grade: "GS-13",
  step: 10,
  locality: "RUS",
  baseDollars: 118_204,
  localityPercent: 17.06,
  sickHours: 3_100,
  balance: 410_000,
  traditionalPct: 5,
  rothPct: 0,
  mix: [100, 0, 0, 0, 0],
  survivor: "full",
  earliest: "2013-02-11",
});
