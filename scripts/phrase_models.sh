#!/usr/bin/env bash
# Makes resources/Phrases/{ja,zh-hans,zh-hant}.json, the phrase models by which Japanese and
# Chinese labels wrap between phrases (see src/base/phrase_breaks.h), from the BudouX package
# of the npm registry (Apache-2.0, see resources/Phrases/NOTICE). They were made once, with the
# version below; run again only to take a newer model:
#
#   scripts/phrase_models.sh [VERSION]      default 0.9.2
#
# The package carries each model as a JavaScript module, `export const model = {…};`, whose
# object is plain JSON: feature groups (UW1…UW6, BW1…BW3, TW1…TW4), each mapping one to three
# characters to an integer score. It is written here with one group per line.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
version="${1:-0.9.2}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "budoux@$version" >/dev/null && tar xzf budoux-*.tgz)
for model in ja zh-hans zh-hant; do
    python3 - "$work/package/module/data/models/$model.js" "$top/resources/Phrases/$model.json" <<'PY'
import json, re, sys
source, target = sys.argv[1], sys.argv[2]
text = open(source, encoding="utf-8").read()
body = re.search(r"export const model = (\{.*\});", text, re.S).group(1)
model = json.loads(body)
assert all(isinstance(v, int) for group in model.values() for v in group.values())
lines = [json.dumps(name) + ": " + json.dumps(group, ensure_ascii=False, separators=(",", ":"))
         for name, group in model.items()]
with open(target, "w", encoding="utf-8") as out:
    out.write("{\n" + ",\n".join(lines) + "\n}\n")
PY
    echo "resources/Phrases/$model.json from budoux $version"
done
