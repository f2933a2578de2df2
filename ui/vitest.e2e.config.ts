// End-to-end tests: the test host program serves the real asset set through the
// browser host, and Debian's Chromium loads the pages.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    setupFiles: ["e2e/on_failure.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // CI runs these beside the C++ tests on two cores.
    expect: { poll: { timeout: 30_000 } },
  },
});
