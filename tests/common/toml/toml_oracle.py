#!/usr/bin/env python3
"""Reads TOML documents with Python's tomllib and prints, per document, whether
it was accepted and the tree it gave, in the typed form toml_test.cpp compares
with its own reader's tree. Arguments: a corpus file (cases separated by lines
"=== name") or, with --files, whole files."""
import datetime, json, math, sys, tomllib


def time_text(t):
    out = '%02d:%02d:%02d' % (t.hour, t.minute, t.second)
    if t.microsecond:
        out += ('.%06d' % t.microsecond).rstrip('0')
    return out


def offset_text(delta):
    minutes = int(delta.total_seconds() // 60)
    sign = '-' if minutes < 0 else '+'
    minutes = abs(minutes)
    return '%s%02d:%02d' % (sign, minutes // 60, minutes % 60)


def typed(v):
    if isinstance(v, bool):
        return {'boolean': v}
    if isinstance(v, int):
        return {'integer': str(v)}
    if isinstance(v, float):
        return {'float': 'nan' if math.isnan(v) else repr(v)}
    if isinstance(v, str):
        return {'string': v}
    if isinstance(v, datetime.datetime):
        text = v.date().isoformat() + 'T' + time_text(v.time())
        if v.tzinfo is not None:
            text += offset_text(v.utcoffset())
        return {'date-time': text}
    if isinstance(v, datetime.date):
        return {'date': v.isoformat()}
    if isinstance(v, datetime.time):
        return {'time': time_text(v)}
    if isinstance(v, list):
        return {'array': [typed(x) for x in v]}
    if isinstance(v, dict):
        return {'table': {k: typed(x) for k, x in v.items()}}
    raise TypeError(type(v))


def read(text):
    try:
        return {'ok': True, 'tree': typed(tomllib.loads(text))}
    except tomllib.TOMLDecodeError:
        return {'ok': False}


def main():
    cases = {}
    if sys.argv[1] == '--files':
        for path in sys.argv[2:]:
            with open(path, 'rb') as f:
                cases[path] = f.read().decode('utf-8')
    else:
        with open(sys.argv[1], encoding='utf-8') as f:
            name = None
            for line in f.read().split('\n'):
                if line.startswith('=== '):
                    name = line[4:]
                    cases[name] = ''
                elif name is not None:
                    cases[name] += line + '\n'
    json.dump({k: read(v) for k, v in cases.items()}, sys.stdout, ensure_ascii=True)


main()
