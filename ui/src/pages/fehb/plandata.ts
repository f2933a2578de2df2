// The plan data files of this build, when the brochure pipeline's output is in ui/data/.
import { readPlanData } from "./comparator";

export const PLAN_DATA = readPlanData(import.meta.glob(["../../../data/fehb_plan_benefits_2026.json", "../../../data/fehb-brochure-urls-2026.json"], { eager: true }));
