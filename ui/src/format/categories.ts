// Category codes as people read them, and the spending categories pickers offer.
export const SPENDING_CATEGORIES = [
  "Groceries", "Food & Dining", "Gas & Fuel", "Transportation", "Travel", "Shopping", "Entertainment",
  "Subscriptions", "Utilities", "Internet & Phone", "Rent & Mortgage", "Home", "Health & Medical", "Fitness",
  "Personal Care", "Education", "Childcare", "Pets", "Insurance", "Taxes", "Fees & Charges", "Gifts & Donations",
  "Business", "Income", "Transfer", "Cash & ATM", "Loan Payments", "Credit Card Payment", "Investments", "Other",
] as const;

const SMALL = new Set(["and", "or", "the", "of", "in", "to", "for"]);

export function displayCategory(code: string): string {
  if (!code) return "";
  if (/[a-z]/.test(code) && !code.includes("_")) return code;
  return code
    .split("_")
    .filter((p) => p !== "")
    .map((p, i) => {
      const w = p.toLowerCase();
      return i === 0 || !SMALL.has(w) ? w.charAt(0).toUpperCase() + w.slice(1) : w;
    })
    .join(" ");
}
