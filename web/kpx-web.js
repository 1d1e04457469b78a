// The page of kpx in the browser, and its Web Worker: the same file runs in
// both. The page decodes the picture (the browser's own decoders, without
// colour-space conversion or premultiplied alpha), hands its RGBA pixels to
// the worker, and shows and offers what comes back. The worker runs the
// library (kpx.js, kpx.wasm) on the argument list the controls make, exactly
// as the command line would run on the same pixels.
'use strict';

if (typeof document === 'undefined') {
  runWorker();
} else {
  document.addEventListener('DOMContentLoaded', runPage);
}

// ---- The worker -----------------------------------------------------------

function runWorker() {
  importScripts('kpx.js');
  const loading = createKpx();
  let kpx = null;
  let session = 0;
  let written = []; // the names of the files the last conversion wrote

  // Calls that hand back values through pointers get them from here.
  let scratch = 0;
  const word = (i) => new Uint32Array(kpx.HEAPU8.buffer, scratch + 4 * i, 1)[0];

  function withStrings(list, body) {
    const pointers = list.map((text) => {
      const size = kpx.lengthBytesUTF8(text) + 1;
      const at = kpx._malloc(size);
      kpx.stringToUTF8(text, at, size);
      return at;
    });
    const array = kpx._malloc(4 * Math.max(1, pointers.length));
    new Uint32Array(kpx.HEAPU8.buffer, array, pointers.length).set(pointers);
    try {
      return body(array, pointers);
    } finally {
      pointers.forEach((at) => kpx._free(at));
      kpx._free(array);
    }
  }

  function check(status, what) {
    if (status !== 0) throw new Error(what + ': ' + kpx.UTF8ToString(kpx._kpx_status_text(status)));
  }

  function text(get) {
    check(get(session, scratch, scratch + 4), 'reading the messages');
    return kpx.UTF8ToString(word(0), word(1));
  }

  function newSession() {
    if (session) kpx._kpx_session_free(session);
    check(kpx._kpx_session_new(scratch), 'starting a session');
    session = word(0);
  }

  function convert(job) {
    newSession();
    const pixels = new Uint8Array(job.rgba);
    const at = kpx._malloc(pixels.length);
    kpx.HEAPU8.set(pixels, at);
    const status = withStrings([job.name], (array, [name]) =>
      kpx._kpx_set_pixels(session, name, at, job.width, job.height));
    kpx._free(at);
    check(status, 'handing over the picture');

    const start = performance.now();
    withStrings(job.args, (argv) =>
      check(kpx._kpx_run(session, job.args.length, argv, scratch), 'running kpx'));
    const exitStatus = word(0) | 0;
    const runMs = performance.now() - start;
    const stdout = text(kpx._kpx_stdout);
    const stderr = text(kpx._kpx_stderr);

    check(kpx._kpx_written_count(session, scratch), 'listing the files');
    const count = word(0);
    const files = [];
    for (let i = 0; i < count; ++i) {
      check(kpx._kpx_written_name(session, i, scratch), 'listing the files');
      const name = kpx.UTF8ToString(word(0));
      withStrings([name], (array, [pointer]) =>
        check(kpx._kpx_get_file(session, pointer, scratch, scratch + 4), 'reading ' + name));
      files.push({ name, bytes: kpx.HEAPU8.slice(word(0), word(0) + word(1)) });
    }
    written = files.map((f) => f.name);
    const view = render(written, job.monitor);
    return { exitStatus, stdout, stderr, files, view, runMs };
  }

  // The picture of the first file that is a screen file, as kpx --view
  // shows it; null for a sprite.
  function render(names, monitor) {
    const start = performance.now();
    for (const name of names) {
      const args = ['kpx', '--view', name, '--monitor=' + monitor];
      const status = withStrings(args, (argv) =>
        kpx._kpx_view(session, args.length, argv, scratch, scratch + 4, scratch + 8));
      if (status === 0) {
        const [at, width, height] = [word(0), word(1), word(2)];
        const rgba = kpx.HEAPU8.slice(at, at + width * height * 4);
        return { name, width, height, rgba, ms: performance.now() - start };
      }
    }
    return null;
  }

  self.onmessage = async (event) => {
    const job = event.data;
    try {
      if (!kpx) {
        kpx = await loading;
        scratch = kpx._malloc(16);
      }
      let answer;
      if (job.type === 'convert') {
        answer = convert(job);
      } else {
        answer = { view: render(written, job.monitor) };
      }
      const transfer = [];
      if (answer.view) transfer.push(answer.view.rgba.buffer);
      self.postMessage({ id: job.id, type: job.type, ...answer }, transfer);
    } catch (error) {
      self.postMessage({ id: job.id, type: job.type, error: String(error.message || error) });
    }
  };
}

// ---- The page -------------------------------------------------------------

function runPage() {
  const $ = (id) => document.getElementById(id);
  const controls = ['kind', 'dither', 'palette', 'fit', 'quality', 'monitor', 'disk'].map($);
  const status = $('status');
  const worker = new Worker('kpx-web.js');
  let picture = null; // { name, width, height, rgba }
  let last = null; // the last conversion's answer
  let nextId = 1;
  let running = null; // the job in the worker
  let waiting = null; // the job to send when it is done
  let ticker = 0;
  let urls = [];

  // The name the run reads the picture under: the file's own when kpx
  // reads its kind by name, else with ".bmp", as kpx would look for it.
  function inputName(fileName) {
    const name = fileName.replace(/[\\/]/g, '_').replace(/^-+/, '') || 'picture.png';
    if (/\.(png|jpe?g|gif)$/i.test(name)) return name;
    return name.replace(/\.[^.]*$/, '') + '.bmp';
  }

  function options() {
    const [kind, dither, palette, fit, quality, , disk] = controls.map((c) => c.value);
    const list = [kind, dither, palette, fit];
    if (quality === 'best') list.push('--quality=best');
    else if (quality) list.push('--quality');
    if (quality === 'rgb') list.push('--monitor=rgb');
    // The image is named after the picture, as the screen files are.
    if (disk) list.push('--disk=' + (picture ? picture.name.replace(/\.[^.]*$/, '') : 'PICTURE') + disk);
    return list.filter(Boolean);
  }

  function commandLine() {
    const name = picture ? picture.name : 'PICTURE';
    $('command').textContent = ['kpx', name, ...options()].join(' ');
  }

  function setStatus(text, state) {
    status.textContent = text;
    status.dataset.state = state;
  }

  function send(job) {
    if (running) {
      // A conversion still to come shows the newest monitor itself.
      if (job.type === 'view' && waiting && waiting.type === 'convert') waiting.monitor = job.monitor;
      else waiting = job;
      return;
    }
    running = job;
    const transfer = job.rgba ? [job.rgba] : [];
    worker.postMessage(job, transfer);
    if (job.type === 'convert') {
      const start = performance.now();
      clearInterval(ticker);
      setStatus('Converting\u2026', 'working');
      ticker = setInterval(() => {
        const seconds = Math.round((performance.now() - start) / 1000);
        setStatus('Converting\u2026 ' + seconds + ' s', 'working');
      }, 1000);
    }
  }

  function convert() {
    commandLine();
    if (!picture) return;
    send({
      type: 'convert',
      id: nextId++,
      name: picture.name,
      width: picture.width,
      height: picture.height,
      rgba: picture.rgba.slice().buffer,
      args: ['kpx', picture.name, ...options()],
      monitor: $('monitor').value,
    });
  }

  function view() {
    if (!last && !running) return;
    send({ type: 'view', id: nextId++, monitor: $('monitor').value });
  }

  function showScreen(picture) {
    const canvas = $('screen');
    const context = canvas.getContext('2d');
    if (!picture) {
      context.clearRect(0, 0, canvas.width, canvas.height);
      return;
    }
    canvas.width = picture.width;
    canvas.height = picture.height;
    context.putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height), 0, 0);
    canvas.setAttribute('aria-label', picture.name + ' on the ' + $('monitor').value + ' monitor');
  }

  function link(name, blob, label) {
    const url = URL.createObjectURL(blob);
    urls.push(url);
    const item = document.createElement('li');
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.textContent = name;
    item.append(a, ' (' + label + ')');
    $('downloads').append(item);
  }

  function showDownloads(answer) {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    $('downloads').replaceChildren();
    for (const file of answer.files) {
      link(file.name, new Blob([file.bytes], { type: 'application/octet-stream' }), file.bytes.length + ' bytes');
    }
    if (!answer.view) return Promise.resolve();
    const base = answer.view.name.replace(/\.[^.]*$/, '');
    return new Promise((resolve) =>
      $('screen').toBlob((blob) => {
        link(base + '.png', blob, 'the screen as PNG');
        resolve();
      }, 'image/png'));
  }

  // The status says "done" only once every download is offered.
  worker.onmessage = async (event) => {
    const answer = event.data;
    if (answer.type === 'convert') clearInterval(ticker);
    if (answer.error) {
      setStatus('Failed: ' + answer.error, 'error');
    } else if (answer.type === 'convert') {
      last = answer;
      $('messages').textContent = answer.stdout + answer.stderr;
      showScreen(answer.view);
      await showDownloads(answer);
      const viewMs = answer.view ? answer.view.ms : 0;
      status.dataset.runMs = answer.runMs.toFixed(1);
      status.dataset.viewMs = viewMs.toFixed(1);
      if (answer.exitStatus === 0) {
        setStatus('Converted in ' + Math.round(answer.runMs) + ' ms, shown in ' + Math.round(viewMs) + ' ms.', 'done');
      } else {
        setStatus('kpx refused the picture: ' + (answer.stderr || answer.stdout).trim(), 'refused');
      }
    } else {
      showScreen(answer.view);
      if (last) await showDownloads({ files: last.files, view: answer.view });
      setStatus('Shown on the ' + $('monitor').value + ' monitor.', 'done');
    }
    status.dataset.done = String(Number(status.dataset.done || 0) + 1);
    running = null;
    if (waiting) {
      const job = waiting;
      waiting = null;
      send(job);
    }
  };

  async function choose(file) {
    if (!file) return;
    setStatus('Reading ' + file.name + '\u2026', 'working');
    try {
      const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = $('original');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.clearRect(0, 0, bitmap.width, bitmap.height);
      context.drawImage(bitmap, 0, 0);
      const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      picture = { name: inputName(file.name), width: bitmap.width, height: bitmap.height, rgba: new Uint8Array(rgba.buffer) };
      canvas.setAttribute('aria-label', 'The picture ' + file.name + ', ' + bitmap.width + ' by ' + bitmap.height);
      bitmap.close();
      convert();
    } catch (error) {
      setStatus('This browser cannot read ' + file.name + ' as a picture.', 'error');
    }
  }

  $('picture').addEventListener('change', (event) => choose(event.target.files[0]));
  for (const control of controls) {
    control.addEventListener('change', () => (control.id === 'monitor' ? view() : convert()));
  }
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    choose(event.dataTransfer.files[0]);
  });
  commandLine();
}
