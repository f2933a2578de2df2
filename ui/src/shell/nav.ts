// The sidebar's groups and entries; their flat list is also the command palette.
import {
  BarChart3, Bell, Briefcase, CalendarDays, Cog, FileText, GraduationCap, Info, Landmark, LayoutDashboard,
  LineChart, ListChecks, PieChart, Receipt, Sparkles, Stethoscope, Target, TrendingUp, type LucideIcon,
} from "lucide-react";

export interface NavEntry {
  label: string;
  path: string;
  icon: LucideIcon;
}
export interface NavGroup {
  id: string;
  heading: string;
  entries: NavEntry[];
}

export const NAV_GROUPS: NavGroup[] = [
  { id: "overview", heading: "Overview", entries: [
    { label: "Dashboard", path: "/dashboard", icon: LayoutDashboard },
    { label: "Ask Tobrink", path: "/ai-assistant", icon: Sparkles },
  ] },
  { id: "money", heading: "Your money", entries: [
    { label: "Accounts", path: "/accounts", icon: Landmark },
    { label: "Net worth", path: "/net-worth", icon: TrendingUp },
    { label: "Investments", path: "/investments", icon: PieChart },
    { label: "Spending trends", path: "/trends", icon: BarChart3 },
    { label: "Cash flow", path: "/forecast", icon: LineChart },
    { label: "Budget & bills", path: "/plans", icon: ListChecks },
    { label: "Savings goals", path: "/savings-goals", icon: Target },
    { label: "Tax summary", path: "/tax-export", icon: FileText },
  ] },
  { id: "transactions", heading: "Transactions", entries: [
    { label: "Transactions", path: "/transactions", icon: Receipt },
    { label: "Auto-tag rules", path: "/rules", icon: ListChecks },
  ] },
  { id: "benefits", heading: "Federal benefits", entries: [
    { label: "Student loan forgiveness", path: "/pslf", icon: GraduationCap },
    { label: "Health plans", path: "/fehb-plans", icon: Stethoscope },
  ] },
  { id: "retirement", heading: "Retirement", entries: [
    { label: "Retirement", path: "/retirement", icon: Briefcase },
    { label: "Important dates", path: "/calendar", icon: CalendarDays },
  ] },
  { id: "account", heading: "Your account", entries: [
    { label: "Your info", path: "/financial-profile", icon: Briefcase },
    { label: "Notifications", path: "/notifications", icon: Bell },
    { label: "Settings", path: "/settings", icon: Cog },
    { label: "Sources", path: "/sources", icon: Info },
    { label: "About", path: "/about", icon: Info },
  ] },
];

export interface PaletteCommand {
  kind: "nav";
  id: string;
  label: string;
  path: string;
}

export const PALETTE_COMMANDS: PaletteCommand[] = NAV_GROUPS.flatMap((g) =>
  g.entries.map((e) => ({ kind: "nav" as const, id: `nav:${e.path}`, label: e.label, path: e.path })),
);

export function filterCommands(query: string, commands: PaletteCommand[] = PALETTE_COMMANDS): PaletteCommand[] {
  const q = query.trim().toLowerCase();
  if (q === "") return commands;
  return commands.filter((c) => c.label.toLowerCase().includes(q) || c.path.toLowerCase().includes(q));
}
