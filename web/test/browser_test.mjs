// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The page is served from 127.0.0.1; each case chooses its
// options through the controls and its picture through the file input,
// downloads every file the page offers, and compares them with what the
// command line writes for the same picture and options: screen files byte
// for byte (a JPEG's screen in at least 99 % of its bytes, as browsers'
// JPEG decoders differ), the page's PNG of the screen and a screenshot of
// its screen canvas pixel for pixel with kpx --view's picture. Prints the
// load size and the time of the default conversion in the page against the
// command line.
//
//   node browser_test.mjs --kpx KPX --fixtures MAKE_WEB_FIXTURES --site SITE --sample SCENE.bmp
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const argv = process.argv.slice(2);
const option = (name) => {
  const at = argv.indexOf('--' + name);
  if (at < 0 || at + 1 >= argv.length) throw new Error('browser_test: --' + name + ' is needed');
  return path.resolve(argv[at + 1]);
};
const kpx = option('kpx');
// --screenshot PICTURE.png: also keeps a picture of the whole page, after
// the first case with a dither (the README shows it).
const screenshotAt = argv.indexOf('--screenshot');
let screenshot = screenshotAt >= 0 ? path.resolve(argv[screenshotAt + 1]) : null;
const site = option('site');
const sample = option('sample');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kpx-web-'));
const fixtures = path.join(work, 'fixtures');
fs.mkdirSync(fixtures);
execFileSync(option('fixtures'), [sample, fixtures]);
fs.copyFileSync(sample, path.join(fixtures, 'scene.bmp'));

// What a person chooses, and the arguments the command line takes for it
// (thenMonitor: a monitor chosen after the conversion; refused: kpx refuses
// the picture, and the page says why as the command line does).
// Each control's value is the option it stands for; the order of the
// arguments is the page's: output, dither, palette, fit, quality.
const cases = [
  { picture: 'scene.bmp', fit: '' },
  { picture: 'scene.png', fit: '', dither: 'D1' },
  { picture: 'scene.png', fit: '', kind: 'H', dither: 'D2', monitor: 'rgb' },
  { picture: 'scene.bmp', fit: '--fit', kind: 'mono', monitor: 'mono=green' },
  { picture: 'photo.png', fit: '--fit', dither: 'D1', palette: 'P12' },
  { picture: 'photo.png', fit: '--fit=crop', kind: 'L' },
  { picture: 'photo.png', fit: '--fit=stretch', kind: 'DL', dither: 'D4', monitor: 'rgb' },
  { picture: 'logo.gif', fit: '--fit', kind: 'A' },
  { picture: 'logo.gif', fit: '--fit=crop', kind: 'H', dither: 'D9', palette: 'P16' },
  { picture: 'indexed.bmp', fit: '', dither: 'D3', palette: 'P3', thenMonitor: 'rgb' },
  { picture: 'indexed.bmp', fit: '--fit', quality: 'ntsc' },
  { picture: 'scene.bmp', fit: '', quality: 'rgb', monitor: 'rgb' },
  { picture: 'photo.png', fit: '--fit', kind: 'H', quality: 'ntsc' },
  { picture: 'photo.jpg', fit: '--fit', dither: 'D1', jpeg: true },
  { picture: 'photo.png', fit: '', refused: true },
  { picture: 'scene.bmp', fit: '', quality: 'best' },
  { picture: 'scene.bmp', fit: '', disk: '.dsk' },
  { picture: 'logo.gif', fit: '--fit', kind: 'H', disk: '.po' },
];
const argumentsOf = (c) => {
  const list = [c.kind, c.dither, c.palette, c.fit].filter(Boolean);
  if (c.quality === 'best') list.push('--quality=best');
  else if (c.quality) list.push('--quality');
  if (c.quality === 'rgb') list.push('--monitor=rgb');
  if (c.disk) list.push('--disk=' + c.picture.replace(/\.[^.]*$/, '') + c.disk);
  return list;
};
// A ProDOS image's files and volume carry the minute they were made: the
// page's and the command line's may differ there and nowhere else.
const kDatedBytes = 16;

// ---- the server and the browser ----

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = path.join(site, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
  const file = name.endsWith(path.sep) ? path.join(name, 'index.html') : name;
  if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const which = (name) =>
  process.env.PATH.split(':').map((dir) => path.join(dir, name)).find((file) => fs.existsSync(file));
const executablePath = which('chromium');
if (!executablePath) throw new Error('browser_test: chromium is not on the PATH');
const args = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--force-color-profile=srgb',
  `--user-data-dir=${path.join(work, 'profile')}`,
];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath, headless: true, args, defaultViewport: { width: 1400, height: 1100 } });

// Whether the page has answered `count` times and works no more.
async function finished(page, count) {
  try {
    await page.waitForFunction((n) => {
      const s = document.getElementById('status');
      return Number(s.dataset.done || 0) >= n && s.dataset.state !== 'working';
    }, { timeout: 60000 }, count);
    return true;
  } catch {
    return false;
  }
}

let failures = 0;
let passes = 0;
const fail = (what) => {
  failures += 1;
  console.log('FAIL ' + what);
};

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  // Nothing the page asks for may come from anywhere but its own server.
  // (The requests are watched, not intercepted: the worker's would stall.)
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(address) && !url.startsWith('blob:') && !url.startsWith('data:')) {
      problems.push('asked for ' + url);
    }
  });
  const cdp = await page.createCDPSession();

  // The load: what the browser fetches for the library.
  const load = ['kpx.js', 'kpx.wasm'].reduce((sum, name) => sum + fs.statSync(path.join(site, name)).size, 0);
  console.log(`load size: kpx.js + kpx.wasm = ${load} bytes (${(load / 1024).toFixed(0)} KiB)`);
  if (load > 1 << 20) fail('the library is larger than 1 MB');

  let timing = null;
  for (const [index, c] of cases.entries()) {
    const label = `case ${index + 1}: ${c.picture} ${argumentsOf(c).join(' ') || '(defaults)'}`;
    const downloads = path.join(work, `downloads-${index}`);
    fs.mkdirSync(downloads);
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(address, { waitUntil: 'load' });
    let monitor = c.monitor || 'ntsc';
    for (const [id, value] of Object.entries({ kind: c.kind, dither: c.dither, palette: c.palette, fit: c.fit, quality: c.quality, monitor, disk: c.disk })) {
      await page.select('#' + id, value || '');
    }
    const input = await page.$('#picture');
    await input.uploadFile(path.join(fixtures, c.picture));
    if (!(await finished(page, 1))) {
      fail(`${label}: no answer: ${await page.$eval('#status', (s) => s.textContent)} ${problems.join('; ')}`);
      continue;
    }
    // Another monitor, chosen once the screen is shown, shows it again.
    if (c.thenMonitor) {
      await page.select('#monitor', c.thenMonitor);
      monitor = c.thenMonitor;
      if (!(await finished(page, 2))) {
        fail(`${label}: no answer to the monitor ${monitor}`);
        continue;
      }
    }
    const state = await page.$eval('#status', (s) => ({ state: s.dataset.state, text: s.textContent, runMs: Number(s.dataset.runMs), viewMs: Number(s.dataset.viewMs) }));
    const command = await page.$eval('#command', (e) => e.textContent);
    const expectedCommand = ['kpx', c.picture, ...argumentsOf(c)].join(' ');
    if (command !== expectedCommand) fail(`${label}: the page shows "${command}"`);
    if (c.refused) {
      const native = path.join(work, `native-${index}`);
      fs.mkdirSync(native);
      fs.copyFileSync(path.join(fixtures, c.picture), path.join(native, c.picture));
      const run = spawnSync(kpx, [c.picture, ...argumentsOf(c)], { cwd: native, encoding: 'utf8' });
      const offered = await page.$$eval('#downloads a', (links) => links.length);
      const reason = run.stderr.trim();
      if (run.status !== 1 || state.state !== 'refused' || !reason || !state.text.includes(reason) || offered) {
        fail(`${label}: the page says "${state.text}" and offers ${offered} files; the command line said "${reason}"`);
      } else {
        passes += 1;
        console.log(`ok   ${label}: refused as the command line does: ${reason}`);
      }
      continue;
    }
    if (state.state !== 'done') {
      fail(`${label}: ${state.text}`);
      continue;
    }
    if (index === 0) timing = state;
    if (screenshot && c.picture === 'photo.png' && c.dither) {
      await page.$eval('details', (d) => (d.open = true));
      await page.screenshot({ path: screenshot, fullPage: true });
      screenshot = null;
    }

    // Every file offered, downloaded by keyboard as a person would.
    const offered = await page.$$eval('#downloads a', (links) => links.map((a) => a.download));
    for (const name of offered) {
      await page.focus(`#downloads a[download="${name}"]`);
      await page.keyboard.press('Enter');
    }
    const deadline = Date.now() + 20000;
    const done = () => offered.every((name) => fs.existsSync(path.join(downloads, name)));
    while (!done() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    if (!done()) {
      fail(`${label}: not downloaded: ${offered.filter((n) => !fs.existsSync(path.join(downloads, n))).join(' ')}`);
      continue;
    }

    // The command line, on the same picture in a folder of its own.
    const native = path.join(work, `native-${index}`);
    fs.mkdirSync(native);
    fs.copyFileSync(path.join(fixtures, c.picture), path.join(native, c.picture));
    const started = process.hrtime.bigint();
    const run = spawnSync(kpx, [c.picture, ...argumentsOf(c)], { cwd: native });
    const nativeMs = Number(process.hrtime.bigint() - started) / 1e6;
    if (run.status !== 0) fail(`${label}: the command line failed: ${run.stdout}${run.stderr}`);
    const written = fs.readdirSync(native).filter((name) => name !== c.picture).sort();
    const screens = offered.filter((name) => !name.endsWith('.png')).sort();
    if (written.join(' ') !== screens.join(' ')) {
      fail(`${label}: the page offers ${screens.join(' ')}, the command line wrote ${written.join(' ')}`);
      continue;
    }
    let same = true;
    for (const name of written) {
      const mine = fs.readFileSync(path.join(downloads, name));
      const theirs = fs.readFileSync(path.join(native, name));
      let agree = 0;
      for (let i = 0; i < Math.min(mine.length, theirs.length); ++i) agree += mine[i] === theirs[i] ? 1 : 0;
      const share = mine.length === theirs.length ? agree / theirs.length : 0;
      const dated = name.endsWith('.po') && mine.length === theirs.length && theirs.length - agree <= kDatedBytes;
      if (c.jpeg ? share < 0.99 : !mine.equals(theirs) && !dated) {
        fail(`${label}: ${name} differs (${(100 * share).toFixed(2)} % of the bytes agree)`);
        same = false;
      } else if (c.jpeg) {
        console.log(`  ${label}: ${name}: ${(100 * share).toFixed(2)} % of the bytes agree`);
      }
    }

    // The screen as kpx --view shows it, against the page's PNG and a
    // screenshot of its canvas.
    const pngs = offered.filter((name) => name.endsWith('.png'));
    if (pngs.length === 1) {
      const screenFile = written.find((name) => !/\.(pmp|vmp|po|dsk)$/i.test(name));
      const view = spawnSync(kpx, ['--view', screenFile, '--monitor=' + monitor, '--out', 'view.png'], { cwd: native });
      if (view.status !== 0) fail(`${label}: kpx --view failed: ${view.stderr}`);
      const shot = await (await page.$('#screen')).screenshot({ type: 'png' });
      const [viewPixels, pagePixels, shotPixels] = await page.evaluate(async (...files) => {
        const pixels = async (base64) => {
          const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          return { width: bitmap.width, height: bitmap.height, data: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
        };
        return Promise.all(files.map(pixels));
      }, fs.readFileSync(path.join(native, 'view.png')).toString('base64'),
      fs.readFileSync(path.join(downloads, pngs[0])).toString('base64'), Buffer.from(shot).toString('base64'));
      for (const [what, picture] of [['the PNG download', pagePixels], ['the screenshot', shotPixels]]) {
        if (picture.width !== viewPixels.width || picture.height !== viewPixels.height) {
          fail(`${label}: ${what} is ${picture.width} x ${picture.height}, kpx --view's ${viewPixels.width} x ${viewPixels.height}`);
          same = false;
          continue;
        }
        let differ = 0;
        for (let i = 0; i < picture.data.length; ++i) differ += picture.data[i] !== viewPixels.data[i] ? 1 : 0;
        if (differ > 0) {
          fail(`${label}: ${what} differs from kpx --view's picture in ${differ} channel values`);
          same = false;
        }
      }
    } else if (!c.kind || !['F'].includes(c.kind)) {
      fail(`${label}: the page offers no PNG of the screen`);
      same = false;
    }
    if (problems.length) {
      fail(`${label}: ${problems.splice(0).join('; ')}`);
      same = false;
    }
    if (same) {
      passes += 1;
      console.log(`ok   ${label}: ${written.join(' ')} and the screen agree; conversion ${state.runMs.toFixed(1)} ms in the page (its first), ${nativeMs.toFixed(1)} ms on the command line`);
    }
  }

  // Speed: the default conversion and its ntsc picture, in the page against
  // the command line (the middle of five runs each).
  if (timing) {
    const native = path.join(work, 'native-0');
    await page.goto(address, { waitUntil: 'load' });
    await page.select('#fit', '');
    await (await page.$('#picture')).uploadFile(path.join(fixtures, 'scene.bmp'));
    if (!(await finished(page, 1))) throw new Error('browser_test: the page did not convert scene.bmp');
    const middle = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const times = [];
    for (let i = 0; i < 5; ++i) {
      const start = process.hrtime.bigint();
      spawnSync(kpx, ['scene.bmp'], { cwd: native });
      spawnSync(kpx, ['--view', 'SCENE.2FC', '--out', 'view.png'], { cwd: native });
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    const pageTimes = [];
    for (let i = 0; i < 5; ++i) {
      await page.select('#dither', 'D1');
      await page.select('#dither', '');
      if (!(await finished(page, 3 + 2 * i))) throw new Error('browser_test: the page did not convert scene.bmp again');
      const s = await page.$eval('#status', (e) => Number(e.dataset.runMs) + Number(e.dataset.viewMs));
      pageTimes.push(s);
    }
    const inPage = middle(pageTimes);
    const natively = middle(times);
    console.log(`default conversion and its ntsc picture: ${inPage.toFixed(1)} ms in the page, ${natively.toFixed(1)} ms on the command line (two processes), ${(inPage / natively).toFixed(2)} x`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 && passes === cases.length ? 0 : 1);
