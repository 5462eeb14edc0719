#!/usr/bin/env bash
# Writes the request bodies our clients send (captured at the stand-in) and
# type-checks them with tsc against the providers' npm packages; then makes
# sure tsc does refuse a few wrong bodies, so a pass means something.
#   check_request_types.sh BODIES_TOOL THIS_FOLDER WORK_FOLDER
set -u
tool=$1
here=$2
work=$3
skip=77

if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed, so the request bodies cannot be type-checked."
  exit $skip
fi
if [ ! -f "$here/node_modules/typescript/bin/tsc" ]; then
  echo "skipped: $here/node_modules is missing; run 'npm ci' in that folder to type-check the request bodies."
  exit $skip
fi

tsc=(node "$here/node_modules/typescript/bin/tsc" --strict --noEmit --skipLibCheck
     --target es2022 --module nodenext --moduleResolution nodenext)

mkdir -p "$work"
# The generated file resolves the packages the way a file of this folder would.
ln -sfn "$here/node_modules" "$work/node_modules"
rm -f "$work/bodies.ts"
AVREL_SOURCE_DIR=${AVREL_SOURCE_DIR:-$(cd "$here/../.." && pwd)} "$tool" "$work/bodies.ts" || exit 1

if ! "${tsc[@]}" "$work/bodies.ts"; then
  echo "FAILED: a request body does not match the provider's published type (see $work/bodies.ts)."
  exit 1
fi

for wrong in "$here"/wrong/*.ts; do
  if out=$("${tsc[@]}" "$wrong" 2>&1); then
    echo "FAILED: tsc accepted $wrong, which holds a wrong body; the check is not checking."
    exit 1
  fi
  if grep -q "TS2307" <<<"$out" || ! grep -q "error TS" <<<"$out"; then
    echo "FAILED: tsc refused $wrong for another reason than its body:"
    echo "$out"
    exit 1
  fi
done
echo "request bodies match the providers' types"
