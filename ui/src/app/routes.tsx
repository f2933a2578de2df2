// The main window's route table. The area pages join it with their modules; a path
// that no route names shows the 404 page.
import { Navigate, type RouteObject } from "react-router";

import { shellAction } from "../shell/actions";
import { AppShell } from "../shell/AppShell";
import { BootErrorScreen, BootLoadingScreen, NotFoundPage, RouteErrorBoundary, UnlockPendingPage } from "./BootScreens";
import { rootLoader, unlockPendingLoader } from "./boot";
import { reloadUnlessQuiet } from "./intent";

// Redirects happen once the shell has rendered, replacing their history entry, so the
// root loader is not run a second time for them.
const replaceTo = (to: string) => <Navigate to={to} replace />;

// No page reloads its data after a section's quiet submission (the shell's among them).
const quiet = (r: RouteObject): RouteObject => ({ ...r, shouldRevalidate: reloadUnlessQuiet });

export const routes: RouteObject[] = [
  {
    path: "/unlock-pending",
    Component: UnlockPendingPage,
    loader: unlockPendingLoader,
    HydrateFallback: BootLoadingScreen,
    ErrorBoundary: BootErrorScreen,
  },
  {
    path: "/",
    Component: AppShell,
    loader: rootLoader,
    action: shellAction,
    shouldRevalidate: reloadUnlessQuiet,
    HydrateFallback: BootLoadingScreen,
    ErrorBoundary: BootErrorScreen,
    children: ([
      { index: true, element: replaceTo("/dashboard") },
      // The window opens its page file by name, so that address is the first screen too.
      { path: "index.html", element: replaceTo("/dashboard") },
      {
        path: "dashboard",
        lazy: () =>
          import("../pages/dashboard/DashboardPage").then((m) => ({ Component: m.DashboardPage, loader: m.dashboardLoader, action: m.dashboardAction })),
        errorElement: <RouteErrorBoundary surface="dashboard" />,
      },
      { path: "about", lazy: () => import("../pages/about/AboutPage").then((m) => ({ Component: m.AboutPage })) },
      {
        path: "notifications",
        lazy: () =>
          import("../pages/notifications/NotificationsPage").then((m) => ({
            Component: m.NotificationsPage,
            loader: m.notificationsLoader,
            action: m.notificationsAction,
          })),
        errorElement: <RouteErrorBoundary surface="notifications" />,
      },
      { path: "recurring-bills", element: replaceTo("/plans?tab=bills") },
      { path: "twin", element: replaceTo("/retirement") },
      {
        path: "trends",
        lazy: () => import("../pages/trends/TrendsPage").then((m) => ({ Component: m.TrendsPage, loader: m.trendsLoader })),
        errorElement: <RouteErrorBoundary surface="trends" />,
      },
      {
        path: "retirement",
        lazy: () => import("../pages/retirement/RetirementPage").then((m) => ({ Component: m.RetirementPage, loader: m.retirementLoader, action: m.retirementAction })),
        errorElement: <RouteErrorBoundary surface="retirement" />,
      },
      {
        path: "pslf",
        lazy: () => import("../pages/pslf/PslfPage").then((m) => ({ Component: m.PslfPage, loader: m.pslfLoader, action: m.pslfAction })),
        errorElement: <RouteErrorBoundary surface="pslf" />,
      },
      {
        path: "financial-profile",
        lazy: () =>
          import("../pages/financial-profile/FinancialProfilePage").then((m) => ({
            Component: m.FinancialProfilePage,
            loader: m.financialProfileLoader,
            action: m.financialProfileAction,
          })),
        errorElement: <RouteErrorBoundary surface="financial-profile" />,
      },
      {
        path: "accounts",
        lazy: () => import("../pages/accounts/AccountsPage").then((m) => ({ Component: m.AccountsPage, loader: m.accountsLoader, action: m.accountsAction })),
        errorElement: <RouteErrorBoundary surface="accounts" />,
      },
      {
        path: "transactions",
        lazy: () =>
          import("../pages/transactions/TransactionsPage").then((m) => ({ Component: m.TransactionsPage, loader: m.transactionsLoader, action: m.transactionsAction })),
        errorElement: <RouteErrorBoundary surface="transactions" />,
      },
      { path: "sources", lazy: () => import("../pages/sources/SourcesPage").then((m) => ({ Component: m.SourcesPage })) },
      {
        path: "settings",
        lazy: () => import("../pages/settings/SettingsPage").then((m) => ({ Component: m.SettingsPage, loader: m.settingsLoader, action: m.settingsAction })),
        errorElement: <RouteErrorBoundary surface="settings" />,
      },
      {
        path: "rules",
        lazy: () => import("../pages/rules/RulesPage").then((m) => ({ Component: m.RulesPage, loader: m.rulesLoader, action: m.rulesAction })),
        errorElement: <RouteErrorBoundary surface="rules" />,
      },
      {
        path: "fehb-plans",
        lazy: () => import("../pages/fehb/PlansPage").then((m) => ({ Component: m.PlansPage, loader: m.plansLoader, action: m.plansAction })),
        errorElement: <RouteErrorBoundary surface="fehb-plans" />,
      },
      {
        path: "calendar",
        lazy: () => import("../pages/calendar/CalendarPage").then((m) => ({ Component: m.CalendarPage, loader: m.calendarLoader, action: m.calendarAction })),
        errorElement: <RouteErrorBoundary surface="calendar" />,
      },
      {
        path: "investments",
        lazy: () => import("../pages/investments/InvestmentsPage").then((m) => ({ Component: m.InvestmentsPage, loader: m.investmentsLoader, action: m.investmentsAction })),
        errorElement: <RouteErrorBoundary surface="investments" />,
      },
      {
        path: "ai-assistant",
        lazy: () => import("../pages/assistant/AiAssistantPage").then((m) => ({ Component: m.AiAssistantPage, loader: m.aiAssistantLoader, action: m.aiAssistantAction })),
        errorElement: <RouteErrorBoundary surface="ai-assistant" />,
      },
      // Household pages.
      {
        path: "plans",
        lazy: () => import("../pages/plans/PlansHubPage").then((m) => ({ Component: m.PlansHubPage, loader: m.plansHubLoader, action: m.plansHubAction })),
        errorElement: <RouteErrorBoundary surface="plans" />,
      },
      {
        path: "recurring-bills/legacy",
        lazy: () =>
          import("../pages/recurring-bills/RecurringBillsPage").then((m) => ({ Component: m.RecurringBillsPage, loader: m.recurringBillsLoader, action: m.recurringBillsActionFn })),
        errorElement: <RouteErrorBoundary surface="recurring-bills" />,
      },
      {
        path: "savings-goals",
        lazy: () =>
          import("../pages/savings-goals/SavingsGoalsPage").then((m) => ({ Component: m.SavingsGoalsPage, loader: m.savingsGoalsLoader, action: m.savingsGoalsActionFn })),
        errorElement: <RouteErrorBoundary surface="savings-goals" />,
      },
      {
        path: "tax-export",
        lazy: () => import("../pages/tax-export/TaxExportPage").then((m) => ({ Component: m.TaxExportPage, loader: m.taxExportLoader })),
        errorElement: <RouteErrorBoundary surface="tax-export" />,
      },
      {
        path: "forecast",
        lazy: async () => {
          const [page, route] = await Promise.all([import("../pages/forecast/ForecastPage"), import("../pages/forecast/route")]);
          return { Component: page.ForecastPage, loader: route.forecastLoader, action: route.forecastAction };
        },
        errorElement: <RouteErrorBoundary surface="forecast" />,
      },
      {
        path: "net-worth",
        lazy: () => import("../pages/net-worth/NetWorthPage").then((m) => ({ Component: m.NetWorthPage, loader: m.netWorthLoader, action: m.netWorthAction })),
        errorElement: <RouteErrorBoundary surface="net-worth" />,
      },
      { path: "*", Component: NotFoundPage },
    ] as RouteObject[]).map(quiet),
  },
];
