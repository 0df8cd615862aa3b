// App mode and server sync: inside the executable the page keeps its settings on the server
// and keeps the server alive.
const PING_MS = 25000;

const query = new URLSearchParams(location.search);
const APP = location.protocol === "http:" && location.hostname === "127.0.0.1" && query.has("session");
const SESSION = query.get("session");

let writing = false;
let pending = null;

// The start-up load gives up after this long and the page goes on from local storage.
const LOAD_MS = 5000;

const api = (path, options = {}) =>
  fetch(path, { ...options, headers: { ...options.headers, "X-Rankwise-Session": SESSION } });

// One upload in flight; records superseded meanwhile are never sent.
const queueSave = async (s) => {
  pending = s;
  if (writing) return;
  writing = true;
  while (pending) {
    const body = JSON.stringify(pending);
    pending = null;
    try {
      await api("/api/settings", { method: "POST", headers: { "Content-Type": "application/json" }, body });
    } catch {}
  }
  writing = false;
};

// The server's copy of the settings, or undefined when it gives none in time.
const loadSettings = async () => {
  const abort = new AbortController();
  const timeout = setTimeout(() => abort.abort(), LOAD_MS);
  try {
    const reply = await api("/api/settings", { signal: abort.signal });
    if (reply.ok) return await reply.json();
  } catch {
  } finally {
    clearTimeout(timeout);
  }
  return undefined;
};

const startUp = async () => {
  // The controls answer from the start, whatever the server does.
  listen();
  listenPlan();
  listenImport();
  listenFeedback();
  listenQueue();
  listenShare();
  build();
  let record = local(KEY, {});
  if (APP) {
    // A build without the offline program has no download link at all.
    if ($("download")) $("download").hidden = true;
    $("find").hidden = false;
    setInterval(() => api("/api/ping").catch(() => {}), PING_MS);
    for (const a of document.querySelectorAll('a[href="legacy.html"]')) {
      a.href = `legacy.html?session=${encodeURIComponent(SESSION)}`;
    }
    setRecord(record);
    const shown = JSON.stringify(withQueue(inputs()));
    const stored = await loadSettings();
    // Edits made while the server was slow stand; their own calculation stores and uploads them.
    if (JSON.stringify(withQueue(inputs())) !== shown) return openAddress();
    if (stored !== undefined) record = stored;
  }
  setRecord(record);
  render();
  openAddress();
};

startUp();
