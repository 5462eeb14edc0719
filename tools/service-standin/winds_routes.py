"""Winds aloft for the stand-in:

  GET  /cgi-bin/filter_gfs_0p25.pl?...   NOAA's GFS grib filter, answered in GRIB2
  POST /api/point-forecast/v2            Windy's point forecast, answered in JSON

The GFS route serves tests/world/fixtures/grib2/gfs44.grib2 (u, v, T and gh
at the 11 levels, 17 x 17 points), or the file named by the environment
variable AVREL_STANDIN_GFS_FILE, with a Content-Length. Answer fields:
  grib_file       serve this file instead
  chunked_bytes   send that many bytes of zeros in 64 KiB chunks, without a
                  Content-Length (the streamed size cap)
  announce_bytes  announce that Content-Length and send nothing (the cap
                  checked before reading)
The Windy route answers a fixed forecast for every level it is asked for;
the shared fields (status, json, body, delay_ms, hang) script both routes.
"""

import json
import os

_HERE = os.path.dirname(os.path.abspath(__file__))
GFS_FILE = os.environ.get("AVREL_STANDIN_GFS_FILE") or os.path.join(
    _HERE, "..", "..", "tests", "world", "fixtures", "grib2", "gfs44.grib2")

# Windy's answer: one value per forecast time, u and v in m/s, temp in K.
WINDY_LEVELS = {"surface": (1.0, -2.0, 291.15), "950h": (3.0, -4.0, 288.15), "900h": (-5.0, 0.0, 285.15),
                "850h": (0.0, -10.0, 283.15), "800h": (4.0, 4.0, 280.15), "700h": (8.0, -6.0, 275.15),
                "600h": (10.0, 0.0, 268.15), "500h": (15.0, 5.0, 258.15), "400h": (20.0, 10.0, 245.15),
                "300h": (25.0, 5.0, 230.15)}


def _windy_answer(body):
    try:
        asked = json.loads(body or b"{}").get("levels") or list(WINDY_LEVELS)
    except ValueError:
        asked = list(WINDY_LEVELS)
    out = {"ts": [1714564800000], "units": {"wind_u-surface": "m*s-1"}}
    for name in asked:
        if name in WINDY_LEVELS:
            u, v, t = WINDY_LEVELS[name]
            out[f"wind_u-{name}"] = [u]
            out[f"wind_v-{name}"] = [v]
            out[f"temp-{name}"] = [t]
    return out


def register(route):
    @route("GET", "/cgi-bin/filter_gfs_0p25.pl")
    def gfs_filter(handler, body, answer):
        if answer.get("announce_bytes"):
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Length", str(answer["announce_bytes"]))
            handler.end_headers()
            handler.wfile.flush()
            handler.close_connection = True
            return
        if answer.get("chunked_bytes"):
            total = int(answer["chunked_bytes"])
            step = 65536
            pieces = [b"\0" * min(step, total - k) for k in range(0, total, step)]
            try:
                handler.send_pieces(200, pieces, dict(answer, piece_delay_ms=answer.get("piece_delay_ms", 0)))
            except (BrokenPipeError, ConnectionResetError):
                handler.close_connection = True  # the client stopped reading at its cap
            return
        try:
            with open(answer.get("grib_file") or GFS_FILE, "rb") as f:
                data = f.read()
        except OSError as e:
            return handler.send_json(500, {"error": {"message": str(e)}})
        handler.send_bytes(200, data, "application/octet-stream")

    @route("POST", "/api/point-forecast/v2")
    def point_forecast(handler, body, answer):
        handler.send_json(200, _windy_answer(body))
