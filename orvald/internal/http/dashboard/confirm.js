// The one confirmation every deletion goes through, and the report of what happened.

import {bytes, el, fill, num, plural} from './format.js';

// Asks, in the modal <dialog>, whether to delete `entries` ([{path, bytes, note}]): every
// whole path is listed with its size, then the total. Resolves to true only when the user
// presses Delete; Cancel and Escape resolve to false. Focus starts on Cancel.
export function confirmDeletion({title, entries}) {
  const dialog = document.getElementById('confirm-dialog');
  const ok = document.getElementById('confirm-ok');
  const cancel = document.getElementById('confirm-cancel');
  const opener = document.activeElement;
  document.getElementById('confirm-title').textContent = title;
  document.getElementById('confirm-intro').textContent =
    `${plural(entries.length, 'item', 'items')} will be deleted from the disk:`;
  fill(document.getElementById('confirm-list'), ...entries.map((e) =>
    el('li', {dataset: {testid: 'confirm-path'}},
       el('span', {className: 'mono path'}, e.path),
       el('span', {className: 'num size'}, e.bytes === undefined ? '' : bytes(e.bytes)),
       e.note ? el('span', {className: 'kind'}, e.note) : null)));
  const total = entries.reduce((sum, e) => sum + num(e.bytes), 0);
  document.getElementById('confirm-total').textContent = bytes(total);

  return new Promise((resolve) => {
    const done = (answer) => {
      ok.removeEventListener('click', onOk);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      if (opener && typeof opener.focus === 'function') opener.focus();
      resolve(answer);
    };
    const onOk = () => done(true);
    const onCancel = () => done(false);
    const onClose = () => done(false);  // Escape
    ok.addEventListener('click', onOk);
    cancel.addEventListener('click', onCancel);
    dialog.addEventListener('close', onClose);
    dialog.showModal();
    cancel.focus();
  });
}

// Shows in `node` what the daemon says it deleted and what is still on the disk.
// `deleted`/`notDeleted` are paths; `extra` is a list of further lines (nodes or texts).
export function showResult(node, {deleted = [], notDeleted = [], reclaimed, extra = []}) {
  const parts = [];
  if (deleted.length) {
    const head = reclaimed === undefined
      ? `Deleted ${plural(deleted.length, 'item', 'items')}:`
      : `Deleted ${plural(deleted.length, 'item', 'items')}, ${bytes(reclaimed)} reclaimed:`;
    parts.push(el('p', {className: 'ok'}, head),
               el('ul', {className: 'paths', dataset: {testid: 'deleted-list'}},
                  ...deleted.map((p) => el('li', {className: 'mono'}, p))));
  }
  if (notDeleted.length) {
    parts.push(el('p', {className: 'error'}, `Not deleted (still on the disk): ${notDeleted.length}`),
               el('ul', {className: 'paths', dataset: {testid: 'not-deleted-list'}},
                  ...notDeleted.map((p) => el('li', {className: 'mono'}, p))));
  }
  for (const line of extra) parts.push(el('p', {}, line));
  if (!parts.length) parts.push(el('p', {}, 'Nothing was deleted.'));
  node.hidden = false;
  fill(node, ...parts);
}

export function showFailure(node, what, error) {
  node.hidden = false;
  fill(node, el('p', {className: 'error'}, `${what}: ${error}`));
}
