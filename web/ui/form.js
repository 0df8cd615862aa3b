// Calculator form and saved settings
const KEY = "rankwise13";
const DEBOUNCE_MS = 180;
const DEFAULT_EXCHANGE_TO = 1;
const EXAMPLE = {
  mode: "item",
  abs: 15,
  goal: 10,
  m: [6, 0, 1, 3, 27, 2, 0, 0, 0, 0],
  f: [0, 0, 0, 0, 2, 1, 0, 0, 0, 0],
  copies: [{ xp: 0, count: 2 }],
};
const ASK_CLEAR = "Clear all material and duplicate counts?";
const ASK_RESET = "Reset all calculator settings?";
const ASK_RESET_QUEUE = (count) => `Reset all calculator settings and remove the ${UPGRADES(count)} in the upgrade queue?`;
const ASK_EXAMPLE = "Replace current counts with an example inventory?";
const BAD_EXCHANGE = "Enter valid higher-grade exchange quantities.";
const DONE_EXCHANGE = "Recorded actual exchange in calculator only.";
// A duplicate stack's controls are named by its row's number, so that rows can be told
// apart and none shares the main field's name.
const COPY_NAMES = [
  ["crank", (k) => `Duplicate stack ${k} rank`],
  ["cprogress", (k) => `Duplicate stack ${k} partial XP`],
  ["ccount", (k) => `Duplicate stack ${k} count`],
  ["remove", (k) => `Remove duplicate stack ${k}`],
];

// A field whose text the record reads otherwise, clamped or rounded, says what is used.
const USES = (x) => `uses ${grouped(x)}`;

let mode = "item";
let timer = null;
// Set while an edit waits for its calculation: the status reads "Updating…" and Apply is off.
let stale = false;

const partialMax = (r) => (r >= MAX_RANK ? 0 : 2 ** r - 1);
const rankOptions = (select) => {
  for (let r = 0; r <= MAX_RANK; r++) select.append(new Option(`+${r}`, r));
};

const addCopy = (c = { xp: 0, count: 1 }) => {
  const xp = Number(c.xp) || 0;
  const r = rank(xp);
  const select = el("select", { className: "crank" });
  rankOptions(select);
  select.value = r;
  const row = el(
    "div",
    { className: "copy" },
    el("label", {}, "Rank", select),
    el("label", {}, "Partial XP", el("input", { className: "cprogress", type: "number", inputMode: "numeric", min: 0, value: xp - threshold[r] })),
    el("label", {}, "Count", el("input", { className: "ccount", type: "number", inputMode: "numeric", min: 1, max: MAX_COPIES, value: c.count ?? 0 })),
  );
  const remove = el("button", { type: "button", className: "remove", textContent: "×" });
  remove.onclick = () => {
    // With its button gone, focus would fall to the page itself.
    const next = row.nextElementSibling?.querySelector(".remove") ?? $("addCopy");
    row.remove();
    [...$("copies").children].forEach(nameCopy);
    next.focus();
    schedule();
  };
  row.append(remove);
  $("copies").append(row);
  nameCopy(row, $("copies").children.length - 1);
};

const nameCopy = (row, at) => {
  for (const [kind, name] of COPY_NAMES) row.querySelector(`.${kind}`).setAttribute("aria-label", name(at + 1));
};

const inputs = () => {
  const r = n($("start").value, MAX_RANK);
  const counts = (t) => names.map((_, i) => n($(t + i).value));
  return {
    mode,
    abs: threshold[r] + n($("progress").value, partialMax(r)),
    goal: Math.max(n($("goal").value, MAX_RANK), r),
    m: counts("m"),
    f: counts("f"),
    v: n($("void").value, MAX_VOID),
    legacy: $("legacy").checked,
    preserve: $("preserve").checked,
    condense: $("condense").checked,
    upgradeCopies: $("upgradeCopies").checked,
    fmax: n($("fmax").value, MAX_FMAX),
    noFCondense: $("noFCondense").checked,
    fxp: names.map((_, i) => Math.max(1, n($(`fx${i}`).value, MAX_XP))),
    copies: [...$("copies").children].map((row) => {
      const cr = n(row.querySelector(".crank").value, MAX_RANK);
      return {
        xp: threshold[cr] + n(row.querySelector(".cprogress").value, partialMax(cr)),
        count: n(row.querySelector(".ccount").value, MAX_COPIES),
      };
    }),
    bank: $("bank").checked,
    // The player's choices, stored only when made, so that a record without them is as before.
    ...(standardPlan ? { standardPlan: true } : {}),
    ...($("afterQueue").checked ? { afterQueue: true } : {}),
  };
};

// Tolerates partial or foreign records: whatever is missing takes its default.
const setInputs = (record) => {
  const r = Object(record);
  mode = r.mode === "spell" ? "spell" : "item";
  const abs = Number(r.abs) || 0;
  const cur = rank(abs);
  $("start").value = cur;
  $("progress").value = abs - threshold[cur];
  $("goal").value = n(r.goal ?? MAX_RANK, MAX_RANK);
  const m = asList(r.m);
  const f = asList(r.f);
  const fxp = asList(r.fxp);
  names.forEach((_, i) => {
    $(`m${i}`).value = m[i] || 0;
    $(`f${i}`).value = f[i] || 0;
    $(`fx${i}`).value = fxp[i] ?? base.f[i];
  });
  $("void").value = r.v ?? 0;
  for (const id of ["legacy", "preserve", "noFCondense", "bank", "afterQueue"]) $(id).checked = !!r[id];
  standardPlan = !!r.standardPlan;
  for (const id of ["condense", "upgradeCopies"]) $(id).checked = r[id] !== false;
  $("fmax").value = n(r.fmax ?? DEFAULT_FMAX, MAX_FMAX);
  $("copies").replaceChildren();
  for (const c of asList(r.copies)) addCopy(Object(c));
};

const updateUI = (s) => {
  $("item").setAttribute("aria-pressed", s.mode === "item");
  $("spell").setAttribute("aria-pressed", s.mode === "spell");
  $("itemOptions").hidden = s.mode !== "item";
  const r = rank(s.abs);
  const progress = $("progress");
  progress.max = partialMax(r);
  progress.placeholder = progress.max;
  progress.disabled = r === MAX_RANK;
  $("progressHint").textContent = `0–${progress.max} XP`;
  const partial = s.abs - threshold[r];
  if (n(progress.value) !== partial) progress.value = partial;
  if (n($("goal").value, MAX_RANK) < r) $("goal").value = r;
  names.forEach((_, i) => {
    $(`f${i}`).disabled = s.legacy;
    $(`meta${i}`).textContent =
      s.mode === "item" ? `${base.m[i]} / ${s.fxp[i]} XP` : `${spell.m[i]} / ${spell.f[i]} XP`;
  });
  markUses(s);
};

// What the record holds is what the engine's clamp read from each field: a field showing
// anything else is marked, and says what is used.
const markUses = (s) => {
  const r = rank(s.abs);
  markUse($("progress"), s.abs - threshold[r]);
  names.forEach((_, i) => {
    markUse($(`m${i}`), s.m[i]);
    markUse($(`f${i}`), s.f[i]);
    markUse($(`fx${i}`), s.fxp[i]);
  });
  markUse($("void"), s.v);
  [...$("copies").children].forEach((row, k) => {
    const c = s.copies[k];
    markUse(row.querySelector(".cprogress"), c.xp - threshold[rank(c.xp)]);
    markUse(row.querySelector(".ccount"), c.count);
  });
};

let usesNotes = 0;
const markUse = (field, used) => {
  const shown = field.validity.badInput ? NaN : field.value === "" ? 0 : Number(field.value);
  // A blank field is read as 0, which says so itself; a blank override is read as 1.
  const same = shown === used && !(field.value === "" && used !== 0);
  let note = field.nextElementSibling?.classList.contains("uses") ? field.nextElementSibling : null;
  if (same && !note) return;
  if (!note) {
    // Named by the field's description, never by its label's text.
    note = el("small", { className: "uses", id: `uses${++usesNotes}` });
    note.setAttribute("aria-hidden", "true");
    field.after(note);
  }
  note.hidden = same;
  note.textContent = same ? "" : USES(used);
  const described = (field.getAttribute("aria-describedby") ?? "").split(" ").filter((id) => id && id !== note.id);
  if (!same) described.push(note.id);
  if (described.length) field.setAttribute("aria-describedby", described.join(" "));
  else field.removeAttribute("aria-describedby");
  if (same) field.removeAttribute("aria-invalid");
  else field.setAttribute("aria-invalid", "true");
};


// Pressing the mouse on a plan action takes focus from the field just typed
// in, and its `change` arrives with nothing new: disabling Apply then would
// swallow the click, and clearing the status would wipe what the action shows.
const schedule = () => {
  clearTimeout(timer);
  timer = setTimeout(settle, DEBOUNCE_MS);
  if (stale || unchanged(inputs())) return;
  stale = true;
  clearDeeper();
  showStatus("Updating…");
  $("apply").disabled = true;
};

// The end of the debounce: a record that did not change only has its
// clamped values written back into the form.
const settle = () => {
  const s = inputs();
  if (stale || !unchanged(s)) return render();
  timer = null;
  updateUI(s);
};


const exchange = () => {
  const from = n($("exchangeFrom").value, names.length - 1);
  const to = n($("exchangeTo").value, names.length - 1);
  const spent = n($("exchangeSpent").value);
  const received = n($("exchangeReceived").value);
  const have = n($(`f${from}`).value);
  if (!(to > from && spent >= 1 && received >= 1 && spent <= have)) {
    $("exchangeStatus").textContent = BAD_EXCHANGE;
    return;
  }
  $(`f${from}`).value = have - spent;
  $(`f${to}`).value = n($(`f${to}`).value) + received;
  $("exchangeStatus").textContent = DONE_EXCHANGE;
  render();
};

const build = () => {
  rankOptions($("start"));
  rankOptions($("goal"));
  $("goal").value = MAX_RANK;
  names.forEach((name, i) => {
    const row = $("inventory").insertRow();
    const meta = el("span", { id: `meta${i}` });
    row.insertCell().append(el("b", { textContent: name }), el("br"), el("small", {}, `+${i} · `, meta));
    for (const t of ["m", "f"]) {
      const field = el("input", { id: `${t}${i}`, type: "number", inputMode: "numeric", min: 0, max: MAX_COUNT, value: 0 });
      if (t === "f") field.className = "frag";
      field.setAttribute("aria-label", `${title(t, i)} count`);
      row.insertCell().append(field);
    }
    if (i < names.length - 1) $("fmax").append(new Option(name, i));
    $("exchangeFrom").append(new Option(name, i));
    $("exchangeTo").append(new Option(name, i));
    $("override").append(
      el("label", {}, `${name} item XP`,
        el("input", { id: `fx${i}`, className: "narrow", type: "number", inputMode: "numeric", min: 1, max: MAX_XP, value: base.f[i] })),
    );
    textRow($("refTable"), [name, base.m[i], base.f[i], spell.m[i], spell.f[i], `+${i}`]);
    const loss = (v) => (i < names.length - 1 ? engine.condenseLoss(v, i) : "—");
    textRow($("costTable"), [`+${i + 1}`, 2 ** i, threshold[i + 1], loss(base.m), loss(base.f)]);
  });
  $("fmax").value = DEFAULT_FMAX;
  $("exchangeTo").value = DEFAULT_EXCHANGE_TO;
};

const listen = () => {
  const form = $("form");
  form.addEventListener("input", schedule);
  form.addEventListener("change", schedule);
  form.addEventListener("submit", (e) => e.preventDefault());
  // Typing into a field that holds only 0 replaces it; a click would put the caret back.
  let selected = null;
  form.addEventListener("focusin", (e) => {
    const field = e.target;
    selected = field.type === "number" && field.value === "0" ? field : null;
    selected?.select();
  });
  form.addEventListener("mouseup", (e) => {
    if (e.target === selected) e.preventDefault();
    selected = null;
  });
  for (const id of ["item", "spell"]) {
    $(id).onclick = () => {
      mode = id;
      render();
    };
  }
  $("calculate").onclick = render;
  $("clear").onclick = () => {
    if (!confirm(ASK_CLEAR)) return;
    const zero = names.map(() => 0);
    setInputs({ ...inputs(), m: zero, f: zero, v: 0, copies: [] });
    render();
  };
  $("reset").onclick = () => {
    if (!confirm(queued.length ? ASK_RESET_QUEUE(queued.length) : ASK_RESET)) return;
    setRecord({});
    imported = null;
    // "Added … to the queue" would stand beside an empty queue.
    queueStatus("");
    render();
  };
  $("example").onclick = () => {
    if (!confirm(ASK_EXAMPLE)) return;
    setInputs(EXAMPLE);
    render();
  };
  $("resetRules").onclick = () => {
    names.forEach((_, i) => ($(`fx${i}`).value = base.f[i]));
    render();
  };
  $("addCopy").onclick = () => {
    addCopy();
    schedule();
  };
  $("exchange").onclick = exchange;
};
