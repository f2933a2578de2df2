import { describe, expect, test } from "vitest";

import {
  REVOKE_NOTE, THRESHOLD_FIELDS, cadenceValue, checkAssumptions, checkChangePassword, checkNotificationPreferences, ratePercentText, timeFieldValue, checkNewPassword, displayNameValue, readDriftThresholds, retentionDays, shortPath, sizeText,
  snapshotFigures, snapshotTime, thresholdValue, wipeNotes, wipeToastMessage,
} from "./logic";

const field = (k: string) => THRESHOLD_FIELDS.find((f) => f.key === k)!;

describe("settings values", () => {
  test("retention: whole days, blank is 0, negatives and words refused", () => {
    expect([["12.9", "12"], ["", "0"], ["  ", "0"], ["90", "90"], ["-1", null], ["abc", null], ["Infinity", null]].map(([t]) => retentionDays(t as string))).toEqual(["12", "0", "0", "90", null, null, null]);
  });

  test("thresholds are clamped, dollars become cents, non-numbers ignored", () => {
    expect(thresholdValue(field("fehbFiveYearRuleRiskMonths"), "75")).toBe(60);
    expect(thresholdValue(field("fehbFiveYearRuleRiskMonths"), "-3")).toBe(0);
    expect(thresholdValue(field("fersAnnuityDropCents"), "200.456")).toBe(20046);
    expect(thresholdValue(field("totalPvPct"), "x")).toBeNull();
    expect(thresholdValue(field("totalPvPct"), "")).toBeNull();
    // Only the four fields the twin stores are offered.
    expect(THRESHOLD_FIELDS.map((f) => f.key)).not.toContain("scdRetirementMovementDays");
  });

  test("a thresholds answer without alertsEnabled reads as alerts on", () => {
    expect(readDriftThresholds({ thresholds: { totalPvPct: 7 } })).toEqual({ thresholds: { totalPvPct: 7, fersAnnuityDropCents: 20000, tspGlidePathPct: 10, fehbFiveYearRuleRiskMonths: 6 }, alertsEnabled: true });
    expect(readDriftThresholds({ thresholds: {}, alertsEnabled: false }).alertsEnabled).toBe(false);
    expect(readDriftThresholds(null).alertsEnabled).toBe(false);
  });

  test("a display name keeps its blanks; only blanks is null", () => {
    expect(displayNameValue("  Sam ")).toBe("  Sam ");
    expect(displayNameValue("   ")).toBeNull();
  });
});

describe("backup texts", () => {
  test("sizes and short paths", () => {
    expect([1023, 1024, 1536, 5 * 1024 ** 2, 3 * 1024 ** 3].map(sizeText)).toEqual(["1023 B", "1.0 KB", "1.5 KB", "5.0 MB", "3.00 GB"]);
    expect(shortPath("C:\\Users\\me\\data\\backups\\tobrink-1.db")).toBe("backups/tobrink-1.db");
    expect(shortPath("/home/me/.local/share/tobrink/backups/a.db")).toBe("backups/a.db");
  });

  test.each([
    ["New York in the evening: still today", "2026-12-20T23:02:15.123Z", 300, "2026-12-20 18:02"],
    ["Berlin after midnight", "2026-12-20T23:30:00.000Z", -60, "2026-12-21 00:30"],
    ["UTC", "2026-12-20T23:02:15.123Z", 0, "2026-12-20 23:02"],
    ["a time that does not read is cut as written", "2026-12-20 soon", 300, "2026-12-20 soon"],
  ])("a backup's time on the user's clock: %s", (_name, at, offset, shown) => {
    expect(snapshotTime(at, offset)).toBe(shown);
  });

  test("figures count kinds and sum sizes", () => {
    const s = (kind: string, sizeBytes: number) => ({ path: kind + sizeBytes, fileName: "f", kind, sizeBytes, modifiedAt: "" });
    expect(snapshotFigures([s("regular", 1024), s("safety", 512), s("regular", 512)])).toEqual({ regular: 2, safety: 1, total: "2.0 KB" });
  });
});

describe("passwords and wipe", () => {
  test("password form checks, first failure wins", () => {
    expect(checkNewPassword("", "")).toEqual({ ok: false, message: "Password cannot be empty" });
    expect(checkNewPassword("a", "b")).toEqual({ ok: false, message: "Passwords don't match" });
    expect(checkNewPassword("a", "a").ok).toBe(true);
    expect(checkChangePassword("x", "", "")).toEqual({ ok: false, message: "New password cannot be empty" });
    expect(checkChangePassword("x", "y", "z")).toEqual({ ok: false, message: "New passwords don't match" });
    expect(checkChangePassword("x", "x", "x")).toEqual({ ok: false, message: "New password must differ from the current one" });
  });

  test("revoke note: from the teardown answer when present, else from items listed before", () => {
    const cases: [unknown, number, boolean][] = [
      [{}, 0, false],
      [{}, 2, true],
      [{ remoteTeardown: { plaidLiveItems: 0, plaidRemoteFailed: 0, plaidRemoteSkipped: true } }, 3, false],
      [{ remoteTeardown: { plaidLiveItems: 2, plaidRemoteFailed: 0, plaidRemoteSkipped: true } }, 0, true],
      [{ remoteTeardown: { plaidLiveItems: 2, plaidRemoteFailed: 1, plaidRemoteSkipped: false } }, 0, true],
      [{ remoteTeardown: { plaidLiveItems: 2, plaidRemoteFailed: 0, plaidRemoteSkipped: false } }, 2, false],
    ];
    for (const [result, before, note] of cases) expect(wipeNotes(result as never, before)).toEqual(note ? [REVOKE_NOTE] : []);
  });

  test("wipe toast counts in the singular and plural", () => {
    expect(wipeToastMessage({ bytesFreed: 2048, deletedBackupFiles: 1, deletedCrashFiles: 0 })).toBe(
      "2.0 KB freed across your data, its key and working files, 1 backup snapshot, and 0 crash dumps. Close Tobrink now.",
    );
  });
});

describe("retirement assumptions, notification preferences, reminder days", () => {
  test("assumptions: whole ages 60-115, rates 0-10 % sent as a fraction, refusals in words", () => {
    expect(checkAssumptions("92", "2.5")).toEqual({ ok: true, value: { lifeExpectancyAge: 92, discountRateRealAnnual: 0.025 } });
    expect(checkAssumptions("115", "0")).toEqual({ ok: true, value: { lifeExpectancyAge: 115, discountRateRealAnnual: 0 } });
    for (const [age, rate, word] of [["59", "3", "Life expectancy"], ["87.5", "3", "Life expectancy"], ["", "3", "Life expectancy"], ["87", "10.5", "discount rate"], ["87", "-1", "discount rate"], ["87", "", "discount rate"]]) {
      const r = checkAssumptions(age, rate);
      expect(r.ok ? "" : r.message).toContain(word);
    }
    expect(ratePercentText(0.07)).toBe("7");
  });

  // The core stores times as sent and reads them as loosely as this: the field shows what is in force.
  test.each([
    ["22:00", "22:00"], ["7:5", "07:05"], ["0:0", "00:00"], ["+7:05", "07:05"], ["007:05", "07:05"], ["23:59", "23:59"],
    ["24:00", null], ["7:60", null], ["ab", null], ["08:00:00", null], ["0800", null], [":30", null], [" 08:00", null], ["", null],
  ])("stored quiet-hours time %j shows as %j", (stored, shown) => expect(timeFieldValue(stored)).toBe(shown));

  test("notification preferences: HH:MM times, a whole cap from 0 to 100", () => {
    expect(checkNotificationPreferences("21:30", "07:00", "5", false)).toEqual({ ok: true, value: { quietHoursStart: "21:30", quietHoursEnd: "07:00", osToastDailyCap: 5, osToastEnabled: false } });
    for (const [s, e, cap] of [["24:00", "07:00", "3"], ["21:30", "", "3"], ["21:30", "07:00", "101"], ["21:30", "07:00", "2.5"]]) expect(checkNotificationPreferences(s, e, cap, true).ok).toBe(false);
  });

  test("reminder days: largest first, each once; other pieces refuse the list", () => {
    expect(cadenceValue(" 7, 60,7 ,14")).toBe("60,14,7");
    for (const t of ["", "30,x", "0", "366", "1.5"]) expect(cadenceValue(t)).toBeNull();
  });
});
