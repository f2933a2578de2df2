// The landing page of the main window until the dashboard itself is built.
import { SurfacePage } from "../components";

export function DashboardPage() {
  return <SurfacePage eyebrow="Dashboard" title="Your money, at a glance" summary="Your briefing will appear here." />;
}
