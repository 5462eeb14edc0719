// Decodes METAR lines from standard input with metar-taf-parser and prints,
// one JSON object per line, the fields that metar-decode also gives, in its
// units: wind (degrees, knots), visibility (metres), clouds, temperature, dew
// point and QNH (hectopascals). A report the parser refuses prints {"error":...}.
"use strict";
const { parseMetar } = require("metar-taf-parser");
const readline = require("readline");

const MPS_TO_KT = 1.943844;
const INHG_TO_HPA = 33.863886666667;
const SM_TO_M = 1609.344;

function knots(v, unit) {
  if (v === undefined || v === null) return null;
  return unit === "MPS" ? Math.round(v * MPS_TO_KT) : v;
}

function normalise(m) {
  const out = {};
  if (m.wind) {
    out.wind = {
      direction_deg: m.wind.degrees === undefined ? null : m.wind.degrees % 360,
      speed_kt: knots(m.wind.speed, m.wind.unit),
      gust_kt: knots(m.wind.gust, m.wind.unit),
    };
    if (m.wind.speed === 0) out.wind.direction_deg = null;
  } else {
    out.wind = null;
  }
  if (m.visibility && m.visibility.value !== undefined) {
    out.visibility_m = m.visibility.unit === "SM" ? m.visibility.value * SM_TO_M : m.visibility.value;
    out.visibility_indicator = m.visibility.indicator || null;
  } else {
    out.visibility_m = null;
  }
  out.clouds = (m.clouds || []).map((c) => ({ cover: c.quantity, height_ft: c.height === undefined ? null : c.height }));
  out.temperature_c = m.temperature === undefined ? null : m.temperature;
  out.dew_point_c = m.dewPoint === undefined ? null : m.dewPoint;
  if (m.altimeter) {
    out.qnh_hpa = m.altimeter.unit === "inHg" ? m.altimeter.value * INHG_TO_HPA : m.altimeter.value;
  } else {
    out.qnh_hpa = null;
  }
  return out;
}

const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
const lines = [];
rl.on("line", (line) => {
  let o;
  try {
    o = normalise(parseMetar(line.trim()));
  } catch (e) {
    o = { error: String(e && e.message ? e.message : e) };
  }
  lines.push(JSON.stringify(o));
  if (lines.length >= 512) process.stdout.write(lines.splice(0).join("\n") + "\n");
});
rl.on("close", () => {
  if (lines.length) process.stdout.write(lines.join("\n") + "\n");
});
