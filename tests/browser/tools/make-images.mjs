// Makes the page's pictures from the drawings below, in headless Chromium:
//   wwwroot/images/logo.jpg  the logo (268 x 63, JPEG)
//   wwwroot/images/blob.png  the picture shown for long-text and binary values
//                            (32 x 32 with a clear background, drawn at 16 x 16)
// Run from tests/browser after `npm ci`:  node tools/make-images.mjs
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../lib/browser.mjs";

const images = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "wwwroot", "images");

// A mosaic mark (four tiles, one set apart) beside the name and a one-line tagline.
const logo = `<!DOCTYPE html><html><head><style>
html, body { margin: 0; width: 268px; height: 63px; overflow: hidden; }
body { display: flex; align-items: center; gap: 12px; padding: 0 6px; box-sizing: border-box;
       background: #f6f8fb; font-family: "DejaVu Sans", sans-serif; }
.name { font-size: 30px; font-weight: 700; letter-spacing: -0.5px; color: #102a43; line-height: 1; }
.name b { color: #2563eb; font-weight: 700; }
.tag { margin-top: 5px; font-size: 10.5px; letter-spacing: 1.6px; color: #52606d;
       text-transform: uppercase; }
</style></head><body>
<svg width="46" height="46" viewBox="0 0 46 46" xmlns="http://www.w3.org/2000/svg">
  <rect x="1" y="1" width="20" height="20" rx="4" fill="#2563eb"/>
  <rect x="25" y="1" width="20" height="20" rx="4" fill="#60a5fa"/>
  <rect x="1" y="25" width="20" height="20" rx="4" fill="#93c5fd"/>
  <rect x="27" y="27" width="18" height="18" rx="4" fill="#f59e0b"/>
</svg>
<div><div class="name">app<b>web</b></div><div class="tag">Northwind browser</div></div>
</body></html>`;

// A sheet with a folded corner and text lines: "there is content here, not shown".
const blob = `<!DOCTYPE html><html><head><style>
html, body { margin: 0; width: 32px; height: 32px; background: transparent; }
</style></head><body>
<svg width="32" height="32" viewBox="0 0 32 32" xmlns="http://www.w3.org/2000/svg">
  <path d="M7 2.5h12.5L26 9v20.5H7z" fill="#ffffff" stroke="#52606d" stroke-width="2"
        stroke-linejoin="round"/>
  <path d="M19.5 2.5V9H26" fill="#dbe4f0" stroke="#52606d" stroke-width="2" stroke-linejoin="round"/>
  <path d="M11 14h11M11 18.5h11M11 23h7" stroke="#2563eb" stroke-width="2.2" stroke-linecap="round"/>
</svg></body></html>`;

const { context, close } = await launchBrowser();
try {
  const page = await context.newPage();
  await page.setViewportSize({ width: 268, height: 63 });
  await page.setContent(logo);
  writeFileSync(join(images, "logo.jpg"),
                await page.screenshot({ type: "jpeg", quality: 92 }));
  await page.setViewportSize({ width: 32, height: 32 });
  await page.setContent(blob);
  writeFileSync(join(images, "blob.png"),
                await page.screenshot({ type: "png", omitBackground: true }));
  console.log("wrote logo.jpg and blob.png in " + images);
} finally {
  await close();
}
