// The Machine view: CPU, memory and network charts fed every second, and the slower facts
// (temperature, battery, today's traffic, addresses).
//
// The samples are gathered from the moment the page opens, whichever view is shown, so the
// charts hold the last five minutes when the user comes to them. A call that fails shows its
// message in place of the value; nothing goes to the console.

import {get, describe} from './api.js';
import {bytes, bytesPerSecond, count, el, fill, num, percent, plural} from './format.js';

const WINDOW_SECONDS = 300;

// One time series: parallel arrays of seconds and values, trimmed to the window.
class Series {
  constructor() {
    this.t = [];
    this.v = [];
  }

  push(seconds, value) {
    this.t.push(seconds);
    this.v.push(value);
    const oldest = seconds - WINDOW_SECONDS;
    let drop = 0;
    while (drop < this.t.length && this.t[drop] < oldest) drop++;
    if (drop) {
      this.t.splice(0, drop);
      this.v.splice(0, drop);
    }
  }
}

// "14:05" on the time axis; seconds only when a tick falls between minutes.
function clock(seconds) {
  const d = new Date(seconds * 1000);
  const pad = (n) => String(n).padStart(2, '0');
  const hm = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return d.getSeconds() ? `${hm}:${pad(d.getSeconds())}` : hm;
}

// Axis labels of a speed: whole numbers where that is enough ("512 KiB/s", "1.5 MiB/s").
function axisBytes(v) {
  const text = bytes(v);
  const [n, unit] = text.split(' ');
  return `${Number(n) >= 10 ? Math.round(Number(n)) : Number(n)} ${unit}/s`;
}

function cssVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// A uPlot chart of one series in `box`, made when the box is first visible and rebuilt when
// the colour scheme changes.
class Chart {
  constructor(box, series, {label, color, format, max}) {
    this.box = box;
    this.series = series;
    this.label = label;
    this.color = color;
    this.format = format;
    this.max = max;
    this.plot = null;
  }

  options(width) {
    const axis = cssVar('--muted');
    const grid = cssVar('--grid');
    const stroke = cssVar(this.color);
    const yRange = this.max !== undefined
      ? () => [0, this.max]
      : (u, min, max) => [0, Math.max(max * 1.15, 1024)];
    return {
      width,
      height: 150,
      legend: {show: false},
      cursor: {drag: {x: false, y: false}, points: {size: 6}},
      scales: {
        x: {
          time: true,
          range: () => {
            const last = this.series.t.length ? this.series.t[this.series.t.length - 1] : Date.now() / 1000;
            return [last - WINDOW_SECONDS, last];
          },
        },
        y: {range: yRange},
      },
      axes: [
        {
          stroke: axis,
          grid: {stroke: grid, width: 1},
          ticks: {stroke: grid, width: 1},
          space: 60,
          values: (u, ticks) => ticks.map(clock),
        },
        {
          stroke: axis,
          grid: {stroke: grid, width: 1},
          ticks: {stroke: grid, width: 1},
          size: 84,
          values: (u, ticks) => ticks.map((v) => this.format(v)),
        },
      ],
      series: [
        {},
        {
          label: this.label,
          stroke,
          width: 1.5,
          fill: cssVar(`${this.color}-fill`),
          points: {show: false},
          value: (u, v) => (v === null || v === undefined ? '–' : this.format(v)),
        },
      ],
    };
  }

  // Draws the current samples; makes the chart if the box has a width now.
  draw() {
    const data = [this.series.t, this.series.v];
    this.box.dataset.points = String(this.series.t.length);
    if (!window.uPlot) return;
    const width = this.box.clientWidth;
    if (width === 0) return;  // hidden: drawn when shown
    if (!this.plot) {
      this.plot = new window.uPlot(this.options(width), data, this.box);
      return;
    }
    if (Math.abs(this.plot.width - width) > 1) this.plot.setSize({width, height: 150});
    this.plot.setData(data);
  }

  rebuild() {
    if (this.plot) {
      this.plot.destroy();
      this.plot = null;
    }
    this.draw();
  }
}

// Runs `fn` now and every `ms`, never twice at once: a slow answer delays the next call
// rather than piling calls up.
function every(ms, fn) {
  let busy = false;
  const tick = async () => {
    if (busy) return;
    busy = true;
    try {
      await fn();
    } catch (e) {
      // fn shows its own failures
    } finally {
      busy = false;
    }
  };
  tick();
  return setInterval(tick, ms);
}

function unavailable(node, error) {
  node.classList.add('unavailable');
  node.textContent = `not available: ${describe(error)}`;
  node.title = describe(error);
}

function available(node, ...content) {
  node.classList.remove('unavailable');
  node.removeAttribute('title');
  fill(node, ...content);
}

export class MachineView {
  constructor() {
    const $ = (id) => document.getElementById(id);
    this.nodes = {
      cpu: $('cpu-value'),
      memory: $('memory-value'),
      memoryFree: $('memory-free'),
      download: $('download-value'),
      upload: $('upload-value'),
      error: $('machine-error'),
      temperature: $('temperature'),
      batteryLevel: $('battery-level'),
      batteryHealth: $('battery-health'),
      trafficDown: $('traffic-download'),
      trafficUp: $('traffic-upload'),
      trafficError: $('traffic-error'),
      publicIp: $('public-ip'),
      localIps: $('local-ips'),
    };
    this.series = {cpu: new Series(), memory: new Series(), download: new Series(), upload: new Series()};
    const pct = (v) => `${Math.round(v)} %`;
    const rate = (v) => axisBytes(v);
    this.charts = [
      new Chart($('cpu-chart'), this.series.cpu, {label: 'CPU', color: '--chart-cpu', format: pct, max: 100}),
      new Chart($('memory-chart'), this.series.memory, {label: 'Memory', color: '--chart-memory', format: pct, max: 100}),
      new Chart($('download-chart'), this.series.download, {label: 'Download', color: '--chart-download', format: rate}),
      new Chart($('upload-chart'), this.series.upload, {label: 'Upload', color: '--chart-upload', format: rate}),
    ];
    this.failures = new Map();  // what the per-second calls last failed with, by name
    this.shown = false;
  }

  start() {
    every(1000, () => this.sample());
    every(10000, () => Promise.all([this.temperature(), this.battery(), this.traffic()]));
    every(30000, () => this.localIps());
    every(60000, () => this.publicIp());
    new ResizeObserver(() => this.shown && this.redraw()).observe(document.getElementById('view-machine'));
    window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
      for (const c of this.charts) c.rebuild();
    });
  }

  show() {
    this.shown = true;
    this.redraw();
  }

  hide() {
    this.shown = false;
  }

  redraw() {
    for (const c of this.charts) c.draw();
  }

  // The three per-second calls; every answer is one point at the time it was asked.
  async sample() {
    const now = Date.now() / 1000;
    const [cpu, memory, speed] = await Promise.allSettled([
      get('/v1/monitor/cpu-usage'),
      get('/v1/monitor/memory-usage'),
      get('/v1/monitor/network-speed'),
    ]);
    const n = this.nodes;
    if (this.note('CPU', cpu)) {
      this.series.cpu.push(now, num(cpu.value.usage));
      n.cpu.textContent = percent(cpu.value.usage);
    }
    if (this.note('Memory', memory)) {
      this.series.memory.push(now, num(memory.value.usage));
      n.memory.textContent = percent(memory.value.usage);
      n.memoryFree.textContent = `${bytes(memory.value.freeInBytes)} free`;
    }
    if (this.note('Network speed', speed)) {
      const down = num(speed.value.downloadSpeedInBytesPerSecond);
      const up = num(speed.value.uploadSpeedInBytesPerSecond);
      this.series.download.push(now, down);
      this.series.upload.push(now, up);
      n.download.textContent = bytesPerSecond(down);
      n.upload.textContent = bytesPerSecond(up);
    }
    const messages = [...this.failures].map(([what, message]) => `${what}: ${message}`);
    n.error.hidden = messages.length === 0;
    n.error.textContent = messages.join(' · ');
    if (this.shown) this.redraw();
  }

  // Records a settled call's failure (or its recovery); true when it succeeded.
  note(what, settled) {
    if (settled.status === 'fulfilled') {
      this.failures.delete(what);
      return true;
    }
    this.failures.set(what, describe(settled.reason));
    return false;
  }

  async temperature() {
    const node = this.nodes.temperature;
    try {
      const t = await get('/v1/monitor/cpu-temperature');
      const sensors = Array.isArray(t.sensors) ? t.sensors : [];
      available(node, `${num(t.temperatureInCelsius).toFixed(1)} °C`,
                sensors.length ? el('span', {className: 'sub'}, ` mean of ${sensors.join(', ')}`) : null);
    } catch (e) {
      unavailable(node, e);
    }
  }

  async battery() {
    const {batteryLevel, batteryHealth} = this.nodes;
    const [level, health] = await Promise.allSettled([
      get('/v1/monitor/battery-level'),
      get('/v1/monitor/battery-health'),
    ]);
    if (level.status === 'rejected') {
      unavailable(batteryLevel, level.reason);
    } else if (!level.value.batteryDetected) {
      available(batteryLevel, 'no battery');
    } else {
      available(batteryLevel, percent(level.value.levelInPercent, 0));
    }
    if (health.status === 'rejected') {
      unavailable(batteryHealth, health.reason);
    } else if (!health.value.batteryDetected) {
      available(batteryHealth, 'no battery');
    } else {
      const h = health.value;
      available(batteryHealth, `${count(h.healthInPercent)} %`,
                el('span', {className: 'sub'},
                   ` ${count(h.currentCapacityInMah)} of ${count(h.initialCapacityInMah)} mAh, ` +
                   plural(h.cycleCount, 'cycle', 'cycles')));
    }
  }

  async traffic() {
    const {trafficDown, trafficUp, trafficError} = this.nodes;
    try {
      const t = await get('/v1/monitor/daily-network-traffic');
      trafficDown.textContent = bytes(t.downloadInBytes);
      trafficUp.textContent = bytes(t.uploadInBytes);
      trafficError.hidden = true;
    } catch (e) {
      // One call answers both: one message says why neither is known.
      trafficDown.textContent = '–';
      trafficUp.textContent = '–';
      unavailable(trafficError, e);
      trafficError.hidden = false;
    }
  }

  async localIps() {
    const node = this.nodes.localIps;
    try {
      const r = await get('/v1/monitor/local-ip');
      // Interfaces without an address (down, or tunnels) say nothing here.
      const ips = (Array.isArray(r.ips) ? r.ips : [])
        .filter((nic) => (nic.ipv4 || []).length + (nic.ipv6 || []).length > 0);
      if (!ips.length) {
        available(node, 'none');
        return;
      }
      const list = el('dl', {className: 'pairs addresses'});
      for (const nic of ips) {
        const addrs = [...(nic.ipv4 || []), ...(nic.ipv6 || [])];
        list.append(el('dt', {}, nic.nic || '?'),
                    el('dd', {className: 'mono'}, addrs.length ? addrs.join('  ') : '–'));
      }
      available(node, list);
    } catch (e) {
      unavailable(node, e);
    }
  }

  async publicIp() {
    const node = this.nodes.publicIp;
    try {
      const r = await get('/v1/monitor/public-ip');
      // The location comes as "country,region,city".
      const place = (r.location || '').split(',').map((x) => x.trim()).filter(Boolean).join(', ');
      const where = [place, r.countryCode ? `(${r.countryCode})` : ''].filter(Boolean).join(' ');
      available(node,
                el('span', {className: 'mono'}, [r.ipv4, r.ipv6].filter(Boolean).join('  ') || '–'),
                where ? el('span', {className: 'sub'}, ` ${where}`) : null);
    } catch (e) {
      unavailable(node, e);
    }
  }
}
