// The Projects view: a scan of a folder followed live, its report with one checkbox per
// reclaimable folder, and the Xcode data and SDK versions that could go. Every deletion is
// confirmed in the dialog first and its outcome is reported from the daemon's look at the
// disk afterwards (`deleted` / `notDeleted`).

import {get, post, describe} from './api.js';
import {ago, baseName, bytes, count, dateTime, el, fill, num, parseTime, plural} from './format.js';
import {SortableTable} from './table.js';
import {confirmDeletion, showFailure, showResult} from './confirm.js';

const RUNNING = 'SCAN_STATUS_RUNNING';
const CANCELED = 'SCAN_STATUS_CANCELED';
const FINISHED = 'SCAN_STATUS_FINISHED';

const $ = (id) => document.getElementById(id);

// Checkboxes over a flat list of items, with a count and total of the chosen ones and a
// Delete button enabled while something is chosen.
class Picker {
  constructor({list, summary, button, testid}) {
    this.list = list;
    this.summary = summary;
    this.button = button;
    this.testid = testid;
    this.entries = new Map();  // key -> {bytes, ...}
    this.chosen = new Set();
  }

  clear() {
    this.entries.clear();
    this.chosen.clear();
    this.update();
  }

  // A labelled checkbox for `entry` ({key, bytes}); `content` describes it.
  checkbox(entry, label, ...content) {
    this.entries.set(entry.key, entry);
    const box = el('input', {
      type: 'checkbox',
      checked: this.chosen.has(entry.key),
      dataset: {testid: this.testid, path: entry.key},
      attrs: {'aria-label': label},
    });
    box.addEventListener('change', () => {
      if (box.checked) this.chosen.add(entry.key);
      else this.chosen.delete(entry.key);
      this.update();
    });
    return el('label', {className: 'choice', title: entry.key}, box, ...content);
  }

  picked() {
    return [...this.chosen].map((k) => this.entries.get(k)).filter(Boolean);
  }

  update() {
    for (const k of [...this.chosen]) if (!this.entries.has(k)) this.chosen.delete(k);
    const picked = this.picked();
    const total = picked.reduce((s, e) => s + num(e.bytes), 0);
    this.summary.textContent = picked.length
      ? `${plural(picked.length, 'item', 'items')} chosen, ${bytes(total)}`
      : '';
    this.button.disabled = picked.length === 0;
    // Nothing to choose from, nothing to delete.
    const actions = this.button.closest('.actions');
    if (actions) actions.hidden = this.entries.size === 0;
  }
}

export class ProjectsView {
  constructor() {
    this.form = $('scan-form');
    this.input = $('scan-path');
    this.startButton = $('scan-start');
    this.cancelButton = $('scan-cancel');
    this.progress = $('scan-progress');
    this.progressLine = $('scan-progress-line');
    this.currentFile = $('scan-current-file');
    this.error = $('scan-error');
    this.report = $('report');
    this.source = null;
    this.cancelRequested = false;
    this.lastPath = null;  // the folder of the scan this page started, for the rescan
    this.loaded = false;

    this.deps = new Picker({
      list: $('report-body'),
      summary: $('dependency-selection'),
      button: $('delete-dependencies'),
      testid: 'item-checkbox',
    });
    this.table = new SortableTable($('report-table'), {
      keys: {
        name: (p) => p.name,
        path: (p) => p.path,
        size: (p) => num(p.reclaimableBytes),
        lastCommit: (p) => {
          const t = parseTime(p.lastUpdateTimestamp);
          return t ? t.getTime() : 0;
        },
        suggested: (p) => (p.suggestedReclaim ? 1 : 0),
      },
      row: (p) => this.projectRow(p),
      initial: {key: 'size', descending: true},
    });
    this.xcode = new Picker({
      list: $('xcode-list'),
      summary: $('xcode-selection'),
      button: $('delete-xcode'),
      testid: 'xcode-checkbox',
    });
    this.sdk = new Picker({
      list: $('sdk-list'),
      summary: $('sdk-selection'),
      button: $('delete-sdk'),
      testid: 'sdk-checkbox',
    });

    this.form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.scan(this.input.value.trim());
    });
    this.cancelButton.addEventListener('click', () => this.cancel());
    $('select-suggested').addEventListener('click', () => this.selectSuggested());
    $('select-none').addEventListener('click', () => {
      this.deps.chosen.clear();
      this.table.render();
      this.deps.update();
    });
    $('delete-dependencies').addEventListener('click', () => this.deleteDependencies());
    $('xcode-refresh').addEventListener('click', () => this.loadXcode());
    $('delete-xcode').addEventListener('click', () => this.deleteXcode());
    $('sdk-refresh').addEventListener('click', () => this.loadSdk());
    $('delete-sdk').addEventListener('click', () => this.deleteSdk());
  }

  // The first visit shows the last report the daemon has (a scan may already be running)
  // and looks for Xcode data and SDK versions.
  show() {
    if (this.loaded) return;
    this.loaded = true;
    this.follow({quietWhenIdle: true});
    this.loadXcode();
    this.loadSdk();
  }

  hide() {}

  // ---- scanning

  async scan(path) {
    this.error.hidden = true;
    this.startButton.disabled = true;
    this.report.classList.add('stale');
    this.showProgress('Starting the scan…', '');
    try {
      await post('/v1/scan/start', {options: {path}});
    } catch (e) {
      this.startButton.disabled = false;
      this.progress.hidden = true;
      this.report.classList.remove('stale');
      this.fail(`The scan did not start: ${describe(e)}`);
      return;
    }
    this.lastPath = path;
    this.cancelRequested = false;
    this.follow({});
  }

  async cancel() {
    // The daemon may still end a cancelled scan as finished, with what it had found.
    this.cancelRequested = true;
    try {
      await post('/v1/scan/cancel', {});
    } catch (e) {
      this.fail(`The scan was not cancelled: ${describe(e)}`);
    }
  }

  // Follows the daemon's scan status until the scan ends, then shows its report. The stream
  // ends by itself after the last event; without a running scan it sends one event.
  follow({quietWhenIdle = false, attempt = 0}) {
    if (this.source) this.source.close();
    const source = new EventSource('/v1/scan/status');
    this.source = source;
    let first = true;
    let ended = false;
    const end = (status) => {
      if (ended) return;
      ended = true;
      source.close();
      if (this.source === source) this.source = null;
      this.scanning(false);
      this.finished(status, {quietWhenIdle});
    };
    source.addEventListener('message', (m) => {
      let event;
      try {
        event = JSON.parse(m.data);
      } catch (e) {
        return;
      }
      const status = event.status || 'SCAN_STATUS_READY';
      // A scan just asked for may not have begun when the stream opens: look again shortly.
      if (first && status !== RUNNING && !quietWhenIdle && attempt < 10 &&
          status !== FINISHED && status !== CANCELED) {
        ended = true;
        source.close();
        setTimeout(() => this.follow({attempt: attempt + 1}), 200);
        return;
      }
      first = false;
      if (status === RUNNING) {
        this.scanning(true);
        this.progressEvent('Scanning', event);
      } else {
        if (!(quietWhenIdle && status === 'SCAN_STATUS_READY')) {
          const cancelled = status === CANCELED || this.cancelRequested;
          this.progressEvent(cancelled ? 'Scan cancelled' : 'Scan finished', event);
        }
        end(status);
      }
    });
    source.addEventListener('error', () => end(null));
  }

  scanning(on) {
    // The report on the page is the previous scan's until this one's comes.
    if (on) this.report.classList.add('stale');
    this.startButton.disabled = on;
    this.cancelButton.hidden = !on;
    if (!on && this.cancelButton.contains(document.activeElement)) this.startButton.focus();
  }

  progressEvent(what, e) {
    const line = `${what}: ${plural(e.scannedFiles, 'file', 'files')} scanned · ` +
                 `${plural(e.discoveredProjects, 'project', 'projects')} found · ` +
                 `${bytes(e.reclaimableBytes)} in projects suggested for reclaiming`;
    this.showProgress(line, e.status === RUNNING ? e.currentFile || '' : '');
  }

  showProgress(line, file) {
    this.progress.hidden = false;
    this.progressLine.textContent = line;
    this.currentFile.hidden = !file;
    this.currentFile.textContent = file;
    this.currentFile.title = file;
  }

  fail(message) {
    this.error.hidden = false;
    this.error.textContent = message;
  }

  async finished(status, {quietWhenIdle}) {
    try {
      await this.fetchReport(status, {quietWhenIdle});
    } finally {
      this.report.classList.remove('stale');
    }
  }

  async fetchReport(status, {quietWhenIdle}) {
    try {
      const r = await get('/v1/scan/report');
      if (!r.reportReady) {
        if (!quietWhenIdle && status !== CANCELED) this.fail('The scan left no report.');
        return;
      }
      this.showReport(r.report || {});
    } catch (e) {
      if (!quietWhenIdle) this.fail(`No report: ${describe(e)}`);
    }
  }

  // ---- the report

  showReport(report) {
    const projects = (report.projects || []).filter((p) => (p.reclaimableItems || []).length);
    this.report.hidden = false;
    // The total of what the table offers, so that the two always agree.
    const total = projects.reduce((sum, p) => sum + num(p.reclaimableBytes), 0);
    $('report-summary').textContent = (this.cancelRequested ? 'Cancelled, so partial: ' : '') +
      `${plural(report.projectCount, 'project', 'projects')}, ` +
      `${bytes(total)} reclaimable (${bytes(report.totalReclaimableBytes)} suggested), scanned in ` +
      `${count(report.timeSpentInSeconds)} s`;
    $('report-empty').hidden = projects.length > 0;
    $('report-table').hidden = projects.length === 0;
    this.projects = projects;
    this.deps.entries.clear();
    for (const p of projects) {
      for (const item of p.reclaimableItems || []) {
        this.deps.entries.set(item.path, {key: item.path, bytes: item.reclaimableBytes, kind: item.kind, project: p});
      }
    }
    this.table.setItems(projects);
    this.deps.update();
  }

  projectRow(p) {
    const last = parseTime(p.lastUpdateTimestamp);
    const folders = el('ul', {className: 'folders'});
    for (const item of p.reclaimableItems || []) {
      const entry = this.deps.entries.get(item.path) ||
                    {key: item.path, bytes: item.reclaimableBytes, kind: item.kind, project: p};
      const name = baseName(item.path);
      folders.append(el('li', {},
        this.deps.checkbox(entry, `Select ${item.path} (${item.kind || name}, ${bytes(item.reclaimableBytes)})`,
          el('span', {className: 'mono'}, name),
          item.kind ? el('span', {className: 'kind', dataset: {testid: 'item-kind'}}, item.kind) : null,
          el('span', {className: 'num size'}, bytes(item.reclaimableBytes)))));
    }
    const lang = p.primaryProgrammingLanguage;
    return el('tr', {dataset: {testid: 'report-row', path: p.path}},
      el('td', {}, el('strong', {}, p.name), lang ? el('span', {className: 'sub'}, ` ${lang}`) : null),
      el('td', {className: 'mono path', title: p.path}, p.path),
      el('td', {className: 'num right'}, bytes(p.reclaimableBytes)),
      el('td', {className: 'num', title: dateTime(last)}, ago(last)),
      el('td', {}, p.suggestedReclaim ? el('span', {className: 'badge'}, 'suggested') : ''),
      el('td', {}, folders));
  }

  selectSuggested() {
    for (const p of this.projects || []) {
      if (!p.suggestedReclaim) continue;
      for (const item of p.reclaimableItems || []) this.deps.chosen.add(item.path);
    }
    this.table.render();
    this.deps.update();
  }

  async deleteDependencies() {
    const picked = this.deps.picked();
    if (!picked.length) return;
    const yes = await confirmDeletion({
      title: 'Delete these dependency folders?',
      entries: picked.map((e) => ({path: e.key, bytes: e.bytes, note: e.kind})),
    });
    if (!yes) return;
    // One entry per project, naming only the folders chosen in it.
    const byProject = new Map();
    for (const e of picked) {
      const p = e.project;
      if (!byProject.has(p.path)) byProject.set(p.path, {name: p.name, path: p.path, reclaimableItemPaths: []});
      byProject.get(p.path).reclaimableItemPaths.push(e.key);
    }
    const node = $('dependency-result');
    const button = $('delete-dependencies');
    button.disabled = true;
    try {
      const r = await post('/v1/clean/dependency', {projects: [...byProject.values()]});
      const extra = !r.completed && r.message ? [r.message] : [];
      showResult(node, {deleted: r.deleted || [], notDeleted: r.notDeleted || [],
                        reclaimed: r.totalReclaimedBytes, extra});
    } catch (e) {
      showFailure(node, 'Nothing was deleted', describe(e));
    }
    this.deps.chosen.clear();
    this.table.render();
    this.deps.update();
    // What is left: scan the same folder again, or at least drop what is gone.
    if (this.lastPath !== null) {
      this.scan(this.lastPath);
    } else {
      this.follow({quietWhenIdle: true});
    }
  }

  // ---- Xcode data

  async loadXcode() {
    const list = $('xcode-list');
    list.setAttribute('aria-busy', 'true');
    fill(list, el('p', {className: 'muted loading'}, 'Looking for Xcode data…'));
    try {
      const r = await get('/v1/scan/xcode');
      const groups = [
        ['Device support', r.deviceSupports],
        ['Simulators', r.simulators],
        ['Derived data', r.derivedData],
        ['Archives', r.archives],
        ['Caches', r.xcodeCaches],
      ];
      this.xcode.entries.clear();
      const parts = [];
      for (const [title, items] of groups) {
        if (!items || !items.length) continue;
        parts.push(el('h4', {}, title),
                   el('ul', {className: 'choices'}, ...items.map((item) => el('li', {},
                     this.xcode.checkbox({key: item.path, bytes: item.reclaimableBytes, item, note: title},
                       `Select ${item.path} (${bytes(item.reclaimableBytes)})`,
                       el('span', {}, item.name || baseName(item.path)),
                       el('span', {className: 'mono path'}, item.path),
                       el('span', {className: 'num size'}, bytes(item.reclaimableBytes)))))));
      }
      fill(list, ...(parts.length ? parts : [el('p', {className: 'muted'}, 'No Xcode data on this machine.')]));
    } catch (e) {
      this.xcode.entries.clear();
      fill(list, el('p', {className: 'unavailable'}, `not available: ${describe(e)}`));
    }
    list.removeAttribute('aria-busy');
    this.xcode.update();
  }

  async deleteXcode() {
    const picked = this.xcode.picked();
    if (!picked.length) return;
    const yes = await confirmDeletion({
      title: 'Delete this Xcode data?',
      entries: picked.map((e) => ({path: e.key, bytes: e.bytes, note: e.note})),
    });
    if (!yes) return;
    const node = $('xcode-result');
    try {
      const r = await post('/v1/clean/xcode', {itemsToClean: picked.map((e) => e.item)});
      showResult(node, {deleted: r.deleted || [], notDeleted: r.notDeleted || []});
    } catch (e) {
      showFailure(node, 'Nothing was deleted', describe(e));
    }
    this.xcode.chosen.clear();
    this.loadXcode();
  }

  // ---- SDK versions

  async loadSdk() {
    const list = $('sdk-list');
    list.setAttribute('aria-busy', 'true');
    fill(list, el('p', {className: 'muted loading'}, 'Looking for SDK versions…'));
    try {
      const r = await get('/v1/scan/sdk');
      const items = r.sdkVersionManagersReclaimableItems || [];
      this.sdk.entries.clear();
      if (!items.length) {
        fill(list, el('p', {className: 'muted'}, 'No SDK version that could go.'));
      } else {
        fill(list, el('ul', {className: 'choices'}, ...items.map((item) => {
          const where = sdkTarget(item);
          return el('li', {},
            this.sdk.checkbox({key: where, bytes: item.reclaimableBytes, item, note: item.category},
              `Select ${item.name} (${where}, ${bytes(item.reclaimableBytes)})`,
              el('span', {}, item.name),
              item.category ? el('span', {className: 'kind'}, item.category) : null,
              el('span', {className: 'mono path'}, where),
              el('span', {className: 'num size'}, bytes(item.reclaimableBytes))));
        })));
      }
    } catch (e) {
      this.sdk.entries.clear();
      fill(list, el('p', {className: 'unavailable'}, `not available: ${describe(e)}`));
    }
    list.removeAttribute('aria-busy');
    this.sdk.update();
  }

  async deleteSdk() {
    const picked = this.sdk.picked();
    if (!picked.length) return;
    const yes = await confirmDeletion({
      title: 'Remove these SDK versions?',
      entries: picked.map((e) => ({path: e.key, bytes: e.bytes, note: e.note})),
    });
    if (!yes) return;
    const node = $('sdk-result');
    try {
      const r = await post('/v1/clean/sdk', {itemsToClean: picked.map((e) => e.item)});
      // Versions a version manager uninstalls have no path of their own to look at: their
      // report's `cleaned` tells.
      const extra = [];
      for (const report of r.reports || []) {
        const item = report.item || {};
        if (item.reclaimType !== 'RECLAIM_TYPE_VM_INTEGRATION') continue;
        extra.push(`${sdkTarget(item)}: ${report.cleaned ? 'uninstalled' : 'not uninstalled'}`);
      }
      showResult(node, {deleted: r.deleted || [], notDeleted: r.notDeleted || [], extra});
    } catch (e) {
      showFailure(node, 'Nothing was removed', describe(e));
    }
    this.sdk.chosen.clear();
    this.loadSdk();
  }
}

// What removing an SDK item touches: its folder, or "nvm uninstall v16.20.2".
function sdkTarget(item) {
  const direct = item.reclaimWithRemovingDirectly;
  if (item.reclaimType === 'RECLAIM_TYPE_REMOVE_DIRECTLY' && direct && direct.pathToRemove) {
    return direct.pathToRemove;
  }
  const vm = item.reclaimWithSdkVmIntegration || {};
  const tool = {
    SDK_VM_INTEGRATION_RUSTUP: 'rustup toolchain uninstall',
    SDK_VM_INTEGRATION_NVM: 'nvm uninstall',
  }[vm.sdkVmIntegration] || 'uninstall';
  return `${tool} ${vm.sdkIdentifier || item.name}`;
}
