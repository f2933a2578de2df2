// The program's images, drawn from one vector description of the logo: an emerald
// ring around a serif-like "T" on a dark rounded square. Every size is rendered
// from the same shapes, so the icon, tray and large logo always agree.
import { deflateSync } from "node:zlib";

type Rgba = [number, number, number, number];

const BG: Rgba = [7, 8, 11, 255];
const EMERALD: Rgba = [74, 222, 128, 255];
const INK: Rgba = [243, 244, 238, 255];
const CLEAR: Rgba = [0, 0, 0, 0];

// The colour at a point of the unit square (0..1 on both axes).
function logoAt(x: number, y: number): Rgba {
  const cx = x - 0.5;
  const cy = y - 0.5;
  // Rounded square with a corner radius of 0.2.
  const qx = Math.max(Math.abs(cx) - 0.3, 0);
  const qy = Math.max(Math.abs(cy) - 0.3, 0);
  if (Math.hypot(qx, qy) > 0.2) return CLEAR;
  const r = Math.hypot(cx, cy);
  if (r > 0.3 && r < 0.36) return EMERALD;
  const bar = Math.abs(cy + 0.12) < 0.035 && Math.abs(cx) < 0.17;
  const stem = Math.abs(cx) < 0.035 && cy > -0.12 && cy < 0.2;
  const foot = Math.abs(cy - 0.185) < 0.02 && Math.abs(cx) < 0.08;
  if (bar || stem || foot) return INK;
  return BG;
}

// RGBA pixels with 4 × 4 samples a pixel.
export function renderLogo(size: number): Uint8Array {
  const out = new Uint8Array(size * size * 4);
  const n = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const c = logoAt((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size);
          r += c[0] * c[3];
          g += c[1] * c[3];
          b += c[2] * c[3];
          a += c[3];
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
      }
      out[o + 3] = Math.round(a / (n * n));
    }
  }
  return out;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c >>> 0;
  }
  return t;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export function encodePng(size: number, rgba: Uint8Array): Buffer {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    raw.set(rgba.subarray(y * size * 4, (y + 1) * size * 4), y * (size * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", new Uint8Array()),
  ]);
}

// An icon file holding one PNG image (sizes of 256 are written as 0).
export function encodeIco(size: number, png: Buffer): Buffer {
  const head = Buffer.alloc(22);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2); // icon
  head.writeUInt16LE(1, 4); // one image
  head[6] = size >= 256 ? 0 : size;
  head[7] = size >= 256 ? 0 : size;
  head.writeUInt16LE(1, 10); // colour planes
  head.writeUInt16LE(32, 12); // bits a pixel
  head.writeUInt32LE(png.length, 14);
  head.writeUInt32LE(22, 18);
  return Buffer.concat([head, png]);
}

export function makeImages(): Record<string, Buffer> {
  const png = (size: number) => encodePng(size, renderLogo(size));
  const icon256 = png(256);
  return {
    "icon.png": icon256,
    "logo.png": png(512),
    "Big Logo.png": png(1024),
    "icon.ico": encodeIco(256, icon256),
    "tray.png": png(32),
  };
}
