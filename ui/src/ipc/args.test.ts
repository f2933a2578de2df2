import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { renderCommandArgs } from "../../scripts/ipc-args.ts";

const tsv = readFileSync(fileURLToPath(new URL("../../../tests/data/command_table.tsv", import.meta.url)), "utf8");

describe("command arguments", () => {
  it("the generated argument types match the command table", async () => {
    // Stale after a change to the table: rerun this file with -u.
    await expect(renderCommandArgs(tsv)).toMatchFileSnapshot("./command_args.ts");
  });

});
