"""The aviation weather service's data API for the stand-in:

  GET /api/data/metar?ids=A,B&format=json   rows {"icaoId", "rawOb", ...}
  GET /api/data/taf?ids=A,B&format=json     rows {"icaoId", "rawTAF", "issueTime", "validTimeFrom", "validTimeTo"}

Reports come from a small built-in set of real reports, or, when the
environment variable AVREL_STANDIN_WEATHER_DIR (or the stand-in's argument
--weather-dir, which a Windows test program can pass) names a folder, from its
metar.txt and taf.txt (one report per line; every line of a station asked for
is served, in file order). Statuses, delays, hangs and whole bodies are
scripted with the shared answer fields; an answer may also give "metars" or
"tafs" (lists of report texts) to serve instead of the loaded ones.
"""

import os
import re
from urllib.parse import parse_qs, urlsplit

BUILT_IN_METARS = [
    "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000",
    "SABE 262100Z 27007KT 9999 FEW030 BKN200 18/M04 Q1018",
    "SADF 231100Z 14005KT 9999 FEW042 13/08 Q1023 RMK PP000",
    "SUMU 262100Z 28003KT CAVOK 14/M03 Q1018 NOSIG",
    "SAAR 272200Z 27002KT CAVOK 32/21 Q1007",
]
BUILT_IN_TAFS = [
    "TAF SUMU 242330Z 2500/2524 33005KT 9999 FEW020 OVC080 TX16/2518Z TN11/2511Z "
    "TEMPO 2500/2504 VRB15G25KT 3000 TSRA BR BKN015 FEW040CB BKN060 BECMG 2506/2509 26010KT",
]

_LEAD_WORDS = {"METAR", "SPECI", "TAF", "AMD", "COR", "RTD"}
_STATION = re.compile(r"^[A-Z0-9]{4}$")


def station_of(report):
    for word in report.split():
        if word in _LEAD_WORDS:
            continue
        return word if _STATION.match(word) else None
    return None


def _load(lines):
    by_station = {}
    for line in lines:
        line = line.strip()
        station = station_of(line) if line else None
        if station:
            by_station.setdefault(station, []).append(line)
    return by_station


def _read_lines(folder, name):
    try:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


METARS = {}
TAFS = {}


def use_folder(folder):
    """Serves the reports of `folder` (none: the built-in set)."""
    METARS.clear()
    METARS.update(_load(_read_lines(folder, "metar.txt") if folder else BUILT_IN_METARS))
    TAFS.clear()
    TAFS.update(_load(_read_lines(folder, "taf.txt") if folder else BUILT_IN_TAFS))


use_folder(os.environ.get("AVREL_STANDIN_WEATHER_DIR"))


def _asked(handler):
    query = parse_qs(urlsplit(handler.path).query)
    ids = []
    for part in ",".join(query.get("ids", [])).split(","):
        part = part.strip().upper()
        if part and part not in ids:
            ids.append(part)
    return ids


def _reports(table, ids, scripted):
    if scripted is not None:
        return list(scripted)
    out = []
    for ident in ids:
        out.extend(table.get(ident, []))
    return out


def register(route):
    @route("GET", "/api/data/metar")
    def metar(handler, body, answer):
        rows = [{"icaoId": station_of(r), "rawOb": r, "metarType": "METAR"}
                for r in _reports(METARS, _asked(handler), answer.get("metars"))]
        handler.send_json(200, rows)

    @route("GET", "/api/data/taf")
    def taf(handler, body, answer):
        rows = [{"icaoId": station_of(r), "rawTAF": r,
                 "issueTime": "2024-05-01T12:30:00.000Z", "validTimeFrom": 1714564800, "validTimeTo": 1714651200}
                for r in _reports(TAFS, _asked(handler), answer.get("tafs"))]
        handler.send_json(200, rows)
