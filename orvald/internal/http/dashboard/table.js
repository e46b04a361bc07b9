// A table sorted by clicking (or pressing Enter or Space on) its column headers.
//
// Usage:
//   const t = new SortableTable(tableElement, {
//     keys: {name: (p) => p.name, size: (p) => Number(p.reclaimableBytes)},
//     row: (p) => trElement,
//     initial: {key: 'size', descending: true},
//   });
//   t.setItems(projects);
//
// The headers are <th data-key="..." data-type="text|number"><button>...</button></th>; a
// header without data-key does not sort. The current order is shown with aria-sort.

export class SortableTable {
  constructor(table, {keys, row, initial}) {
    this.table = table;
    this.body = table.tBodies[0];
    this.keys = keys;
    this.row = row;
    this.items = [];
    this.sort = initial || null;
    for (const th of table.tHead.querySelectorAll('th[data-key]')) {
      const button = th.querySelector('button');
      if (!button) continue;
      button.addEventListener('click', () => {
        const key = th.dataset.key;
        const same = this.sort && this.sort.key === key;
        // A number column starts largest first, a text column from A.
        const descending = same ? !this.sort.descending : th.dataset.type === 'number';
        this.sort = {key, descending};
        this.render();
      });
    }
  }

  setItems(items) {
    this.items = items.slice();
    this.render();
  }

  sorted() {
    if (!this.sort || !this.keys[this.sort.key]) return this.items;
    const value = this.keys[this.sort.key];
    const sign = this.sort.descending ? -1 : 1;
    const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
    return this.items
      .map((item, i) => ({item, i, v: value(item)}))
      .sort((a, b) => {
        let c;
        if (typeof a.v === 'number' && typeof b.v === 'number') c = a.v - b.v;
        else c = collator.compare(String(a.v), String(b.v));
        return c !== 0 ? sign * c : a.i - b.i;  // stable
      })
      .map((x) => x.item);
  }

  render() {
    for (const th of this.table.tHead.querySelectorAll('th[data-key]')) {
      if (this.sort && th.dataset.key === this.sort.key) {
        th.setAttribute('aria-sort', this.sort.descending ? 'descending' : 'ascending');
      } else {
        th.removeAttribute('aria-sort');
      }
    }
    this.body.replaceChildren(...this.sorted().map((item) => this.row(item)));
  }
}
