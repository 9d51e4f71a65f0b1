'use strict';
// The web console: logs on, sends, watches who has seen an alert, clears.
(() => {
  const $ = (id) => document.getElementById(id);
  let csrf = '';
  let events = null;
  const alerts = new Map();
  const notSeen = new Map();

  // Who has not seen it yet: asked again whenever the server says the alert changed.
  async function refreshReport(id) {
    try {
      const report = await call('GET', 'alerts/' + encodeURIComponent(id) + '/report');
      notSeen.set(id, report.not_seen_by.map((name) => name || '(unregistered)'));
      render();
    } catch (e) { /* the next change asks again */ }
  }

  async function call(method, path, body) {
    const headers = { 'X-CSRF-Token': csrf };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch('/api/v1/' + path, {
      method, headers, credentials: 'same-origin', cache: 'no-store',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    let data = {};
    try { data = await response.json(); } catch (e) { data = {}; }
    if (!response.ok) throw new Error(data.error || ('HTTP ' + response.status));
    return data;
  }

  function showLevel() { $('level').className = 'lv-' + $('level').value; }

  function render() {
    const list = $('alerts');
    list.textContent = '';
    for (const alert of [...alerts.values()].filter((a) => a.active)) {
      const item = document.createElement('li');
      item.className = 'lv-' + alert.level;
      item.dataset.id = alert.id;
      const text = document.createElement('div');
      text.textContent = alert.message;
      if (alert.exercise) text.className = 'exercise';
      const count = document.createElement('div');
      count.className = 'count';
      count.textContent = 'Seen by ' + alert.seen + ' of ' + alert.recipients;
      const names = document.createElement('div');
      names.className = 'names';
      const missing = notSeen.get(alert.id);
      if (missing && missing.length) {
        const shown = missing.slice(0, 20).join(', ');
        names.textContent = 'Not seen by: ' + shown + (missing.length > 20 ? ' and ' + (missing.length - 20) + ' more' : '');
      }
      const meta = document.createElement('small');
      meta.textContent = alert.id + ' · ' + alert.level + (alert.sent_by ? ' · ' + alert.sent_by : '');
      item.append(text, count, names, meta);
      list.append(item);
    }
  }

  async function loadAll() {
    const [zones, messages, active] = await Promise.all(
      [call('GET', 'zones'), call('GET', 'messages'), call('GET', 'alerts')]);
    const zoneBox = $('zones');
    zoneBox.textContent = '';
    for (const zone of zones.zones) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = zone.name;
      label.append(box, document.createTextNode(zone.name));
      zoneBox.append(label);
    }
    const canned = $('canned');
    canned.length = 1;
    for (const message of messages.messages) {
      const option = document.createElement('option');
      option.value = message.text;
      option.textContent = message.name;
      canned.append(option);
    }
    alerts.clear();
    for (const alert of active.alerts) alerts.set(alert.id, alert);
    render();
  }

  function watch() {
    if (events) events.close();
    events = new EventSource('/api/v1/events');
    events.onmessage = (event) => {
      const alert = JSON.parse(event.data);
      alerts.set(alert.id, alert);
      render();
      if (alert.active) refreshReport(alert.id);
    };
  }

  function loggedOn(user) {
    $('password').value = '';
    $('logon').hidden = true;
    $('send').hidden = false;
    $('active').hidden = false;
    $('logoff').hidden = false;
    $('who').textContent = user;
    loadAll().catch((e) => { $('send-error').textContent = e.message; });
    watch();
  }

  $('logon-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    $('logon-error').textContent = '';
    $('logon-button').disabled = true;
    try {
      const answer = await call('POST', 'session', { user: $('user').value, password: $('password').value });
      csrf = answer.csrf;
      loggedOn(answer.user);
    } catch (e) {
      $('password').value = '';
      $('logon-error').textContent = e.message;
    } finally {
      $('logon-button').disabled = false;
    }
  });

  $('logoff').addEventListener('click', async () => {
    try { await call('DELETE', 'session'); } catch (e) { /* gone already */ }
    location.reload();
  });

  $('canned').addEventListener('change', () => {
    if ($('canned').value) $('message').value = $('canned').value;
  });
  $('level').addEventListener('change', showLevel);
  showLevel();

  $('send-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    $('send-error').textContent = '';
    const order = {
      message: $('message').value, level: $('level').value,
      exercise: $('exercise').checked, dismiss: $('dismiss').checked,
    };
    if ($('sound').value) order.sound = $('sound').value;
    if ($('timer').value) order.timer = Number($('timer').value);
    order.zones = [...document.querySelectorAll('#zones input:checked')].map((box) => box.value);
    if (!confirm('Send this alert now?')) return;
    try {
      const sent = await call('POST', 'alerts', order);
      const alert = await call('GET', 'alerts/' + encodeURIComponent(sent.id));
      alerts.set(alert.id, alert);
      render();
      refreshReport(alert.id);
    } catch (e) {
      $('send-error').textContent = e.message;
    }
  });

  $('clear-all').addEventListener('click', async () => {
    try {
      await call('POST', 'clear');
      for (const alert of alerts.values()) alert.active = false;
      render();
    } catch (e) {
      $('send-error').textContent = e.message;
    }
  });
})();
