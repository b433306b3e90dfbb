#!/usr/bin/env python3
"""The report and the export of the built program, run as a user runs them: no display (DISPLAY
and WAYLAND_DISPLAY unset), output read from stdout, errors from stderr, the exit code checked.

    run_cli_tests.py --program build/sentrova --source .   [--update-golden]

The program is copied into a temporary folder so that a country file can lie beside it.
"""
import argparse
import csv
import gzip
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_program(program, args, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["TZ"] = "UTC"
    env["LC_ALL"] = "C.UTF-8"
    return subprocess.run([program] + args, cwd=cwd, env=env, capture_output=True, timeout=120)


# ---- A small JSON Schema check: the keywords docs/report-schema.json uses ----

TYPES = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None)}


def schema_errors(schema, value, path="$"):
    if schema is True:
        return []
    errors = []
    if "const" in schema and value != schema["const"]:
        errors.append("%s: %r is not %r" % (path, value, schema["const"]))
    if "enum" in schema and value not in schema["enum"]:
        errors.append("%s: %r not in %r" % (path, value, schema["enum"]))
    if "type" in schema:
        types = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        ok = any((isinstance(value, int) and not isinstance(value, bool)) if t == "integer"
                 else isinstance(value, TYPES[t]) and not (t != "boolean" and isinstance(value, bool))
                 for t in types)
        if not ok:
            return errors + ["%s: %r is not of type %s" % (path, value, types)]
    if "minItems" in schema and isinstance(value, list) and len(value) < schema["minItems"]:
        errors.append("%s: fewer than %d items" % (path, schema["minItems"]))
    if "minimum" in schema and isinstance(value, int) and value < schema["minimum"]:
        errors.append("%s: %r below %r" % (path, value, schema["minimum"]))
    if isinstance(value, dict):
        props = schema.get("properties", {})
        for key in schema.get("required", []):
            if key not in value:
                errors.append("%s: %s missing" % (path, key))
        for key, item in value.items():
            if key in props:
                errors += schema_errors(props[key], item, path + "." + key)
            elif schema.get("additionalProperties") is False:
                errors.append("%s: unexpected %s" % (path, key))
    if isinstance(value, list) and "items" in schema:
        for index, item in enumerate(value):
            errors += schema_errors(schema["items"], item, "%s[%d]" % (path, index))
    return errors


class CliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="sentrova-cli-")
        cls.data = os.path.join(ARGS.source, "tests", "data", "report")
        # The program with a country file beside it, and one without.
        cls.with_countries = os.path.join(cls.tmp, "with", "sentrova")
        cls.without_countries = os.path.join(cls.tmp, "without", "sentrova")
        for program in (cls.with_countries, cls.without_countries):
            os.makedirs(os.path.dirname(program))
            shutil.copy2(ARGS.program, program)
        shutil.copy(os.path.join(cls.data, "dbip-country-lite-test.csv"),
                    os.path.dirname(cls.with_countries))
        # The working folder holds the pattern files and the log.
        cls.work = os.path.join(cls.tmp, "work")
        os.makedirs(cls.work)
        for name in ("BotAgents.txt", "BotRequests.txt", "small-access.log"):
            shutil.copy(os.path.join(cls.data, name), cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_ok(self, args, program=None):
        result = run_program(program or self.with_countries, args, self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return result.stdout

    def check_golden(self, name, output):
        path = os.path.join(self.data, name)
        if ARGS.update_golden:
            with open(path, "wb") as f:
                f.write(output)
        with open(path, "rb") as f:
            self.assertEqual(output.decode("utf-8"), f.read().decode("utf-8"), name)

    def test_text_report_matches_golden(self):
        self.check_golden("report.txt", self.run_ok(["--report", "small-access.log"]))

    def test_json_report_matches_golden_and_schema(self):
        output = self.run_ok(["--report=json", "small-access.log"])
        self.check_golden("report.json", output)
        with open(os.path.join(ARGS.source, "docs", "report-schema.json")) as f:
            schema = json.load(f)
        report = json.loads(output.decode("utf-8"))
        self.assertEqual(schema_errors(schema, report), [])
        self.assertEqual(report["version"], schema["properties"]["version"]["const"])

    def test_json_options_and_no_country_file(self):
        output = self.run_ok(["--top", "2", "--exclude-bots", "--exclude-failed",
                              "--report=json", "small-access.log"], self.without_countries)
        report = json.loads(output.decode("utf-8"))
        self.assertIsNone(report["countries"])
        self.assertEqual(report["options"], {"top": 2, "exclude_bots": True,
                                             "exclude_failed": True})
        self.assertEqual(report["top_requests"], [{"request": "GET / HTTP/1.1", "count": 2},
                                                  {"request": "GET /about HTTP/1.1", "count": 1}])
        # Every bot client is listed, whatever --top says.
        self.assertEqual([b["address"] for b in report["bots"]], ["198.51.100.5", "203.0.113.9"])
        text = self.run_ok(["--report", "--top=1", "small-access.log"], self.without_countries)
        self.assertIn(b"Countries: no country file found\n", text)
        self.assertIn(b"Top 1 bot clients:\n  3  198.51.100.5: request contains \"/.env\" "
                      b"at record 5\n", text)
        self.assertNotIn(b"203.0.113.9", text)

    def test_exit_codes_and_one_line_errors(self):
        os.makedirs(os.path.join(self.work, "folder"), exist_ok=True)
        unreadable = os.path.join(self.work, "unreadable.log")
        with open(unreadable, "w") as f:
            f.write("x\n")
        os.chmod(unreadable, 0)
        cases = [
            (["--report", "missing.log"], 1),
            (["--export=csv", "missing.log"], 1),
            (["--report", "folder"], 1),
            (["--report"], 2),
            (["--report", "small-access.log", "missing.log"], 1),
            (["--report=xml", "small-access.log"], 2),
            (["--export=tsv", "small-access.log"], 2),
            (["--report", "--export=csv", "small-access.log"], 2),
            (["--export=csv", "--top", "3", "small-access.log"], 2),
            (["--top", "3", "small-access.log"], 2),
            (["--report", "--top", "small-access.log"], 2),
            (["--report", "--top", "-1", "small-access.log"], 2),
            (["--report", "--dev", "small-access.log"], 2),
        ]
        if os.geteuid() != 0:
            cases.append((["--report", "unreadable.log"], 1))
        for args, code in cases:
            result = run_program(self.with_countries, args, self.work)
            self.assertEqual(result.returncode, code, args)
            self.assertEqual(result.stdout, b"", args)
            self.assertTrue(result.stderr.startswith(b"sentrova: "), args)
            self.assertEqual(result.stderr.count(b"\n"), 1, args)
        # An empty log is no error: a report of nothing.
        with open(os.path.join(self.work, "empty.log"), "w"):
            pass
        self.assertIn(b"Records: 0\n", self.run_ok(["--report", "empty.log"]))

    def test_several_files_read_as_one_log(self):
        """The log cut in two, the later part named first and the earlier one gzipped: the
        report and the export are those of the whole log (files are read oldest first)."""
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            lines = f.read().splitlines(keepends=True)
        half = len(lines) // 2
        with gzip.open(os.path.join(self.work, "earlier.log.gz"), "wb") as f:
            f.write(b"".join(lines[:half]))
        with open(os.path.join(self.work, "later.log"), "wb") as f:
            f.write(b"".join(lines[half:]))
        parts = ["later.log", "earlier.log.gz"]
        whole = json.loads(self.run_ok(["--report=json", "small-access.log"]).decode("utf-8"))
        joined = json.loads(self.run_ok(["--report=json"] + parts).decode("utf-8"))
        self.assertEqual(joined["files"], parts)
        self.assertEqual(joined["load"], {"outcome": "complete", "outcome_file": None})
        for report in (whole, joined):
            del report["files"]
        self.assertEqual(joined, whole)
        self.assertEqual(self.run_ok(["--export=csv"] + parts),
                         self.run_ok(["--export=csv", "small-access.log"]))
        text = self.run_ok(["--report"] + parts)
        self.assertTrue(text.startswith(b"Files (read as one log, oldest first): later.log, "
                                        b"earlier.log.gz\nRecords: "), text[:120])

    def test_a_cut_compressed_log_is_reported_as_incomplete(self):
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            packed = gzip.compress(f.read())
        with open(os.path.join(self.work, "cut.log.gz"), "wb") as f:
            f.write(packed[:len(packed) * 2 // 3])
        report = json.loads(self.run_ok(["--report=json", "cut.log.gz"]).decode("utf-8"))
        self.assertEqual(report["load"], {"outcome": "ended_early", "outcome_file": None})
        self.assertIn(b"\nLoad incomplete: the file ended early; the figures cover what was read "
                      b"before\n", self.run_ok(["--report", "cut.log.gz"]))

    def test_export_reads_back_as_the_records(self):
        sys.path.insert(0, os.path.join(ARGS.source, "tests", "e2e"))
        import logmodel
        model = logmodel.LogModel(os.path.join(self.work, "small-access.log"),
                                  os.path.join(self.work, "BotAgents.txt"),
                                  os.path.join(self.work, "BotRequests.txt"))
        output = self.run_ok(["--export=csv", "small-access.log"])
        # Bytes are kept: read them back one to one as latin-1.
        rows = list(csv.reader(io.StringIO(output.decode("latin-1"), newline="")))
        self.assertEqual(rows[0], ["address", "time", "date_text", "status_text", "status",
                                   "request", "user_agent", "category", "country"])
        self.assertEqual(len(rows) - 1, len(model.records))
        countries = {"192.0.2": "ZZ", "198.51.100": "YY"}
        for row, record in zip(rows[1:], model.records):
            address = logmodel.ip_text(record.ip)
            expected = [address, row[1], record.date_text.decode("latin-1"),
                        record.status_text.decode("latin-1"), str(record.status),
                        record.request.decode("latin-1"), record.agent.decode("latin-1"),
                        "Bot" if record.ip in model.bots else "General",
                        countries.get(address.rsplit(".", 1)[0], "")]
            self.assertEqual(row, expected)
        self.assertEqual(rows[1][1], "2023-10-10T13:55:36+02:00")

    def test_sample_log_figures_match_the_model(self):
        sys.path.insert(0, os.path.join(ARGS.source, "tests", "e2e"))
        import logmodel
        sample = os.path.join(ARGS.source, "data", "sample-access.log")
        agents = os.path.join(ARGS.source, "data", "BotAgents.txt")
        requests = os.path.join(ARGS.source, "data", "BotRequests.txt")
        work = os.path.join(self.tmp, "sample")
        os.makedirs(work, exist_ok=True)
        shutil.copy(agents, work)
        shutil.copy(requests, work)
        result = run_program(self.without_countries, ["--report=json", sample], work)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout.decode("utf-8"))
        model = logmodel.LogModel(sample, agents, requests)
        self.assertEqual(report["records"], len(model.records))
        self.assertEqual(report["distinct_clients"], len({r.ip for r in model.records}))
        self.assertEqual(report["bot_clients"], len(model.bots))
        groups = model.groups("request", "", False, False)
        top = sorted(groups.items(), key=lambda g: (-len(g[1]), g[0]))[:10]
        self.assertEqual([(g["request"], g["count"]) for g in report["top_requests"]],
                         [(t.decode("utf-8", "replace"), len(i)) for t, i in top])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--update-golden", action="store_true")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.source = os.path.abspath(ARGS.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
