// The dashboard's entry point: the views and the hash routes that switch between them.
//
//   #machine                 charts and facts of this machine (the default)
//   #projects                scan, reclaim dependency folders, Xcode data and SDK versions
//   #insights                contributions, storage per language, the user's projects
//   #project?path=/abs/path  one project's page

import {MachineView} from './machine.js';
import {ProjectsView} from './projects.js';
import {InsightsView, ProjectView} from './insights.js';

const machine = new MachineView();
const projects = new ProjectsView();
const insights = new InsightsView();
const project = new ProjectView();

const views = {
  machine: {section: 'view-machine', tab: 'tab-machine', view: machine, title: 'Machine'},
  projects: {section: 'view-projects', tab: 'tab-projects', view: projects, title: 'Projects'},
  insights: {section: 'view-insights', tab: 'tab-insights', view: insights, title: 'Insights'},
  // A project's page belongs to the Insights tab.
  project: {section: 'view-project', tab: 'tab-insights', view: project, title: 'Project'},
};

let current = null;

function route() {
  const hash = window.location.hash.replace(/^#/, '');
  const [name, query] = hash.split('?', 2);
  const key = Object.prototype.hasOwnProperty.call(views, name) ? name : 'machine';
  const target = views[key];
  if (current && current !== target) current.view.hide();
  for (const v of Object.values(views)) {
    document.getElementById(v.section).hidden = v !== target;
  }
  for (const tab of document.querySelectorAll('.tab')) {
    if (tab.id === target.tab) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
  const moved = current !== null && current !== target;
  current = target;
  document.title = `${target.title} · orvald`;
  if (key === 'project') {
    target.view.show(new URLSearchParams(query || '').get('path'));
  } else {
    target.view.show();
  }
  // After a change of view, keyboard users continue from the top of the new one.
  if (moved && document.activeElement && !document.activeElement.classList.contains('tab')) {
    document.getElementById('main').focus({preventScroll: true});
  }
  document.body.dataset.view = key;
}

window.addEventListener('hashchange', route);
machine.start();
route();
