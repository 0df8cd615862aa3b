// Import panel
const SCANNING = "Scanning likely game folders…";
const SCAN_FAILED = "Scan failed";
const NO_EXPORTS = "No *-Inventory.txt exports found.";
const UNREADABLE = "Unable to read selected export";
const PLACEHOLDER = "Select a character/server…";
const VOID_LIMITED = "Void count limited to 3.";
const ASK_ZERO = "No upgrade materials found. Replace the current inventory with zeros? Check the Currency tab warning first.";
const ASK_REIMPORT = "Reimport the last file with this bank setting? Manual inventory edits will be replaced.";
const EXPORTS_FOUND = (count) => `${counted(count, "export", "exports")} found. Choose one and click Load selected.`;
const SUMMARY = (p, count) =>
  `${p.filename}: ${counted(count, "material", "materials")} in ${counted(p.found.length, "stack", "stacks")}; ` +
  `${counted(p.excluded.length, "bank stack", "bank stacks")} excluded.`;
const EXPORT_END = "-inventory.txt";

let imported = null;
let files = [];
// Numbers the reads as they start: only the latest may import, so a slow
// earlier read never overwrites the file picked last.
let reads = 0;

const status = (text, error = false) => {
  $("importStatus").textContent = text;
  $("importStatus").classList.toggle("error", error);
};

const isExport = (name) => String(name).toLowerCase().endsWith(EXPORT_END);

// "Character / Server" where the name splits cleanly, else the whole name.
const who = (name) => {
  const stem = name.slice(0, -EXPORT_END.length);
  const at = stem.lastIndexOf("_");
  const character = stem.slice(0, at);
  const server = stem.slice(at + 1);
  return at > 0 && server && !server.includes("-") ? `${character} / ${server}` : name;
};

const applyImport = () => {
  if (!imported) return;
  let p;
  try {
    p = engine.parse(imported.text, imported.name, $("bank").checked);
  } catch (e) {
    status(e.message, true);
    return;
  }
  const count = p.found.reduce((sum, row) => sum + row.count, 0);
  if (count === 0 && !confirm(ASK_ZERO)) return;
  setInputs({ ...inputs(), m: p.m, f: p.f, v: p.v });
  status(`${SUMMARY(p, count)} ${p.v > MAX_VOID ? VOID_LIMITED : ""}`);
  render();
};

// A file the browser gave, or a record of the server's latest scan.
const readFile = async (entry) => {
  const ticket = ++reads;
  try {
    let text;
    if (entry instanceof Blob) {
      text = await entry.text();
    } else {
      const reply = await api(`/api/inventory?id=${encodeURIComponent(entry.id)}`);
      if (!reply.ok) throw new Error(UNREADABLE);
      text = await reply.text();
    }
    if (ticket !== reads) return;
    imported = { text, name: entry.name };
    applyImport();
  } catch (e) {
    if (ticket === reads) status(e.message, true);
  }
};

const list = (entries) => {
  files = entries
    .filter((e) => isExport(e.name))
    .sort((a, b) => (Number(b.lastModified) || 0) - (Number(a.lastModified) || 0));
  const select = $("candidate");
  select.replaceChildren();
  $("candidates").hidden = !files.length;
  if (!files.length) {
    status(NO_EXPORTS, true);
    return;
  }
  select.append(new Option(PLACEHOLDER, ""));
  // Files of one name found in several folders show the folder the server names.
  const named = new Map();
  for (const e of files) named.set(e.name, (named.get(e.name) ?? 0) + 1);
  files.forEach((e, i) => {
    const time = e.lastModified ? new Date(e.lastModified).toLocaleString() : "";
    const folder = named.get(e.name) > 1 && typeof e.folder === "string" && e.folder;
    select.append(new Option([who(e.name), time, folder || e.webkitRelativePath || e.name].join(" · "), i));
  });
  if (files.length === 1) {
    select.value = "0";
    readFile(files[0]);
  } else {
    status(EXPORTS_FOUND(files.length));
  }
};

const listenImport = () => {
  const drop = $("drop");
  $("browse").onclick = () => $("file").click();
  $("scan").onclick = () => $("folder").click();
  $("file").onchange = () => {
    const picked = $("file").files[0];
    $("file").value = "";
    if (picked) readFile(picked);
  };
  $("folder").onchange = () => {
    const picked = [...$("folder").files];
    $("folder").value = "";
    list(picked);
  };
  $("load").onclick = () => {
    const at = $("candidate").value;
    if (at !== "") readFile(files[Number(at)]);
  };
  $("find").onclick = async () => {
    status(SCANNING);
    try {
      const reply = await api("/api/inventories");
      if (!reply.ok) throw new Error(SCAN_FAILED);
      list(asList((await reply.json())?.files));
    } catch (e) {
      status(e.message, true);
    }
  };
  $("bank").addEventListener("change", () => {
    if (imported && confirm(ASK_REIMPORT)) applyImport();
  });
  for (const type of ["dragenter", "dragover"]) {
    drop.addEventListener(type, (e) => {
      e.preventDefault();
      drop.classList.add("over");
    });
  }
  drop.addEventListener("dragleave", (e) => {
    if (!drop.contains(e.relatedTarget)) drop.classList.remove("over");
  });
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    const dropped = [...e.dataTransfer.files];
    if (dropped.length === 1) readFile(dropped[0]);
    else list(dropped);
  });
  // A file dropped where nothing takes it makes the browser leave the planner to show the
  // file, so the rest of the page refuses files. Text may still be dragged into fields.
  const carriesFiles = (e) => e.dataTransfer?.types.includes("Files");
  addEventListener("dragover", (e) => {
    if (e.defaultPrevented || !carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "none";
  });
  addEventListener("drop", (e) => {
    if (carriesFiles(e)) e.preventDefault();
  });
};
