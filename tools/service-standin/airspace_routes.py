"""openAIP airspace, the terrain-elevation API and the web-search service for
the stand-in:

  GET  /api/airspaces?pos=LAT,LON&dist=M&page=N&limit=L   header x-openaip-api-key
       {"items": [...], "page": N, "nextPage": N+1 or null}
  GET  /v1/mapzen?locations=LAT,LON
       {"results": [{"dataset": "mapzen", "elevation": metres, "location": {...}}], "status": "OK"}
  POST /search   header "Authorization: Bearer <key>", body {"query": ..., ...}
       {"query": ..., "results": [{"title", "url", "content", "score"}], "response_time": 0.1}

Without the key header (or bearer) a route answers 401. By default the
airspace route serves two pages around the asked position (the first with an
item whose name is blank, which a client skips); the elevation route answers
25 m; the search answers four results, one of them on a site outside any
reference list. Besides the shared faults an answer may give "items" and
"nextPage" (airspace), "elevation" (terrain) or "results" (search) to serve
instead.
"""

import json
from urllib.parse import parse_qs, urlsplit


def _query(handler):
    return parse_qs(urlsplit(handler.path).query)


def _position(text):
    try:
        lat, lon = (float(x) for x in text.split(",", 1))
        return lat, lon
    except (ValueError, AttributeError):
        return None


def _box(lat, lon, half):
    ring = [[lon - half, lat - half], [lon + half, lat - half], [lon + half, lat + half],
            [lon - half, lat + half], [lon - half, lat - half]]
    return {"type": "Polygon", "coordinates": [ring]}


def _item(name, kind, icao_class, lat, lon, half, lower, upper):
    item = {"_id": name.replace(" ", "-").lower(), "name": name, "type": kind, "country": "AR",
            "geometry": _box(lat, lon, half), "lowerLimit": lower, "upperLimit": upper}
    if icao_class is not None:
        item["icaoClass"] = icao_class
    return item


def _pages(lat, lon):
    feet_msl = lambda v: {"value": v, "unit": 1, "referenceDatum": 1}
    return {
        1: [
            _item("AEROPARQUE CTR", 4, 3, lat, lon, 0.1, {"value": 0, "unit": 1, "referenceDatum": 0}, feet_msl(2500)),
            _item("BUENOS AIRES TMA", 7, 2, lat, lon, 0.8, feet_msl(2500), {"value": 245, "unit": 6, "referenceDatum": 2}),
            _item("   ", 1, None, lat, lon, 0.2, feet_msl(0), feet_msl(1000)),
        ],
        2: [
            _item("SAR-12 RESTRICTED", 1, None, lat + 0.3, lon, 0.05,
                  {"value": 300, "unit": 0, "referenceDatum": 0}, {"value": 1500, "unit": 0, "referenceDatum": 1}),
        ],
    }


def _key_missing(handler, name):
    return not (handler.headers.get(name) or "").strip()


def register(route):
    @route("GET", "/api/airspaces")
    def airspaces(handler, body, answer):
        if _key_missing(handler, "x-openaip-api-key"):
            return handler.send_json(401, {"statusCode": 401, "message": "missing api key"})
        query = _query(handler)
        position = _position(query.get("pos", [""])[0]) or (0.0, 0.0)
        try:
            page = int(query.get("page", ["1"])[0])
        except ValueError:
            page = 1
        pages = _pages(*position)
        items = answer.get("items", pages.get(page, []))
        next_page = answer.get("nextPage", page + 1 if page + 1 in pages and "items" not in answer else None)
        handler.send_json(200, {"limit": 1000, "totalCount": sum(len(p) for p in pages.values()),
                                "totalPages": len(pages), "page": page, "nextPage": next_page, "items": items})

    @route("GET", "/v1/mapzen")
    def mapzen(handler, body, answer):
        position = _position(_query(handler).get("locations", [""])[0])
        if position is None:
            return handler.send_json(400, {"error": "Invalid locations", "status": "INVALID_REQUEST"})
        handler.send_json(200, {"results": [{"dataset": "mapzen", "elevation": answer.get("elevation", 25),
                                             "location": {"lat": position[0], "lng": position[1]}}],
                                "status": "OK"})

    @route("POST", "/search")
    def search(handler, body, answer):
        auth = handler.headers.get("Authorization") or ""
        if not auth.startswith("Bearer ") or not auth[7:].strip():
            return handler.send_json(401, {"detail": {"error": "Unauthorized: missing or invalid API key."}})
        try:
            asked = json.loads(body or b"{}")
        except ValueError:
            return handler.send_json(400, {"detail": {"error": "invalid JSON"}})
        query = asked.get("query", "")
        results = answer.get("results", [
            {"title": "  Aeronautical Information Manual  ", "url": "https://www.faa.gov/air_traffic/publications/atpubs/aim_html/",
             "content": "Vx is the speed that gives the\n\ngreatest altitude in the shortest distance.", "score": 0.9},
            {"title": "AIP Argentina", "url": "https://ais.anac.gob.ar/aip", "content": "ENR 1.4  ATS airspace classification.",
             "score": 0.8},
            {"title": "A forum", "url": "https://forum.example.com/vx", "content": "someone's opinion", "score": 0.7},
            {"title": "Best angle of climb", "url": "https://skybrary.aero/articles/climb",
             "content": " ".join(["word%d" % i for i in range(60)]), "score": 0.6},
        ])
        handler.send_json(200, {"query": query, "follow_up_questions": None, "answer": None, "images": [],
                                "results": results, "response_time": 0.1})
