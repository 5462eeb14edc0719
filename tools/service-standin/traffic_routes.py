"""The public ADS-B aggregator's point query and Flightradar24's live
positions for the stand-in:

  GET /v2/point/LAT/LON/RADIUS_NM
      {"ac": [...], "msg": "No error", "now": ms, "total": N, "ctime": ms, "ptime": 1}
  GET /api/live/flight-positions/light?bounds=N,S,W,E
      header "Authorization: Bearer <key>" and "Accept-Version: v1"
      {"data": [{"fr24_id", "hex", "callsign", "lat", "lon", "track", "alt", "gspeed", ...}]}

By default the point query answers two aircraft near the asked point (an
airliner climbing out and a light aircraft on the ground) and the live
positions answer five flights inside the box. Without the bearer key the live
positions answer 401, without "Accept-Version: v1" 400. Besides the shared
faults an answer may give "ac" (point query) or "count" (live positions, that
many flights) to serve instead.
"""

import time
from urllib.parse import parse_qs, urlsplit


def _floats(parts):
    try:
        return [float(p) for p in parts]
    except ValueError:
        return None


def _default_aircraft(lat, lon):
    return [
        {"hex": "e06442", "type": "adsb_icao", "flight": "ARG1302 ", "r": "LV-GKO", "t": "B738",
         "alt_baro": 4200, "alt_geom": 4375, "gs": 232.1, "track": 110.3, "baro_rate": 1856,
         "lat": round(lat + 0.05, 6), "lon": round(lon + 0.04, 6), "seen": 0.4, "rssi": -19.8},
        {"hex": "E0A1B2", "type": "adsb_icao", "flight": "LVFQN", "t": "c152",
         "alt_baro": "ground", "gs": 0, "lat": round(lat - 0.01, 6), "lon": round(lon + 0.01, 6), "seen": 2.1},
    ]


def _flights(box, count):
    north, south, west, east = box
    out = []
    for i in range(count):
        f = (i + 1) / (count + 1)
        out.append({"fr24_id": "3a%05x" % i, "hex": "e0%04x" % i, "callsign": "ARG%d" % (1000 + i),
                    "lat": round(south + (north - south) * f, 5), "lon": round(west + (east - west) * f, 5),
                    "track": (37 * i) % 360, "alt": 3000 + 500 * i, "gspeed": 180 + i, "vspeed": 0,
                    "squawk": "%04d" % (1200 + i), "timestamp": "2024-05-01T12:00:00Z", "source": "ADSB"})
    return out


def register(route):
    @route("GET", "/v2/point/", prefix=True)
    def point(handler, body, answer):
        parts = urlsplit(handler.path).path[len("/v2/point/"):].split("/")
        numbers = _floats(parts) if len(parts) == 3 else None
        if numbers is None:
            return handler.send_json(400, {"msg": "bad point query"})
        lat, lon, _radius = numbers
        now = int(time.time() * 1000)
        ac = answer.get("ac", _default_aircraft(lat, lon))
        handler.send_json(200, {"ac": ac, "msg": "No error", "now": now, "total": len(ac), "ctime": now, "ptime": 1})

    @route("GET", "/api/live/flight-positions/light")
    def live_positions(handler, body, answer):
        auth = handler.headers.get("Authorization") or ""
        if not auth.startswith("Bearer ") or not auth[7:].strip():
            return handler.send_json(401, {"message": "Unauthenticated."})
        if handler.headers.get("Accept-Version") != "v1":
            return handler.send_json(400, {"message": "Accept-Version v1 required"})
        bounds = parse_qs(urlsplit(handler.path).query).get("bounds", [""])[0]
        box = _floats(bounds.split(",")) if bounds.count(",") == 3 else None
        if box is None:
            return handler.send_json(400, {"message": "bounds required", "details": "north,south,west,east"})
        handler.send_json(200, {"data": _flights(box, int(answer.get("count", 5)))})
