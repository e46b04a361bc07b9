// The Insights view (contributions, storage per language, the table of the user's projects)
// and the page of one project (its 180 days as a heat strip, its last week as bars).
//
// The daemon reads git histories for these, which can take seconds on a first call: each
// part says it is loading until its answer comes.

import {get, describe} from './api.js';
import {ago, bytes, count, dateTime, day, el, fill, num, parseTime, plural} from './format.js';
import {SortableTable} from './table.js';

const $ = (id) => document.getElementById(id);

function loading(node, text) {
  node.setAttribute('aria-busy', 'true');
  fill(node, el('p', {className: 'muted loading'}, text));
}

function done(node, ...content) {
  node.removeAttribute('aria-busy');
  fill(node, ...content);
}

function failed(node, error) {
  done(node, el('p', {className: 'unavailable'}, `not available: ${describe(error)}`));
}

// "3d" -> 3 (days), for sorting the time spent.
function days(spent) {
  const m = /^(\d+(?:\.\d+)?)\s*d/.exec(spent || '');
  return m ? Number(m[1]) : 0;
}

export function projectHash(path) {
  return `#project?${new URLSearchParams({path})}`;
}

export class InsightsView {
  constructor() {
    this.loadedAt = 0;
    this.table = new SortableTable($('project-status-table'), {
      keys: {
        name: (p) => p.name,
        language: (p) => p.majorLanguage || '',
        commits: (p) => num(p.commits),
        spent: (p) => days(p.spendTime),
        size: (p) => num(p.storageInBytes),
        updated: (p) => {
          const t = parseTime(p.lastUpdatedTimestamp);
          return t ? t.getTime() : 0;
        },
      },
      row: (p) => this.row(p),
      initial: null,  // the daemon's order: newest first
    });
    $('insights-refresh').addEventListener('click', () => this.load());
  }

  // Loads on the first visit, and again on a visit after a minute.
  show() {
    if (Date.now() - this.loadedAt > 60000) this.load();
  }

  hide() {}

  load() {
    this.loadedAt = Date.now();
    this.contributions();
    this.storage();
    this.status();
  }

  async contributions() {
    const node = $('contributions');
    loading(node, 'Counting your commits…');
    try {
      const c = await get('/v1/insights/contributions');
      const best = num(c.bestDayContributions)
        ? `${count(c.bestDayContributions)} on ${c.bestDayDate}`
        : '–';
      done(node, el('dl', {className: 'stats num'},
        el('div', {}, el('dt', {}, 'Last year'), el('dd', {dataset: {testid: 'contrib-total'}}, count(c.totalContributions))),
        el('div', {}, el('dt', {}, 'This week'), el('dd', {}, count(c.contributionsThisWeek))),
        el('div', {}, el('dt', {}, 'Best day'), el('dd', {}, best))));
    } catch (e) {
      failed(node, e);
    }
  }

  async storage() {
    const node = $('storage');
    loading(node, 'Measuring your projects…');
    try {
      const s = await get('/v1/insights/storage');
      const langs = (s.usedStorageAndLanguage || [])
        .map((u) => ({language: u.language || 'other', bytes: num(u.storageInBytes)}))
        .sort((a, b) => b.bytes - a.bytes);
      const top = Math.max(1, ...langs.map((l) => l.bytes));
      const bars = el('ul', {className: 'bars', dataset: {testid: 'storage-bars'}});
      for (const l of langs) {
        const bar = el('span', {className: 'bar'});
        bar.style.width = `${Math.max(0.5, (100 * l.bytes) / top)}%`;
        bars.append(el('li', {},
          el('span', {className: 'label'}, l.language),
          el('span', {className: 'track', attrs: {'aria-hidden': 'true'}}, bar),
          el('span', {className: 'num size'}, bytes(l.bytes))));
      }
      done(node,
           langs.length ? bars : el('p', {className: 'muted'}, 'No project of yours yet.'),
           el('p', {className: 'sub num'}, `Used on the home folder's disk: ${bytes(s.allStorageInBytesInHome)}`));
    } catch (e) {
      failed(node, e);
    }
  }

  async status() {
    const state = $('project-status-state');
    const table = $('project-status-table');
    loading(state, 'Reading your repositories…');
    try {
      const r = await get('/v1/insights/project-status');
      const projects = r.projects || [];
      done(state, projects.length ? '' : el('p', {className: 'muted'}, 'No git repository with your commits under your home folder.'));
      table.hidden = projects.length === 0;
      this.table.setItems(projects);
    } catch (e) {
      table.hidden = true;
      failed(state, e);
    }
  }

  row(p) {
    const t = parseTime(p.lastUpdatedTimestamp);
    return el('tr', {dataset: {testid: 'status-row', path: p.path}},
      el('td', {},
         el('a', {href: projectHash(p.path), className: 'project-link', dataset: {testid: 'project-link'}}, p.name),
         el('div', {className: 'sub mono path', title: p.path}, p.path)),
      el('td', {}, p.majorLanguage || '–'),
      el('td', {className: 'num right'}, count(p.commits)),
      el('td', {className: 'num right'}, p.spendTime || '–'),
      el('td', {className: 'num right'}, bytes(p.storageInBytes)),
      el('td', {className: 'num', title: dateTime(t)}, ago(t)));
  }
}

export class ProjectView {
  constructor() {
    this.path = null;
    this.request = null;
  }

  async show(path) {
    const state = $('project-state');
    const body = $('project-body');
    $('project-title').textContent = path ? path.split('/').filter(Boolean).pop() || path : 'Project';
    $('project-path').textContent = path || '';
    body.hidden = true;
    if (!path) {
      done(state, el('p', {className: 'error'}, 'No project path given.'));
      return;
    }
    if (this.request) this.request.abort();
    const request = new AbortController();
    this.request = request;
    this.path = path;
    loading(state, 'Reading the project\'s history…');
    let d;
    try {
      d = await get('/v1/insights/project-detail', {path}, {signal: request.signal});
    } catch (e) {
      if (e && e.name === 'AbortError') return;
      if (this.request === request) failed(state, e);
      return;
    }
    if (this.request !== request) return;
    this.request = null;
    done(state);
    this.render(d);
    body.hidden = false;
  }

  hide() {
    if (this.request) this.request.abort();
    this.request = null;
  }

  render(d) {
    if (d.projectName) $('project-title').textContent = d.projectName;
    const updated = parseTime(d.lastUpdated);
    const langs = d.proficientLanguages || [];
    const pairs = [
      ['Active', d.isActive ? 'yes, with commits in the last 30 days' : 'no'],
      ['Last update', updated ? `${ago(updated)} (${dateTime(updated)})` : '–'],
      ['Size', `${bytes(d.projectSizeInBytes)}, ${plural(d.trackedFilesCount, 'tracked file', 'tracked files')}`],
      ['Age', `${plural(d.projectCreatedDaysAgo, 'day', 'days')}, ${plural(d.projectActiveDays, 'active day', 'active days')} of yours`],
      ['Your commits', `${count(d.totalCommitsByAuthor)}, ${count(d.commitsByAuthorLastWeek)} in the last week`],
      ['Languages', langs.length ? langs.join(', ') : '–'],
    ];
    fill($('project-facts'), ...pairs.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)]));
    this.heat(d.projectActivityByDay || []);
    this.week(d.commitsByDayInLastWeek || [], d.fileChangedByDayInLastWeek || []);
  }

  // One cell per day, oldest first, the last one yesterday; four shades by quartile of the
  // busiest day.
  heat(values) {
    const strip = $('heat-strip');
    const counts = values.map(num);
    const top = Math.max(0, ...counts);
    const today = new Date();
    today.setHours(12, 0, 0, 0);
    const cells = counts.map((n, i) => {
      const date = new Date(today.getTime() - (counts.length - i) * 86400000);
      const level = n === 0 || top === 0 ? 0 : Math.min(4, Math.ceil((4 * n) / top));
      return el('span', {className: `cell l${level}`, title: `${day(date)}: ${plural(n, 'commit', 'commits')}`});
    });
    const total = counts.reduce((a, b) => a + b, 0);
    strip.setAttribute('aria-label',
      `${plural(total, 'commit', 'commits')} on ${plural(counts.filter((n) => n > 0).length, 'day', 'days')} of the last ${counts.length}`);
    strip.dataset.days = String(counts.length);
    fill(strip, ...cells);
  }

  week(commits, files) {
    const node = $('week-bars');
    const n = Math.max(commits.length, files.length);
    const topC = Math.max(1, ...commits.map(num));
    const topF = Math.max(1, ...files.map(num));
    const today = new Date();
    today.setHours(12, 0, 0, 0);
    const rows = [];
    for (let i = 0; i < n; i++) {
      const date = new Date(today.getTime() - (n - i) * 86400000);
      const c = num(commits[i]);
      const f = num(files[i]);
      const cBar = el('span', {className: 'bar commits'});
      cBar.style.width = `${(100 * c) / topC}%`;
      const fBar = el('span', {className: 'bar files'});
      fBar.style.width = `${(100 * f) / topF}%`;
      rows.push(el('li', {dataset: {testid: 'week-day'}},
        el('span', {className: 'label num'}, date.toLocaleDateString('en-US', {weekday: 'short'}) + ' ' + day(date).slice(5)),
        el('span', {className: 'track', attrs: {'aria-hidden': 'true'}}, cBar),
        el('span', {className: 'num count'}, plural(c, 'commit', 'commits')),
        el('span', {className: 'track', attrs: {'aria-hidden': 'true'}}, fBar),
        el('span', {className: 'num count'}, plural(f, 'file', 'files'))));
    }
    fill(node, el('ul', {className: 'week-list'}, ...rows));
  }
}
