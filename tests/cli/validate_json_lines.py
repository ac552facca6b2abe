#!/usr/bin/env python3
"""Checks every --json line the command line tests made against the record
schema: each file under the folder holds the standard output of one run of
beanpod-cli with --json. Every line must be one object that the schema
takes, and a run must end with exactly one summary, its last line.

usage: validate_json_lines.py SCHEMA FOLDER
"""
import json
import pathlib
import sys

import jsonschema


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema)
    validator.check_schema(schema)
    runs = sorted(pathlib.Path(sys.argv[2]).glob("*.jsonl"))
    faults = []
    lines = 0
    for run in runs:
        text = run.read_text(encoding="utf-8")
        if not text:
            faults.append(f"{run.name}: no JSON object at all (a run writes at least its summary)")
            continue
        if not text.endswith("\n"):
            faults.append(f"{run.name}: the last line has no line end")
        types = []
        for number, line in enumerate(text.splitlines(), 1):
            lines += 1
            where = f"{run.name}:{number}"
            try:
                record = json.loads(line)
            except ValueError as error:
                faults.append(f"{where}: not JSON ({error}): {line[:200]}")
                continue
            for error in validator.iter_errors(record):
                path = "/".join(str(p) for p in error.absolute_path) or "(object)"
                faults.append(f"{where}: {path}: {error.message}: {line[:300]}")
            types.append(record.get("type") if isinstance(record, dict) else None)
        summaries = types.count("summary")
        if summaries != 1:
            faults.append(f"{run.name}: {summaries} summary objects, not one")
        elif types[-1] != "summary":
            faults.append(f"{run.name}: the summary is not the last line")
    for fault in faults:
        print(fault)
    print(f"{len(runs)} runs, {lines} lines, {len(faults)} faults")
    # No line at all means the runs were not collected: that proves nothing.
    return 1 if faults or lines == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
