// Turning the daemon's values into text. Sizes are 1024-based (KiB, MiB, GiB), as orvalctl
// writes them, so that both show the same number for the same folder.

const UNITS = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB'];

// The daemon sends 64-bit integers as strings: a number, or 0 for anything unreadable.
export function num(v) {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

// "512 B", "1.5 KiB", "12.3 GiB".
export function bytes(v) {
  let n = num(v);
  if (n < 1024) return `${Math.round(n)} B`;
  let unit = -1;
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit++;
  }
  // A value that rounds to 1024.0 reads better in the next unit.
  if (Number(n.toFixed(1)) >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit++;
  }
  return `${n.toFixed(1)} ${UNITS[unit]}`;
}

export function bytesPerSecond(v) {
  return `${bytes(v)}/s`;
}

const COUNT = new Intl.NumberFormat('en-US');

// "1,234".
export function count(v) {
  return COUNT.format(num(v));
}

export function percent(v, digits = 1) {
  return `${num(v).toFixed(digits)} %`;
}

// An RFC 3339 time as a Date, or null for an empty or unreadable text.
export function parseTime(text) {
  if (!text) return null;
  const t = new Date(text);
  return Number.isNaN(t.getTime()) ? null : t;
}

// "just now", "5 minutes ago", "3 days ago", "4 months ago", "2 years ago"; "–" for no time.
export function ago(date, now = new Date()) {
  if (!date) return '–';
  const s = Math.max(0, (now.getTime() - date.getTime()) / 1000);
  const steps = [
    [60, 'second', 1],
    [3600, 'minute', 60],
    [86400, 'hour', 3600],
    [86400 * 30, 'day', 86400],
    [86400 * 365, 'month', 86400 * 30],
    [Infinity, 'year', 86400 * 365],
  ];
  if (s < 10) return 'just now';
  for (const [limit, name, unit] of steps) {
    if (s < limit) {
      const n = Math.floor(s / unit);
      return `${n} ${name}${n === 1 ? '' : 's'} ago`;
    }
  }
  return '–';
}

// "2026-12-18 14:03" in the browser's zone.
export function dateTime(date) {
  if (!date) return '';
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
         `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// "2026-12-18".
export function day(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function plural(n, one, many) {
  return `${count(n)} ${num(n) === 1 ? one : many}`;
}

// The last element of a path: "/a/b/node_modules" -> "node_modules".
export function baseName(path) {
  const parts = String(path).split('/').filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path);
}

// Replaces the children of `parent` with `children` (nodes or texts).
export function fill(parent, ...children) {
  parent.replaceChildren(...children);
  return parent;
}

// A new element: el('td', {className: 'num', dataset: {testid: 'x'}}, 'text', child).
export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null) continue;
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k === 'attrs') for (const [a, av] of Object.entries(v)) e.setAttribute(a, av);
    else e[k] = v;
  }
  for (const c of children) {
    if (c === undefined || c === null || c === false) continue;
    e.append(c);
  }
  return e;
}
