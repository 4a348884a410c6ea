// Renders the product's images from their SVG sources with the system's Chromium and
// writes the PNGs (and the program icon containers) that the repository carries.
// Run by hand after changing a source: node web/assets/images/build.mjs
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../../../script/chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..', '..');
const web = join(repo, 'web');
const icons = join(repo, 'icons');

const fontFile = join(
  repo,
  'node_modules/@fontsource-variable/schibsted-grotesk/files/schibsted-grotesk-latin-wght-normal.woff2',
);

const pageFor = (svg, width, height) => {
  const sized = svg.replace(/<svg([^>]*?)\swidth="[^"]*"\sheight="[^"]*"/, `<svg$1 width="${width}" height="${height}"`);
  const font = readFileSync(fontFile).toString('base64');
  return `<!doctype html><html><head><style>
    @font-face { font-family: 'Schibsted Grotesk'; font-weight: 100 900;
      src: url(data:font/woff2;base64,${font}) format('woff2'); }
    html, body { margin: 0; background: transparent; }
    svg { display: block; }
  </style></head><body>${sized}</body></html>`;
};

// Flat colours and a strong deflate keep these small; PNG32 keeps the alpha channel.
function squeeze(file) {
  try {
    execFileSync('convert', [file, '-strip', '-define', 'png:compression-level=9', `PNG32:${file}`]);
  } catch {
    // ImageMagick is optional: the browser's own PNG is valid, only larger.
  }
}

async function render(page, svgPath, width, height, outPath) {
  await page.setViewportSize({ width, height });
  await page.setContent(pageFor(readFileSync(svgPath, 'utf8'), width, height));
  await page.evaluate(() => document.fonts.ready);
  const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width, height } });
  writeFileSync(outPath, png);
  squeeze(outPath);
  return readFileSync(outPath);
}

// The report panel's two outer shadows around a 480 px square of its corner radius, with room for
// the blur's tails (three deviations: 100 px at the sides, 70 above, 130 below): a nine-slice image
// of 240 px slices, which the page scales with the panel as it comes in instead of blurring the
// shadows again for every frame.
const PANEL_SHADOW = { box: 480, radius: 18, room: { top: 70, side: 100, bottom: 130 } };
async function renderPanelShadow(page, scale, outPath) {
  const { box, radius, room } = PANEL_SHADOW;
  const px = (v) => `${v * scale}px`;
  const width = (box + 2 * room.side) * scale;
  const height = (box + room.top + room.bottom) * scale;
  await page.setViewportSize({ width, height });
  await page.setContent(`<!doctype html><html><head><style>
    html, body { margin: 0; background: transparent; }
    div { position: absolute; left: ${px(room.side)}; top: ${px(room.top)}; width: ${px(box)}; height: ${px(box)};
      box-sizing: border-box; border-radius: ${px(radius)};
      box-shadow: 0 ${px(30)} ${px(80)} ${px(-20)} rgba(0, 0, 0, 0.8), 0 ${px(8)} ${px(28)} ${px(-12)} rgba(0, 0, 0, 0.6); }
  </style></head><body><div></div></body></html>`);
  const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width, height } });
  writeFileSync(outPath, png);
  squeeze(outPath);
}

// ICO with PNG-encoded images, in the order given.
function ico(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    head.writeUInt8(size >= 256 ? 0 : size, e);
    head.writeUInt8(size >= 256 ? 0 : size, e + 1);
    head.writeUInt8(0, e + 2);
    head.writeUInt8(0, e + 3);
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(png.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((i) => i.png)]);
}

// ICNS with PNG payloads under their element types.
function icns(entries) {
  const parts = entries.map(({ type, png }) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'ascii');
    h.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([h, png]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'ascii');
  h.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([h, body]);
}

const profile = mkdtempSync(join(tmpdir(), 'quorel-images-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM_PATH,
  headless: true,
  args: CHROMIUM_ARGS,
});
try {
  const page = browser.pages()[0] ?? (await browser.newPage());
  mkdirSync(join(web, 'public/assets'), { recursive: true });
  mkdirSync(icons, { recursive: true });
  await render(page, join(here, 'src/logo.svg'), 2957, 1164, join(web, 'public/assets/logo.png'));
  // The logo is shown 32 to 40 px high: renditions for that at 1x and 2x, so the page does not
  // decode (and scale down) the full-size image.
  await render(page, join(here, 'src/logo.svg'), 102, 40, join(web, 'public/assets/logo-40.png'));
  await render(page, join(here, 'src/logo.svg'), 204, 80, join(web, 'public/assets/logo-80.png'));
  await render(page, join(here, 'src/hipaa-badge.svg'), 938, 938, join(web, 'public/assets/hipaa-badge.png'));
  // The badge is shown 48 px high.
  await render(page, join(here, 'src/hipaa-badge.svg'), 48, 48, join(web, 'public/assets/hipaa-badge-48.png'));
  await render(page, join(here, 'src/hipaa-badge.svg'), 96, 96, join(web, 'public/assets/hipaa-badge-96.png'));

  await renderPanelShadow(page, 1, join(web, 'public/assets/panel-shadow.png'));
  await renderPanelShadow(page, 2, join(web, 'public/assets/panel-shadow-2x.png'));

  const mark = join(web, 'public/quorel.svg');
  const sizes = [16, 24, 32, 48, 64, 128, 256, 512];
  const png = {};
  const scratch = mkdtempSync(join(tmpdir(), 'quorel-icons-'));
  for (const size of sizes) png[size] = await render(page, mark, size, size, join(scratch, `${size}.png`));
  writeFileSync(join(icons, '32x32.png'), png[32]);
  writeFileSync(join(icons, '128x128.png'), png[128]);
  writeFileSync(join(icons, '128x128@2x.png'), png[256]);
  writeFileSync(join(icons, 'icon.ico'), ico([32, 16, 24, 48, 64, 256].map((size) => ({ size, png: png[size] }))));
  writeFileSync(
    join(icons, 'icon.icns'),
    icns([
      { type: 'icp4', png: png[16] },
      { type: 'icp5', png: png[32] },
      { type: 'icp6', png: png[64] },
      { type: 'ic07', png: png[128] },
      { type: 'ic08', png: png[256] },
      { type: 'ic09', png: png[512] },
    ]),
  );
  rmSync(scratch, { recursive: true, force: true });
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
