// Runs metar-decode and the metar-taf-parser oracle over one METAR file and
// lists every report where they disagree on a shared field (wind, visibility,
// clouds, temperature, dew point, QNH), grouped by field.
// Usage: node compare.js <metar-decode binary> <metar file> [--all]
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");

const [bin, file] = process.argv.slice(2);
const all = process.argv.includes("--all");
if (!bin || !file) {
  console.error("usage: node compare.js <metar-decode> <metar file> [--all]");
  process.exit(2);
}
const input = fs.readFileSync(file);
const lines = input.toString("utf8").split("\n").filter((l, i, a) => i < a.length - 1 || l !== "");
const ours = execFileSync(bin, { input, maxBuffer: 1 << 30 }).toString("utf8").trim().split("\n").map((l) => JSON.parse(l));
const theirs = execFileSync("node", [path.join(__dirname, "oracle.js")], { input, maxBuffer: 1 << 30 })
  .toString("utf8").trim().split("\n").map((l) => JSON.parse(l));
if (ours.length !== lines.length || theirs.length !== lines.length) {
  console.error(`line counts differ: input ${lines.length}, metar-decode ${ours.length}, oracle ${theirs.length}`);
  process.exit(1);
}

const COVER = { None: null, Few: "FEW", Scattered: "SCT", Broken: "BKN", Overcast: "OVC", VerticalVisibility: "VV" };
const near = (a, b, tol) => (a === null && b === null) || (a !== null && b !== null && Math.abs(a - b) <= tol);

function ourFields(o) {
  if (o.station === null) return null;
  const vis = o.visibility_m !== null ? o.visibility_m : o.visibility_sm !== null ? o.visibility_sm * 1609.344 : null;
  return {
    wind: o.wind ? { direction_deg: o.wind.direction_deg, speed_kt: o.wind.speed_kt, gust_kt: o.wind.gust_kt } : null,
    visibility_m: vis,
    // Layers without cloud (NSC, CAVOK, CLR...) have no counterpart in the oracle's list.
    clouds: o.clouds.filter((c) => c.cover !== "None").map((c) => ({ cover: COVER[c.cover], height_ft: c.height_ft })),
    temperature_c: o.temperature_c,
    dew_point_c: o.dew_point_c,
    qnh_hpa: o.qnh_hpa,
  };
}
function theirFields(t) {
  if (t.error) return null;
  return {
    wind: t.wind,
    visibility_m: t.visibility_m,
    clouds: t.clouds.filter((c) => !["NSC", "SKC", "CLR", "NCD"].includes(c.cover)),
    temperature_c: t.temperature_c,
    dew_point_c: t.dew_point_c,
    qnh_hpa: t.qnh_hpa,
  };
}
const same = {
  wind: (a, b) => JSON.stringify(a) === JSON.stringify(b),
  visibility_m: (a, b) => near(a, b, 0.5),
  clouds: (a, b) => JSON.stringify(a) === JSON.stringify(b),
  temperature_c: (a, b) => a === b,
  dew_point_c: (a, b) => a === b,
  qnh_hpa: (a, b) => near(a, b, 0.05),
};

const diffs = {};
let refused = { ours: [], theirs: [] };
let compared = 0;
for (let i = 0; i < lines.length; i++) {
  const a = ourFields(ours[i]);
  const b = theirFields(theirs[i]);
  if (!a || !b) {
    if (!a && b) refused.ours.push(lines[i]);
    if (a && !b) refused.theirs.push(`${lines[i]}  [${theirs[i].error}]`);
    continue;
  }
  compared++;
  for (const f of Object.keys(same)) {
    if (!same[f](a[f], b[f])) {
      (diffs[f] = diffs[f] || []).push({ line: i + 1, report: lines[i], ours: a[f], oracle: b[f] });
    }
  }
}
console.log(`reports: ${lines.length}; compared: ${compared}; dropped by metar-decode only: ${refused.ours.length}; refused by the oracle only: ${refused.theirs.length}`);
for (const f of Object.keys(same)) {
  const d = diffs[f] || [];
  console.log(`\n== ${f}: ${d.length} disagreements`);
  for (const x of all ? d : d.slice(0, 15)) {
    console.log(`  line ${x.line}: ${x.report}\n    metar-decode ${JSON.stringify(x.ours)}\n    oracle       ${JSON.stringify(x.oracle)}`);
  }
}
console.log(`\n== dropped by metar-decode only (${refused.ours.length})`);
for (const l of all ? refused.ours : refused.ours.slice(0, 15)) console.log("  " + l);
console.log(`\n== refused by the oracle only (${refused.theirs.length})`);
for (const l of all ? refused.theirs : refused.theirs.slice(0, 15)) console.log("  " + l);
