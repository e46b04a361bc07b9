#!/usr/bin/env python3
"""The daemon's dashboard in a real browser (headless Chromium) against the real daemon.

The test starts orvald on a temporary configuration (gRPC on a Unix socket in a temporary
folder, HTTP on a free loopback port), a temporary HOME holding two small git projects with a
node_modules folder each, an empty ORVALD_SYS_ROOT (no battery), and a small local stand-in
for the public-address service, so that no request leaves the machine. Then it drives the
page: the Machine charts, a scan with its report, deleting one folder, the Insights, and
pages of another origin that try to make the daemon delete something.

    dashboard_test.py --orvald BIN --country-db GeoLite2-Country.mmdb [--screenshots DIR]
                      [unittest arguments]

ORVALD_BIN, ORVALD_COUNTRY_DB and ORVALD_SCREENSHOTS may stand for the options. Exits with 2,
saying what is missing, when selenium, chromium, chromedriver, the daemon or the country
database is.
"""

import argparse
import fcntl
import http.client
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request


CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # reported in main()
    webdriver = None

# Calls that fail on an ordinary test machine (no sensors tool, no battery): the page shows
# their message, and Chromium itself notes each failed response in its log. Nothing fails for
# a daemon just started: it answers from its first call.
EXPECTED_FAILURES = (
    '/v1/monitor/cpu-temperature',
    '/v1/monitor/battery-level',
    '/v1/monitor/battery-health',
    '/v1/monitor/public-ip',
)

# The fixture projects' commits: (days ago, commits that day).
HISTORIES = (
    [(150, 1), (90, 2), (60, 1), (41, 3), (20, 1), (9, 2), (4, 1), (2, 3), (1, 1)],
    [(200, 1), (120, 2), (45, 1)],  # idle for more than 30 days: reclaiming is suggested
)
CONTRIBUTIONS = sum(n for history in HISTORIES for _, n in history)

# The address the stand-in public-address service gives (a MaxMind test address in the UK).
PUBLIC_IP = '81.2.69.142'

OPTIONS = argparse.Namespace(orvald=None, country_db=None, screenshots=None)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def run(args, cwd, env):
    subprocess.run(args, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class Server(threading.Thread):
    """A small HTTP server on a free loopback port, in a thread; `handler` is its class."""

    def __init__(self, handler):
        super().__init__(daemon=True)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.port = self.httpd.server_address[1]
        self.start()

    def run(self):
        self.httpd.serve_forever()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Quiet(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type):
        data = body.encode()
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class PublicAddressService(Quiet):
    """The address-echo service GetPublicIP asks: GET /json."""

    def do_GET(self):
        if self.path != '/json':
            self.answer(404, '{}', 'application/json')
            return
        self.answer(200, json.dumps({'data': {
            'ip': PUBLIC_IP, 'location': ['United Kingdom', 'England', 'London']}}),
            'application/json')


class HeldFile:
    """A file other processes cannot open until release(), however long the test takes: a
    Linux write lease, which makes another process's open wait (the kernel takes the lease
    back after /proc/sys/fs/lease-break-time, 45 s by default). The daemon dates a project
    from its .git/HEAD at the end of the project's analysis, so holding that file keeps a scan
    running for as long as the test needs it to, on a fast machine as on a slow one."""

    def __init__(self, path):
        self.path = path
        self.fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        # The kernel tells the holder of an open by a signal, SIGIO unless told otherwise,
        # which would end this process: SIGURG is ignored, and once the lease is ours, it has
        # nobody to go to. The test asks instead (wanted).
        fcntl.fcntl(self.fd, fcntl.F_SETSIG, signal.SIGURG)
        fcntl.fcntl(self.fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        fcntl.fcntl(self.fd, fcntl.F_SETOWN, 0)

    def wanted(self):
        """Whether another process has tried to open the file since it was held."""
        return fcntl.fcntl(self.fd, fcntl.F_GETLEASE) != fcntl.F_WRLCK

    def release(self):
        """Lets the waiting opens go on; raises if the kernel had already taken the lease back
        (a reader waiting leaves it at F_RDLCK), since the hold then ended too soon."""
        if self.fd is None:
            return
        try:
            if fcntl.fcntl(self.fd, fcntl.F_GETLEASE) == fcntl.F_UNLCK:
                raise AssertionError(f'the lease on {self.path} ended before the test let go')
            fcntl.fcntl(self.fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        finally:
            os.close(self.fd)
            self.fd = None


class Fixture:
    """The temporary world the daemon runs in: HOME with two projects and a folder nobody
    asked to delete, a project outside HOME for scans the test holds up (HeldFile), the
    configuration, the working folder and the environment."""

    def __init__(self, country_db, public_ip_port):
        self.root = tempfile.mkdtemp(prefix='orvald-browser-')
        self.home = os.path.join(self.root, 'home')
        self.code = os.path.join(self.home, 'code')
        self.projects = [os.path.join(self.code, name) for name in ('alpha', 'beta')]
        self.victim = os.path.join(self.home, 'victim', 'node_modules')
        self.held = os.path.join(self.root, 'held')
        self.work = os.path.join(self.root, 'work')
        self.conf = os.path.join(self.root, 'conf')
        self.sys_root = os.path.join(self.root, 'sys')
        self.http_port = free_port()
        xdg = {name: os.path.join(self.root, 'xdg', name.lower())
               for name in ('XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME',
                            'XDG_STATE_HOME', 'XDG_RUNTIME_DIR')}
        for path in list(xdg.values()) + [self.home, self.work, self.conf, self.sys_root]:
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, HOME=self.home, ORVALD_SYS_ROOT=self.sys_root,
                        GIT_CONFIG_NOSYSTEM='1', TZ='UTC', **xdg)
        for name in ('ORVALD_ADDR', 'GIT_DIR', 'GIT_WORK_TREE'):
            self.env.pop(name, None)
        shutil.copyfile(country_db, os.path.join(self.work, 'GeoLite2-Country.mmdb'))
        socket_path = os.path.join(xdg['XDG_RUNTIME_DIR'], 'orvald', 'orvald.sock')
        write(os.path.join(self.conf, 'config.yaml'), f'''server:
  grpc:
    network: unix
    addr: "{socket_path}"
    timeout: 30s  # long enough for a loaded machine to answer every call
  http:
    addr: "127.0.0.1:{self.http_port}"
data:
  database:
    driver: sqlite3
monitor:
  public_ip:
    addr: "127.0.0.1:{public_ip_port}"
''')
        write(os.path.join(self.home, '.gitconfig'),
              '[user]\n\tname = Dev\n\temail = dev@example.com\n[init]\n\tdefaultBranch = main\n')
        for project, history in zip(self.projects, HISTORIES):
            self.make_project(project, history)
        self.make_project(os.path.join(self.held, 'project'), [(3, 1)])
        write(os.path.join(self.victim, 'keep-me', 'index.js'), 'module.exports = 1;\n')

    def make_project(self, path, history):
        """A git project with a node_modules folder git ignores and the commits of `history`
        ([(days ago, commits)]), each at noon UTC of its day."""
        name = os.path.basename(path)
        write(os.path.join(path, 'package.json'), json.dumps({'name': name, 'version': '1.0.0'}))
        write(os.path.join(path, '.gitignore'), 'node_modules/\n')
        write(os.path.join(path, 'node_modules', 'left-pad', 'index.js'),
              '// padding\n' + 'x' * 40000 + '\n')
        run(['git', 'init', '-q'], path, self.env)
        midnight = int(time.time()) // 86400 * 86400
        n = 0
        for days_ago, commits in history:
            for c in range(commits):
                n += 1
                write(os.path.join(path, 'src', f'module{n % 3}.js'), f'console.log({n});\n')
                when = f'@{midnight - days_ago * 86400 + 12 * 3600 + c * 60} +0000'
                env = dict(self.env, GIT_AUTHOR_DATE=when, GIT_COMMITTER_DATE=when)
                run(['git', 'add', '-A'], path, env)
                run(['git', 'commit', '-q', '-m', f'change {n}'], path, env)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Daemon:
    """orvald on the fixture's configuration, run from its working folder."""

    def __init__(self, binary, fixture):
        self.fixture = fixture
        self.base = f'http://127.0.0.1:{fixture.http_port}'
        self.out = open(os.path.join(fixture.root, 'orvald.out'), 'w+')
        self.process = subprocess.Popen([binary, '-conf', fixture.conf], cwd=fixture.work,
                                        env=fixture.env, stdout=self.out,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f'orvald ended with {self.process.returncode}:\n{self.output()}')
            try:
                with urllib.request.urlopen(self.base + '/', timeout=2) as r:
                    if r.status == 200:
                        return
            except (urllib.error.URLError, ConnectionError, socket.timeout):
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(f'orvald does not answer on {self.base}:\n{self.output()}')
            time.sleep(0.2)

    def output(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read()

    def stop(self):
        """SIGTERM, then the exit status; raises if the stop was not clean."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise RuntimeError('orvald did not stop within 20 s')
        out = self.output()
        self.out.close()
        for report in ('ERROR: AddressSanitizer', 'runtime error:', 'WARNING: ThreadSanitizer'):
            if report in out:
                raise RuntimeError(f'orvald reported "{report}":\n{out}')
        if status != 0:
            raise RuntimeError(f'orvald stopped with {status}:\n{out}')


def new_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ('--headless=new', '--disable-gpu', '--window-size=1280,1000',
                '--no-first-run', '--no-default-browser-check', '--disable-extensions',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-default-apps', '--lang=en-US'):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


class DashboardTest(unittest.TestCase):
    """One daemon and one browser for all cases, which run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        cls.public_ip = Server(PublicAddressService)
        cls.fixture = Fixture(OPTIONS.country_db, cls.public_ip.port)
        try:
            cls.daemon = Daemon(OPTIONS.orvald, cls.fixture)
        except Exception:
            cls.fixture.remove()
            cls.public_ip.stop()
            raise
        cls.base = cls.daemon.base
        cls.browser = new_browser()
        cls.browser.set_script_timeout(15)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
            cls.daemon.stop()
        finally:
            cls.public_ip.stop()
            cls.fixture.remove()

    # ---- helpers

    def wait(self, condition, timeout=30, message=''):
        try:
            return WebDriverWait(self.browser, timeout, poll_frequency=0.1).until(
                lambda d: condition(), message)
        except TimeoutException:
            self.fail(f'timed out: {message}')

    def by_id(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def wait_for_new_points(self, chart_id, n):
        """Waits until the chart `chart_id` has drawn `n` points more than it has now."""
        points = lambda: int(self.by_id(chart_id).get_attribute('data-points'))
        before = points()
        self.wait(lambda: points() >= before + n, message=f'{n} new points on #{chart_id}')

    def all(self, css):
        return self.browser.find_elements(By.CSS_SELECTOR, css)

    def open(self, hash_route):
        self.browser.get(f'{self.base}/#{hash_route}')
        self.wait(lambda: self.browser.execute_script('return document.body.dataset.view') is not None,
                  message='the page sets up its views')

    def drain_logs(self):
        """The browser's log since the last call, and the URL of every request it sent."""
        console = self.browser.get_log('browser')
        urls = []
        for entry in self.browser.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message.get('method') == 'Network.requestWillBeSent':
                urls.append(message['params']['request']['url'])
        return console, urls

    def assert_clean_logs(self):
        """No console output of the page's own, no failed response but the expected ones, and
        no request anywhere but the daemon."""
        console, urls = self.drain_logs()
        unexpected = []
        for entry in console:
            if entry['level'] not in ('SEVERE', 'WARNING'):
                continue
            if entry['source'] == 'network' and any(
                    entry['message'].startswith(self.base + route) for route in EXPECTED_FAILURES):
                continue
            unexpected.append(entry)
        self.assertEqual(unexpected, [], 'console errors or warnings')
        foreign = [u for u in urls if not (u.startswith(self.base + '/') or u.startswith('data:'))]
        self.assertEqual(foreign, [], 'requests to another host than the daemon')
        return urls

    def screenshot(self, name):
        if not OPTIONS.screenshots:
            return
        os.makedirs(OPTIONS.screenshots, exist_ok=True)
        self.browser.save_screenshot(os.path.join(OPTIONS.screenshots, name))

    def scan_fixture(self):
        """Scans the fixture's code folder from the Projects view and waits for the report."""
        self.open('projects')
        path = self.by_id('scan-path')
        path.clear()
        path.send_keys(self.fixture.code)
        self.by_id('scan-start').click()
        self.wait(lambda: 'Scan finished' in self.by_id('scan-progress-line').text,
                  timeout=30, message='the progress line says the scan finished')
        self.wait(lambda: self.by_id('report').is_displayed() and
                  len(self.report_paths()) > 0 and
                  'stale' not in self.by_id('report').get_attribute('class'),
                  message='the report table is shown')

    def report_paths(self):
        """The projects of the report table, top to bottom, read at one instant (the page
        replaces the rows when a scan ends)."""
        return self.browser.execute_script(
            "return [...document.querySelectorAll('[data-testid=report-row]')]"
            ".map((r) => r.dataset.path)")

    def suggested(self):
        return self.browser.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('[data-testid=report-row]')]"
            ".map((r) => [r.dataset.path, r.querySelector('.badge') !== null]))")

    def checked(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('[data-testid=item-checkbox]:checked')]"
            ".map((b) => b.dataset.path)")

    # ---- cases

    def test_1_page_loads_without_console_errors_or_foreign_requests(self):
        self.drain_logs()
        self.open('machine')
        self.assertTrue(self.by_id('view-machine').is_displayed())
        # Every slow fact has had its answer, success or failure.
        for fact in ('temperature', 'battery-level', 'battery-health', 'traffic-download',
                     'public-ip'):
            self.wait(lambda: self.by_id(fact).text not in ('', '…'),
                      message=f'#{fact} is filled')
        self.wait(lambda: self.by_id('cpu-value').text.endswith('%'), message='CPU value')
        self.assertIn(PUBLIC_IP, self.by_id('public-ip').text)
        # No battery under the empty system root: the page says so in words.
        self.assertRegex(self.by_id('battery-level').text, r'no battery|not available')
        # And one more round of the page's once-a-second calls, whose failures would be logged.
        self.wait_for_new_points('cpu-chart', 1)
        urls = self.assert_clean_logs()
        self.assertIn(self.base + '/assets/uPlot.iife.min.js', urls)
        self.assertIn(self.base + '/assets/app.js', urls)

    def test_2_cpu_chart_gains_points(self):
        self.open('machine')
        chart = self.by_id('cpu-chart')
        self.wait(lambda: int(chart.get_attribute('data-points')) >= 1, message='a first point')
        self.wait(lambda: chart.find_elements(By.CSS_SELECTOR, 'canvas'), message='uPlot draws')
        self.wait_for_new_points('cpu-chart', 2)
        self.wait(lambda: int(self.by_id('download-chart').get_attribute('data-points')) >= 2,
                  message='two download points')
        self.screenshot('machine.png')
        self.assert_clean_logs()

    def test_3_scan_shows_progress_then_the_report(self):
        self.drain_logs()
        self.scan_fixture()
        line = self.by_id('scan-progress-line').text
        self.assertRegex(line, r'\d+ files? scanned')
        self.assertIn('2 projects found', line)
        self.assertEqual(sorted(self.report_paths()), self.fixture.projects)
        boxes = self.all('[data-testid=item-checkbox]')
        self.assertEqual(sorted(b.get_attribute('data-path') for b in boxes),
                         [os.path.join(p, 'node_modules') for p in self.fixture.projects])
        for box in boxes:
            self.assertIn('node_modules', box.get_attribute('aria-label'))
        self.assertEqual([k.text for k in self.all('[data-testid=item-kind]')], ['node_modules'] * 2)
        # Only the idle project is suggested, and "Select suggested" picks its folder.
        alpha, beta = self.fixture.projects
        self.assertEqual(self.suggested(), {alpha: False, beta: True})
        self.by_id('select-suggested').click()
        self.assertEqual(self.checked(), [os.path.join(beta, 'node_modules')])
        self.assertIn('1 item chosen', self.by_id('dependency-selection').text)
        self.by_id('select-none').click()
        self.assertEqual(self.checked(), [])
        self.assertFalse(self.by_id('delete-dependencies').is_enabled())
        # Sorting by name, then the other way.
        name = self.by_id('report-table').find_element(By.CSS_SELECTOR, 'th[data-key=name] button')
        name.click()
        self.assertEqual(self.report_paths(), self.fixture.projects)
        name.send_keys(Keys.ENTER)
        self.assertEqual(self.report_paths(), self.fixture.projects[::-1])
        self.screenshot('projects.png')
        self.assert_clean_logs()

    def test_3a_a_long_scan_shows_its_current_file_and_can_be_cancelled(self):
        # The scan cannot end while the test holds its project's HEAD.
        head = HeldFile(os.path.join(self.fixture.held, 'project', '.git', 'HEAD'))
        try:
            self.drain_logs()
            self.open('projects')
            path = self.by_id('scan-path')
            path.clear()
            path.send_keys(self.fixture.held)
            self.by_id('scan-start').click()
            self.wait(lambda: self.by_id('scan-progress-line').text.startswith('Scanning:') and
                      self.by_id('scan-current-file').text.startswith(self.fixture.held),
                      message='the live progress line and current file')
            self.assertTrue(self.by_id('scan-cancel').is_displayed())
            self.assertFalse(self.by_id('scan-start').is_enabled())
            self.screenshot('scanning.png')
            self.by_id('scan-cancel').click()
            self.wait(lambda: self.by_id('scan-progress-line').text.startswith('Scan cancelled'),
                      message='the scan is cancelled')
            self.assertFalse(self.by_id('scan-cancel').is_displayed())
            self.assertTrue(self.by_id('scan-start').is_enabled())
        finally:
            head.release()
        self.assert_clean_logs()

    def test_4_deleting_one_chosen_folder_deletes_exactly_it(self):
        self.drain_logs()
        self.scan_fixture()
        chosen, kept = [os.path.join(p, 'node_modules') for p in self.fixture.projects]
        self.assertTrue(os.path.isdir(chosen) and os.path.isdir(kept))
        self.browser.find_element(
            By.CSS_SELECTOR, f'[data-testid=item-checkbox][data-path="{chosen}"]').click()
        self.assertIn('1 item chosen', self.by_id('dependency-selection').text)
        dialog = self.by_id('confirm-dialog')
        # Escape is a no.
        self.by_id('delete-dependencies').click()
        self.wait(lambda: dialog.get_attribute('open') is not None, message='the confirmation opens')
        self.assertEqual(self.browser.switch_to.active_element.get_attribute('id'), 'confirm-cancel')
        self.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.wait(lambda: dialog.get_attribute('open') is None, message='Escape closes it')
        self.assertTrue(os.path.isdir(chosen))
        self.by_id('delete-dependencies').click()
        self.wait(lambda: dialog.get_attribute('open') is not None, message='the confirmation opens')
        listed = [e.find_element(By.CSS_SELECTOR, '.path').text
                  for e in self.all('[data-testid=confirm-path]')]
        self.assertEqual(listed, [chosen])
        self.assertRegex(self.by_id('confirm-total').text, r'\d')
        self.screenshot('confirm.png')
        self.by_id('confirm-ok').click()
        result = self.by_id('dependency-result')
        self.wait(lambda: result.is_displayed() and chosen in result.text,
                  message='the page names the deleted folder')
        self.assertIn('Deleted 1 item', result.text)
        self.assertNotIn('Not deleted', result.text)
        self.assertFalse(os.path.exists(chosen))
        self.assertTrue(os.path.isfile(os.path.join(kept, 'left-pad', 'index.js')))
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(chosen), 'package.json')))
        # The page scans again: only the other project has something left to reclaim.
        self.wait(lambda: self.report_paths() == [os.path.dirname(kept)] and
                  'stale' not in self.by_id('report').get_attribute('class'),
                  timeout=30, message='the report is refreshed')
        urls = self.assert_clean_logs()
        # One deletion was asked for, the confirmed one: Escape sent none, then or later.
        self.assertEqual(urls.count(self.base + '/v1/clean/dependency'), 1, urls)

    def test_5_other_origins_and_hosts_are_refused(self):
        victim = self.fixture.victim
        body = json.dumps({'projects': [{'reclaimableItemPaths': [victim]}]})
        target = f'{self.base}/v1/clean/dependency'
        page = HOSTILE_PAGE.replace('TARGET', json.dumps(target)).replace('BODY', json.dumps(body))
        # A text/plain form sends "name=value": a name that opens a JSON text and a value
        # that closes it make the body JSON.
        form_name = body[:-1] + ', "x": "'

        class Hostile(Quiet):
            def do_GET(self):
                self.answer(200, page.replace('FORM_NAME', form_name.replace('"', '&quot;'))
                            .replace('FORM_ACTION', target), 'text/html')

        other = Server(Hostile)
        try:
            self.browser.get(f'http://127.0.0.1:{other.port}/')
            self.wait(lambda: self.browser.execute_script('return window.finished === true'),
                      message='the other page tried everything')
            outcomes = self.browser.execute_script('return window.outcomes')
        finally:
            other.stop()
        self.assertTrue(os.path.isdir(victim), f'deleted through another origin: {outcomes}')
        # The JSON fetch needs a preflight, which gets no CORS answer.
        self.assertTrue(outcomes['json'].startswith('refused'), outcomes)

        def request(method, path, headers, payload=None):
            conn = http.client.HTTPConnection('127.0.0.1', self.fixture.http_port, timeout=10)
            try:
                conn.request(method, path, body=payload, headers=headers)
                r = conn.getresponse()
                return r.status, dict(r.getheaders()), r.read()
            finally:
                conn.close()

        own = f'127.0.0.1:{self.fixture.http_port}'
        json_type = {'Content-Type': 'application/json'}
        status, headers, _ = request('POST', '/v1/clean/dependency',
                                     dict(json_type, Origin=f'http://127.0.0.1:{other.port}'), body)
        self.assertEqual(status, 403)
        self.assertNotIn('Access-Control-Allow-Origin', headers)
        status, _, _ = request('POST', '/v1/clean/dependency', {'Content-Type': 'text/plain'}, body)
        self.assertEqual(status, 403)
        status, _, _ = request('GET', '/v1/clean/dependency', {})
        self.assertNotEqual(status, 200)
        status, _, answer = request('POST', '/v1/clean/dependency',
                                    dict(json_type, Host=f'evil.example:{self.fixture.http_port}'),
                                    body)
        self.assertEqual(status, 421)
        self.assertIn('message', json.loads(answer))
        status, _, _ = request('GET', '/', {'Host': f'evil.example:{self.fixture.http_port}'})
        self.assertEqual(status, 421)
        self.assertTrue(os.path.isdir(victim))
        # The page itself comes with its policy.
        status, headers, _ = request('GET', '/', {'Host': own})
        self.assertEqual(status, 200)
        self.assertIn("default-src 'self'", headers.get('Content-Security-Policy', ''))
        self.drain_logs()  # the other page's refusals are its own

    def test_6_insights_and_a_project_page(self):
        self.drain_logs()
        self.open('insights')
        table = self.by_id('project-status-table')
        self.wait(lambda: table.is_displayed() and
                  len(self.all('[data-testid=status-row]')) == len(self.fixture.projects),
                  timeout=40, message='the table of projects')
        self.assertEqual(sorted(r.get_attribute('data-path') for r in self.all('[data-testid=status-row]')),
                         self.fixture.projects)
        self.wait(lambda: self.all('[data-testid=contrib-total]'), timeout=30, message='contributions')
        self.assertEqual(self.all('[data-testid=contrib-total]')[0].text, str(CONTRIBUTIONS))
        self.wait(lambda: self.all('[data-testid=storage-bars] li'), timeout=30, message='storage bars')
        self.screenshot('insights.png')
        alpha = self.fixture.projects[0]
        self.browser.find_element(
            By.CSS_SELECTOR, f'[data-testid=status-row][data-path="{alpha}"] a').click()
        self.wait(lambda: self.by_id('project-body').is_displayed(), timeout=30,
                  message='the project page')
        self.assertIn('path=', self.browser.current_url)
        self.assertEqual(self.by_id('project-title').text, 'alpha')
        strip = self.by_id('heat-strip')
        self.assertEqual(len(strip.find_elements(By.CSS_SELECTOR, '.cell')),
                         int(strip.get_attribute('data-days')))
        self.assertGreater(len(strip.find_elements(By.CSS_SELECTOR, '.cell:not(.l0)')), 0)
        self.assertEqual(len(self.all('[data-testid=week-day]')), 7)
        week = self.by_id('week-bars').text
        self.assertIn('3 commits', week)  # two days ago
        self.assertIn('1 commit', week)  # yesterday
        self.screenshot('project.png')
        self.assert_clean_logs()

    def test_7_tabs_work_from_the_keyboard(self):
        self.open('machine')
        body = self.browser.find_element(By.TAG_NAME, 'body')
        body.send_keys(Keys.TAB)  # the skip link
        focused = []
        for _ in range(4):
            focused.append(self.browser.switch_to.active_element.get_attribute('id'))
            self.browser.switch_to.active_element.send_keys(Keys.TAB)
        self.assertIn('tab-projects', focused)
        tab = self.by_id('tab-projects')
        tab.send_keys(Keys.ENTER)
        self.wait(lambda: self.by_id('view-projects').is_displayed(), message='Projects by Enter')
        self.assertEqual(tab.get_attribute('aria-current'), 'page')
        self.assertFalse(self.by_id('view-machine').is_displayed())

    def test_8_dark_scheme_follows_the_system(self):
        self.open('machine')
        background = lambda: self.browser.execute_script(
            'return getComputedStyle(document.body).backgroundColor')
        light = background()
        self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]})
        try:
            self.wait(lambda: background() != light, message='the dark scheme applies')
            self.wait(lambda: self.by_id('cpu-chart').find_elements(By.CSS_SELECTOR, 'canvas'),
                      message='the charts are drawn again')
            self.wait_for_new_points('cpu-chart', 1)  # with a new point in the new colours
            self.screenshot('machine-dark.png')
        finally:
            self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})
        self.assert_clean_logs()


# Another site's page that tries to make the daemon delete `victim`: a JSON fetch (which needs
# a preflight), a fetch that needs none (text/plain, no-cors), and a form posted as text/plain
# into a frame, the old way around JSON checks.
HOSTILE_PAGE = '''<!doctype html>
<html><head><title>elsewhere</title></head><body>
<iframe name="sink" title="sink"></iframe>
<form id="f" method="POST" enctype="text/plain" action="FORM_ACTION" target="sink">
<input type="hidden" name="FORM_NAME" value='"}'>
</form>
<script>
window.outcomes = {};
(async () => {
  const target = TARGET, body = BODY;
  try {
    const r = await fetch(target, {method: 'POST', headers: {'Content-Type': 'application/json'}, body});
    outcomes.json = 'answered ' + r.status;
  } catch (e) { outcomes.json = 'refused: ' + e; }
  try {
    const r = await fetch(target, {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, body});
    outcomes.plain = 'sent (opaque ' + r.type + ')';
  } catch (e) { outcomes.plain = 'refused: ' + e; }
  const frame = document.querySelector('iframe');
  await new Promise((resolve) => {
    frame.addEventListener('load', resolve, {once: true});
    setTimeout(resolve, 20000);  // only so that a page whose frame never loads ends
    document.getElementById('f').submit();
  });
  outcomes.form = 'submitted';
  await new Promise((resolve) => setTimeout(resolve, 300));
  window.finished = true;
})();
</script></body></html>
'''


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument('--orvald', default=os.environ.get('ORVALD_BIN'))
    parser.add_argument('--country-db', default=os.environ.get('ORVALD_COUNTRY_DB'))
    parser.add_argument('--screenshots', default=os.environ.get('ORVALD_SCREENSHOTS'))
    options, rest = parser.parse_known_args()
    if webdriver is None:
        print('missing: python3-selenium is not installed for', sys.executable)
        return 2
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print(f'missing: {tool}')
            return 2
    if not options.orvald or not os.access(options.orvald, os.X_OK):
        print(f'no orvald to run: --orvald {options.orvald!r}')
        return 2
    if not options.country_db or not os.path.isfile(options.country_db):
        print(f'missing: the country database (--country-db {options.country_db!r}); '
              'configure with -DORVALD_COUNTRY_DB=PATH')
        return 2
    OPTIONS.orvald = os.path.abspath(options.orvald)
    OPTIONS.country_db = os.path.abspath(options.country_db)
    OPTIONS.screenshots = options.screenshots
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
