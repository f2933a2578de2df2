import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";

import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { build, defineConfig, type Plugin } from "vite";

import { makeImages } from "./scripts/images.ts";

const root = path.dirname(fileURLToPath(import.meta.url));

// Pages whose whole script stands inline, so that the start-up digest check of the
// page covers every byte the window runs. Each template names its entry module in
// <script data-inline-entry="...">; the module is bundled on its own and its code
// replaces the element's content.
const STANDALONE_PAGES = ["unlock.html", "setup.html"];
const INLINE_SCRIPT = /<script data-inline-entry="([^"]+)"><\/script>/g;

async function bundleInline(entry: string): Promise<string> {
  const result = await build({
    configFile: false,
    root,
    logLevel: "warn",
    build: {
      write: false,
      target: "es2022",
      minify: true,
      lib: { entry: path.join(root, entry), formats: ["iife"], name: "tobrinkPage" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => ("output" in r ? r.output : []));
  const chunk = outputs.find((o) => o.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error(`no code for ${entry}`);
  const code = chunk.code.trim();
  if (/<\/script/i.test(code)) throw new Error(`${entry}: the code contains a closing script tag`);
  return code;
}

function standalonePages(): Plugin {
  return {
    name: "tobrink-standalone-pages",
    apply: "build",
    async generateBundle() {
      for (const page of STANDALONE_PAGES) {
        const template = await readFile(path.join(root, page), "utf8");
        let html = template;
        for (const [element, entry] of template.matchAll(INLINE_SCRIPT)) {
          const script = `<script>${await bundleInline(entry)}</script>`;
          // A function, so that "$&" or "$$" in the code are not replacement patterns.
          html = html.replace(element, () => script);
        }
        this.emitFile({ type: "asset", fileName: page, source: html });
      }
    },
  };
}

// The images are drawn at build time (scripts/images.ts); nothing binary is kept in
// the sources.
function images(): Plugin {
  return {
    name: "tobrink-images",
    apply: "build",
    generateBundle() {
      for (const [fileName, source] of Object.entries(makeImages())) this.emitFile({ type: "asset", fileName, source });
    },
  };
}

export default defineConfig({
  root,
  plugins: [react(), tailwindcss(), standalonePages(), images()],
  build: {
    target: "es2022",
    reportCompressedSize: false,
    rollupOptions: { input: { index: path.join(root, "index.html") } },
  },
});
