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
import ipaddress
import json
import os
import shutil
import subprocess
import re
import sys
import tempfile
import threading
import time
import unittest

ARGS = None


def program_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["TZ"] = "UTC"
    env["LC_ALL"] = "C.UTF-8"
    return env


def run_program(program, args, cwd, stdin=None, input=None, stdout=subprocess.PIPE, timeout=120):
    return subprocess.run([program] + args, cwd=cwd, env=program_env(), stdin=stdin, input=input,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=timeout)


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


class ProgramTest(unittest.TestCase):
    """The built program in a folder of its own, a working folder with the log."""

    @classmethod
    def setUpClass(cls):
        # Resolved, as the program names its own and the working folder in the report.
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="sentrova-cli-"))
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

    def run_ok_noted(self, args, program=None, cwd=None):
        """Runs a command that succeeds with notes on standard error; gives both outputs."""
        result = run_program(program or self.with_countries, args, cwd or self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout, result.stderr

    def check_golden(self, name, output):
        # The folders of a test run differ from run to run.
        output = output.replace(os.path.dirname(self.with_countries).encode(),
                                b"<program folder>").replace(self.work.encode(),
                                                             b"<working folder>")
        path = os.path.join(self.data, name)
        if ARGS.update_golden:
            with open(path, "wb") as f:
                f.write(output)
        with open(path, "rb") as f:
            self.assertEqual(output.decode("utf-8"), f.read().decode("utf-8"), name)



class CliTest(ProgramTest):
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
                                             "exclude_failed": True, "ipv6": False,
                                             "ipv6_prefix": None})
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
        with open(os.path.join(self.work, "image.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + bytes(range(256)) * 64)
        cases += [
            (["--report", "image.png"], 1),
            (["--export=csv", "image.png"], 1),
            (["--report", "--bogus", "small-access.log"], 2),
            (["--report", "-x.log"], 2),
            (["small-access.log", "small-access.log"], 2),
            (["--export=csv", "--"], 2),
        ]
        for args, code in cases:
            result = run_program(self.with_countries, args, self.work)
            self.assertEqual(result.returncode, code, args)
            self.assertEqual(result.stdout, b"", args)
            self.assertTrue(result.stderr.startswith(b"sentrova: "), args)
            self.assertEqual(result.stderr.count(b"\n"), 1, args)
        messages = [
            (["--report", "missing.log"], b"cannot read 'missing.log': No such file or directory"),
            (["--report", "folder"], b"cannot read 'folder': Is a directory"),
            (["--report", "image.png"], b"cannot read 'image.png': the file is not a text log"),
            (["--bogus"], b"unknown option '--bogus' (sentrova --help lists the options)"),
        ]
        for args, message in messages:
            result = run_program(self.with_countries, args, self.work)
            self.assertEqual(result.stderr, b"sentrova: " + message + b"\n", args)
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
        # Listed in the order read.
        self.assertEqual(joined["files"], ["earlier.log.gz", "later.log"])
        self.assertEqual(joined["load"], {"outcome": "complete", "outcome_file": None,
                                          "detail": None})
        for report in (whole, joined):
            del report["files"]
        self.assertEqual(joined, whole)
        self.assertEqual(self.run_ok(["--export=csv"] + parts),
                         self.run_ok(["--export=csv", "small-access.log"]))
        text = self.run_ok(["--report"] + parts)
        self.assertTrue(text.startswith(b"Files (read as one log, oldest first): "
                                        b"earlier.log.gz, later.log\nRecords: "), text[:120])

    def export_rows(self, args, code=0):
        result = run_program(self.with_countries, ["--export=csv"] + args, self.work)
        self.assertEqual(result.returncode, code, result.stderr)
        return result.stdout.split(b"\r\n"), result.stderr

    def test_a_cut_compressed_log_is_reported_as_incomplete(self):
        """Status 3, the records before the cut written, and one line naming the file."""
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            packed = gzip.compress(f.read())
        with open(os.path.join(self.work, "cut.log.gz"), "wb") as f:
            f.write(packed[:len(packed) * 2 // 3])
        line = (b"sentrova: 'cut.log.gz': the file ended early; the output covers what was read "
                b"before\n")
        result = run_program(self.with_countries, ["--report=json", "cut.log.gz"], self.work)
        self.assertEqual((result.returncode, result.stderr), (3, line))
        report = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual(report["load"], {"outcome": "ended_early", "outcome_file": None,
                                          "detail": None})
        result = run_program(self.with_countries, ["--report", "cut.log.gz"], self.work)
        self.assertEqual((result.returncode, result.stderr), (3, line))
        self.assertIn(b"\nLoad incomplete: the file ended early; the figures cover what was read "
                      b"before\n", result.stdout)
        whole, _ = self.export_rows(["small-access.log"])
        cut, stderr = self.export_rows(["cut.log.gz"], 3)
        self.assertEqual(stderr, line)
        # The header, some records and the end; each record is the plain log's record.
        self.assertTrue(3 < len(cut) < len(whole), (len(cut), len(whole)))
        self.assertEqual(cut[:-1], whole[:len(cut) - 1])

    def test_damaged_compressed_log_gives_status_3(self):
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            packed = bytearray(gzip.compress(f.read()))
        packed[len(packed) // 2] ^= 0x55
        with open(os.path.join(self.work, "damaged.log.gz"), "wb") as f:
            f.write(packed)
        result = run_program(self.with_countries, ["--report=json", "damaged.log.gz"], self.work)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertTrue(result.stderr.startswith(b"sentrova: 'damaged.log.gz': the file is "
                                                 b"damaged"), result.stderr)
        self.assertTrue(result.stderr.endswith(b"; the output covers what was read before\n"))
        self.assertEqual(result.stderr.count(b"\n"), 1)
        self.assertEqual(json.loads(result.stdout.decode("utf-8"))["load"]["outcome"], "damaged")
        # The records before the damage are written, each as the plain log has it.
        whole, _ = self.export_rows(["small-access.log"])
        kept, _ = self.export_rows(["damaged.log.gz"], 3)
        self.assertTrue(2 <= len(kept) < len(whole), (len(kept), len(whole)))
        self.assertEqual(kept[:-1], whole[:len(kept) - 1])

    def test_a_cut_file_in_a_set_is_named_as_given(self):
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            lines = f.read().splitlines(keepends=True)
        os.makedirs(os.path.join(self.work, "rotated"), exist_ok=True)
        half = len(lines) // 2
        packed = gzip.compress(b"".join(lines[:half]))
        with open(os.path.join(self.work, "rotated", "access.log.2.gz"), "wb") as f:
            f.write(packed[:len(packed) - 12])
        with open(os.path.join(self.work, "rotated", "access.log"), "wb") as f:
            f.write(b"".join(lines[half:]))
        result = run_program(self.with_countries, ["--report=json", "rotated/access.log",
                                                   "rotated/access.log.2.gz"], self.work)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr, b"sentrova: 'rotated/access.log.2.gz': the file ended "
                                        b"early; the output covers what was read before\n")
        report = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual(report["load"]["outcome_file"], "access.log.2.gz")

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
                                   "request", "user_agent", "category", "country",
                                   "bot_family", "bot_purpose", "bot_verification"])
        self.assertEqual(len(rows) - 1, len(model.records))
        countries = {"192.0.2": "ZZ", "198.51.100": "YY"}
        for row, record in zip(rows[1:], model.records):
            address = logmodel.ip_text(record.ip)
            expected = [address, row[1], record.date_text.decode("latin-1"),
                        record.status_text.decode("latin-1"), str(record.status),
                        record.request.decode("latin-1"), record.agent.decode("latin-1"),
                        "Bot" if record.ip in model.bots else "General",
                        countries.get(address.rsplit(".", 1)[0], ""), "", "", ""]
            self.assertEqual(row, expected)
        self.assertEqual(rows[1][1], "2023-10-10T13:55:36+02:00")

    def test_filter_limits_the_export_and_the_report_to_the_matching_records(self):
        sys.path.insert(0, os.path.join(ARGS.source, "tests", "e2e"))
        import logmodel
        model = logmodel.LogModel(os.path.join(self.work, "small-access.log"),
                                  os.path.join(self.work, "BotAgents.txt"),
                                  os.path.join(self.work, "BotRequests.txt"))
        # Each query with the plain test of a record it stands for.
        cases = [
            ("status:404", lambda r: r.status == 404),
            ("-status:2xx", lambda r: not 200 <= r.status <= 299),
            ("is:bot", lambda r: r.ip in model.bots),
            ("-is:bot method:get", lambda r: r.ip not in model.bots
             and r.request.split(b" ")[0].lower() == b"get"),
            ("ip:192.0.2.", lambda r: logmodel.ip_text(r.ip).startswith("192.0.2.")),
            ("country:zz", lambda r: logmodel.ip_text(r.ip).startswith("192.0.2.")),
            ("agent:/^Mozilla/", lambda r: r.agent.startswith(b"Mozilla")),
        ]
        for query, test in cases:
            with self.subTest(query=query):
                expected = [r for r in model.records if test(r)]
                for args in (["--filter", query], ["--filter=" + query]):
                    rows, _ = self.export_rows(args + ["small-access.log"])
                    rows = [row for row in rows[1:] if row]
                    self.assertEqual(len(rows), len(expected), query)
                report = json.loads(self.run_ok(["--report=json", "--filter", query,
                                                 "small-access.log"]).decode("utf-8"))
                self.assertEqual(report["records"], len(expected))
                self.assertEqual(report["distinct_clients"], len({r.ip for r in expected}))
                self.assertEqual(report["bot_clients"],
                                 len({r.ip for r in expected if r.ip in model.bots}))
        # An empty filter is the whole log.
        self.assertEqual(self.run_ok(["--export=csv", "--filter", "", "small-access.log"]),
                         self.run_ok(["--export=csv", "small-access.log"]))

    def test_a_bad_filter_exits_2_with_one_line(self):
        for args, where in ((["--filter", "stat:404"], "at 0"),
                            (["--filter=status:4x"], "at 7"),
                            (["--filter", 'agent:"Mozilla'], "at 6")):
            for command in ("--report", "--export=csv"):
                with self.subTest(args=args, command=command):
                    result = run_program(self.with_countries, [command] + args +
                                         ["small-access.log"], self.work)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.decode("utf-8").splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("sentrova: --filter: "), lines[0])
                    self.assertIn(where, lines[0])
        result = run_program(self.with_countries, ["--report", "small-access.log", "--filter"],
                             self.work)
        self.assertEqual(result.returncode, 2)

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


    def test_output_that_cannot_be_written(self):
        """A full disk says why (status 1); a reader that went away ends it quietly (status 1),
        never a silent death by SIGPIPE or a success."""
        if os.path.exists("/dev/full"):
            for args in (["--report", "small-access.log"], ["--export=csv", "small-access.log"],
                         ["--report=json", "small-access.log"], ["--help"]):
                with open("/dev/full", "wb") as full:
                    result = run_program(self.with_countries, args, self.work, stdout=full)
                self.assertEqual(result.returncode, 1, args)
                self.assertEqual(result.stderr, b"sentrova: cannot write the output: No space "
                                                b"left on device\n", args)
        for args in (["--report", "small-access.log"], ["--export=csv", "small-access.log"]):
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                result = run_program(self.with_countries, args, self.work, stdout=write_end)
            finally:
                os.close(write_end)
            self.assertEqual((result.returncode, result.stderr), (1, b""), args)

    def test_export_into_head_ends_quietly(self):
        """sentrova --export=csv big.log | head -1: head gets the header, the program ends at
        once with status 1 and says nothing."""
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            text = f.read()
        # Far more output than a pipe holds.
        with open(os.path.join(self.work, "big.log"), "wb") as f:
            f.write(text * 3000)
        script = ('"$0" --export=csv big.log | head -1; '
                  'echo "status ${PIPESTATUS[0]}" >&2')
        result = subprocess.run(["bash", "-c", script, self.with_countries], cwd=self.work,
                                env=program_env(), capture_output=True, timeout=120)
        self.assertEqual(result.stdout, b"address,time,date_text,status_text,status,request,"
                                        b"user_agent,category,country,bot_family,bot_purpose,"
                                        b"bot_verification\r\n")
        self.assertEqual(result.stderr, b"status 1\n")

    def test_names_in_messages_are_quoted(self):
        """A name cannot forge a second line or steer the terminal."""
        cases = [
            ("a\nsentrova: all fine.log", b"'a\\nsentrova: all fine.log'"),
            ("it's \x1b[31mred.log", b"'it\\'s \\x1B[31mred.log'"),
        ]
        for name, quoted in cases:
            result = run_program(self.with_countries, ["--report", name], self.work)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, b"sentrova: cannot read " + quoted +
                             b": No such file or directory\n")
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            packed = gzip.compress(f.read())
        name = "cut\nsentrova: ok.gz"
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(packed[:len(packed) // 2])
        result = run_program(self.with_countries, ["--report", name], self.work)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr, b"sentrova: 'cut\\nsentrova: ok.gz': the file ended "
                                        b"early; the output covers what was read before\n")
        result = run_program(self.with_countries, ["--report", "--x\ny"], self.work)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.count(b"\n"), 1)

    def test_double_dash_ends_the_options(self):
        for name in ("-x.log", "--report"):
            shutil.copy(os.path.join(self.work, "small-access.log"),
                        os.path.join(self.work, name))
        text = self.run_ok(["--report", "--", "-x.log"])
        self.assertTrue(text.startswith(b"File: -x.log\nRecords: 10\n"), text[:60])
        self.assertEqual(self.run_ok(["--export=csv", "--", "--report"]),
                         self.run_ok(["--export=csv", "small-access.log"]))

    def test_help_version_and_mistakes_without_a_display(self):
        """Also where the window would start: no toolkit is started for them."""
        for args in (["--help"], ["-h"], ["--dev", "--help"], ["--report", "--help"]):
            result = run_program(self.with_countries, args, self.work)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            self.assertTrue(result.stdout.startswith(b"Usage:\n  sentrova [--dev]"), args)
            for text in (b"--report[=FORMAT]", b"--export=csv", b"--version", b"  0  complete",
                         b"  1  nothing could be read", b"  2  bad usage", b"  3  partial"):
                self.assertIn(text, result.stdout, args)
        with open(os.path.join(ARGS.source, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Sentrova VERSION ([0-9.]+)", f.read()).group(1)
        result = run_program(self.with_countries, ["--version"], self.work)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, ("sentrova %s\n" % version).encode(), b""))
        for args in (["--bogus"], ["--dev", "--bogus"], ["--dev", "a.log", "b.log"],
                     ["-x.log"]):
            result = run_program(self.with_countries, args, self.work)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, b"", args)
            self.assertTrue(result.stderr.startswith(b"sentrova: "), args)
            self.assertEqual(result.stderr.count(b"\n"), 1, args)

    def test_report_names_its_sources(self):
        report = json.loads(self.run_ok(["--report=json", "small-access.log"]).decode("utf-8"))
        program_folder = os.path.dirname(self.with_countries)
        self.assertEqual(report["sources"], {
            "agent_patterns": {"path": os.path.join(self.work, "BotAgents.txt"), "found": True,
                               "patterns": 2},
            "request_patterns": {"path": os.path.join(self.work, "BotRequests.txt"),
                                 "found": True, "patterns": 2},
            "countries": {"path": os.path.join(program_folder, "dbip-country-lite-test.csv"),
                          "found": True, "ranges": 2, "ipv6_ranges": 0}})
        text = self.run_ok(["--report", "small-access.log"], self.without_countries)
        self.assertIn(("\n  countries: not found (%s/dbip-country-lite*.csv)\n"
                       % os.path.dirname(self.without_countries)).encode(), text)

    def test_crawler_data_names_families_verdicts_and_scanners(self):
        """With the shipped crawler data in the working folder: a verified and a spoofed
        Googlebot, a GPTBot, curl and a General scanner, in the report, the CSV and the filter."""
        crawl = os.path.join(self.tmp, "crawl")
        if not os.path.isdir(crawl):
            os.makedirs(crawl)
            data = os.path.join(ARGS.source, "data")
            for name in ("CrawlerFamilies.txt", "ProbePaths.txt"):
                shutil.copy(os.path.join(data, name), crawl)
            shutil.copytree(os.path.join(data, "crawler-ranges"),
                            os.path.join(crawl, "crawler-ranges"))
            for name in ("BotAgents.txt", "BotRequests.txt"):
                shutil.copy(os.path.join(self.work, name), crawl)
        googlebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
        lines = [("66.249.66.1", "GET /robots.txt HTTP/1.1", 200, googlebot),
                 ("203.0.113.7", "GET / HTTP/1.1", 200, googlebot),
                 ("203.0.113.7", "GET /a HTTP/1.1", 200, googlebot),
                 ("192.0.2.20", "GET / HTTP/1.1", 200, "Mozilla/5.0 (compatible; GPTBot/1.2)"),
                 ("192.0.2.30", "GET / HTTP/1.1", 200, "curl/8.5.0"),
                 ("198.51.100.9", "GET /.git/config HTTP/1.1", 404, "Mozilla/5.0"),
                 ("198.51.100.9", "GET /phpmyadmin/ HTTP/1.1", 404, "Mozilla/5.0"),
                 ("198.51.100.9", "POST /xmlrpc.php HTTP/1.1", 404, "Mozilla/5.0"),
                 ("198.51.100.9", "GET / HTTP/1.1", 200, "Mozilla/5.0")]
        with open(os.path.join(crawl, "crawl.log"), "w") as f:
            for second, (ip, request, status, agent) in enumerate(lines):
                f.write('%s - - [10/Oct/2023:13:55:%02d +0000] "%s" %d 5 "-" "%s"\n'
                        % (ip, second, request, status, agent))

        report = json.loads(run_program(self.with_countries, ["--report=json", "crawl.log"],
                                        crawl).stdout.decode("utf-8"))
        with open(os.path.join(ARGS.source, "docs", "report-schema.json")) as f:
            self.assertEqual(schema_errors(json.load(f), report), [])
        bots = {b["address"]: (b["family"], b["purpose"], b["verification"])
                for b in report["bots"]}
        # "GPTBot" contains none of the test's agent patterns: not a bot, though named.
        self.assertEqual(bots, {"66.249.66.1": ("Googlebot", "search", "verified"),
                                "203.0.113.7": ("Googlebot", "search", "spoofed")})
        self.assertEqual([(s["address"], s["probe_requests"], s["records"], s["first"], s["last"])
                          for s in report["scanners"]],
                         [("198.51.100.9", 3, 4, "2023-10-10T13:55:05+00:00",
                           "2023-10-10T13:55:08+00:00")])
        self.assertEqual(len(report["scanners"][0]["probe_paths"]), 3)

        text = run_program(self.with_countries, ["--report", "crawl.log"], crawl).stdout
        self.assertIn(b"\nSpoofed crawlers:\n  2  203.0.113.7: Googlebot, not in the ranges "
                      b"Google publishes\n", text)
        self.assertIn(b"\nBot families:\n  3  Googlebot (Search engine, clients: 2)\n", text)
        self.assertIn(b"\nScanners:\n  3  198.51.100.9: 3 probe requests of 4", text)

        result = run_program(self.with_countries, ["--export=csv", "crawl.log"], crawl)
        rows = list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))
        self.assertEqual(rows[0][-3:], ["bot_family", "bot_purpose", "bot_verification"])
        # OpenAI publishes GPTBot's addresses, and 192.0.2.20 is not one of them.
        self.assertEqual([row[-3:] for row in rows[1:6]],
                         [["Googlebot", "search", "verified"], ["Googlebot", "search", "spoofed"],
                          ["Googlebot", "search", "spoofed"], ["GPTBot", "ai", "spoofed"],
                          ["curl", "library", "unverified"]])

        for query, addresses in (("is:spoofed", {"203.0.113.7", "192.0.2.20"}),
                                 ("is:verified", {"66.249.66.1"}),
                                 ("family:googlebot -is:spoofed", {"66.249.66.1"}),
                                 ("purpose:ai,library", {"192.0.2.20", "192.0.2.30"})):
            result = run_program(self.with_countries,
                                 ["--export=csv", "--filter", query, "crawl.log"], crawl)
            rows = list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))
            self.assertEqual({row[0] for row in rows[1:]}, addresses, query)

    def test_missing_pattern_files_are_said(self):
        """The report and the export say so on standard error (still status 0), and the report's
        sources show it."""
        bare = os.path.join(self.tmp, "bare")
        os.makedirs(bare, exist_ok=True)
        log = os.path.join(self.work, "small-access.log")
        output, notes = self.run_ok_noted(["--report=json", log], cwd=bare)
        self.assertEqual(notes, ("sentrova: no BotAgents.txt or BotRequests.txt in '%s': no "
                                 "client counts as a bot\n" % bare).encode())
        report = json.loads(output.decode("utf-8"))
        self.assertFalse(report["sources"]["agent_patterns"]["found"])
        self.assertEqual(report["sources"]["request_patterns"]["path"],
                         os.path.join(bare, "BotRequests.txt"))
        self.assertEqual(report["bots"], [])
        _, notes = self.run_ok_noted(["--export=csv", log], cwd=bare)
        self.assertEqual(notes.count(b"\n"), 1)
        shutil.copy(os.path.join(self.work, "BotRequests.txt"), bare)
        _, notes = self.run_ok_noted(["--export=csv", log], cwd=bare)
        self.assertEqual(notes, ("sentrova: no BotAgents.txt in '%s': bots are found by their "
                                 "requests only\n" % bare).encode())
        os.remove(os.path.join(bare, "BotRequests.txt"))
        shutil.copy(os.path.join(self.work, "BotAgents.txt"), bare)
        _, notes = self.run_ok_noted(["--report", log], cwd=bare)
        self.assertEqual(notes, ("sentrova: no BotRequests.txt in '%s': bots are found by their "
                                 "user agents only\n" % bare).encode())

    def test_fifo_without_a_writer_is_not_waited_for_forever(self):
        """Naming a FIFO nobody writes to must not hang the command (it did when the name was
        opened to check it)."""
        fifo = os.path.join(self.tmp, "lonely.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        try:
            result = run_program(self.with_countries, ["--report=json", fifo], self.work,
                                 timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the command waited for a writer for over a minute")
        # Given up after a while: nothing could be read.
        self.assertEqual((result.returncode, result.stderr), (1, (
            "sentrova: cannot read '%s': nothing was written to it in 10 s\n" % fifo).encode()))


# ---- A plain model of a log with IPv4 and IPv6 clients ----

MIXED_COUNTRIES = [(ipaddress.ip_network("192.0.2.0/24"), "ZZ"),
                   (ipaddress.ip_network("198.51.100.0/24"), "YY"),
                   (ipaddress.ip_network("2001:db8::/48"), "XX"),
                   (ipaddress.ip_network("2001:db8:1::/48"), "WW")]


def looks_like_ipv6(text):
    """Hex digits, dots and at least two colons, with an optional zone: what is counted as an
    IPv6 client when it makes no record."""
    text = text.split("%", 1)[0]
    return text.count(":") >= 2 and all(c in "0123456789abcdefABCDEF:." for c in text)


class MixedClient:
    """A client as the user sees it: its text, and a key that orders IPv4 before IPv6."""

    def __init__(self, address, prefix64):
        self.address = address
        if address.version == 6 and prefix64:
            network = ipaddress.IPv6Network((int(address) >> 64 << 64, 64))
            self.text, self.key, self.lookup = str(network), (6, int(network.network_address)), \
                network.network_address
        else:
            self.text, self.key, self.lookup = str(address), (address.version, int(address)), \
                address

    def country(self):
        return next((c for n, c in MIXED_COUNTRIES
                     if n.version == self.lookup.version and self.lookup in n), "")


class MixedModel:
    """Which lines make records, and of which client, read independently of the program:
    Python's strict address reading, an IPv4-mapped address as its IPv4 client."""

    def __init__(self, log_path, agents_path, requests_path, ipv6, prefix64=False):
        sys.path.insert(0, os.path.join(ARGS.source, "tests", "e2e"))
        import logmodel
        agents = logmodel.read_patterns(agents_path)
        requests = logmodel.read_patterns(requests_path)
        self.records = []
        self.skipped_ipv6 = 0
        with open(log_path, "rb") as f:
            for line in f.read().split(b"\n"):
                m = logmodel.LINE.match(line)
                if not m:
                    continue
                client = self.client_of(m.group(1).decode("latin-1"), ipv6, prefix64)
                if client is None:
                    self.skipped_ipv6 += looks_like_ipv6(m.group(1).decode("latin-1"))
                    continue
                self.records.append((client, m.group(5), m.group(9)))
        self.clients = {}
        self.bots = set()
        for client, request, agent in self.records:
            self.clients.setdefault(client.key, client)
            if any(p in agent for p in agents) or any(p in request for p in requests):
                self.bots.add(client.key)

    @staticmethod
    def client_of(text, ipv6, prefix64):
        if "%" in text:
            return None
        try:
            address = ipaddress.ip_address(text)
        except ValueError:
            return None
        if address.version == 6:
            if not ipv6:
                return None
            if address.ipv4_mapped is not None:
                address = address.ipv4_mapped
        return MixedClient(address, prefix64)

    def records_of(self, key):
        return sum(1 for client, _, _ in self.records if client.key == key)

    def bot_list(self):
        """(address, records) by records descending, then IPv4 before IPv6, by address."""
        bots = [(self.clients[k].text, self.records_of(k), k) for k in self.bots]
        return [(t, n) for t, n, _ in sorted(bots, key=lambda b: (-b[1], b[2]))]

    def countries(self):
        """Country -> (records, clients), and the records without a country."""
        found = {}
        without = 0
        for key, client in self.clients.items():
            country = client.country()
            if not country:
                without += self.records_of(key)
                continue
            records, clients = found.get(country, (0, 0))
            found[country] = (records + self.records_of(key), clients + 1)
        return found, without


class Ipv6Test(ProgramTest):
    """A log of IPv4 and IPv6 clients with and without --ipv6 and --ipv6-prefix=64, against
    the plain model above."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        shutil.copy(os.path.join(cls.data, "mixed-access.log"), cls.work)

    def model(self, ipv6, prefix64=False):
        return MixedModel(os.path.join(self.work, "mixed-access.log"),
                          os.path.join(self.work, "BotAgents.txt"),
                          os.path.join(self.work, "BotRequests.txt"), ipv6, prefix64)

    def report(self, args):
        output = self.run_ok(["--report=json"] + args + ["mixed-access.log"])
        report = json.loads(output.decode("utf-8"))
        with open(os.path.join(ARGS.source, "docs", "report-schema.json")) as f:
            self.assertEqual(schema_errors(json.load(f), report), [])
        return report

    def check_report(self, report, model):
        self.assertEqual(report["records"], len(model.records))
        self.assertEqual(report["skipped_lines"]["client_ipv6"], model.skipped_ipv6)
        self.assertEqual(report["distinct_clients"], len(model.clients))
        self.assertEqual(report["bot_clients"], len(model.bots))
        self.assertEqual(report["bot_records"], sum(n for _, n in model.bot_list()))
        self.assertEqual([(b["address"], b["records"]) for b in report["bots"]],
                         model.bot_list())
        found, without = model.countries()
        self.assertEqual({c["country"]: (c["records"], c["clients"])
                          for c in report["countries"]["top"]}, found)
        self.assertEqual(report["countries"]["records_without_country"], without)

    def test_report_counts_every_client_with_ipv6(self):
        for args, ipv6, prefix64 in ((["--ipv6"], True, False),
                                     (["--ipv6-prefix=64"], True, True),
                                     (["--ipv6", "--ipv6-prefix", "64"], True, True),
                                     ([], False, False)):
            with self.subTest(args=args):
                report = self.report(args)
                model = self.model(ipv6, prefix64)
                self.check_report(report, model)
                self.assertEqual((report["options"]["ipv6"], report["options"]["ipv6_prefix"]),
                                 (ipv6, 64 if prefix64 else None))
                # The country file's IPv6 lines are read only for IPv6 clients.
                self.assertEqual(report["sources"]["countries"]["ipv6_ranges"], 2 if ipv6 else 0)
                self.assertEqual(report["sources"]["countries"]["ranges"], 2)
        # The figures the fixture was written for, lest the model and the program agree on a
        # mistake: one client whichever way its address is written, mapped addresses IPv4.
        report = self.report(["--ipv6"])
        self.assertEqual((report["records"], report["distinct_clients"]), (16, 10))
        self.assertEqual(report["skipped_lines"]["client_ipv6"], 2)
        self.assertEqual([b["address"] for b in report["bots"]],
                         ["198.51.100.5", "203.0.113.9", "2001:db8:1:2::bad", "2001:db8:1:3::7"])
        report = self.report(["--ipv6-prefix=64"])
        self.assertEqual(report["distinct_clients"], 7)
        self.assertEqual([(b["address"], b["records"]) for b in report["bots"]],
                         [("198.51.100.5", 3), ("2001:db8:1:2::/64", 3), ("203.0.113.9", 1),
                          ("2001:db8:1:3::/64", 1)])
        report = self.report([])
        self.assertEqual((report["records"], report["skipped_lines"]["client_ipv6"]), (4, 14))

    def test_excluded_bots_are_ipv6_clients_too(self):
        """--exclude-bots leaves the records of every bot client out of the top lists, an IPv6
        client (or network) as an IPv4 one."""
        for args, prefix64 in ((["--ipv6"], False), (["--ipv6-prefix=64"], True)):
            with self.subTest(args=args):
                model = self.model(True, prefix64)
                counts = {}
                for client, request, _ in model.records:
                    text = request.decode("utf-8")
                    if client.key not in model.bots:
                        counts[text] = counts.get(text, 0) + 1
                report = self.report(args + ["--exclude-bots", "--top", "100"])
                self.assertEqual({r["request"]: r["count"] for r in report["top_requests"]},
                                 counts)

    def test_text_report_says_ipv6_clients_are_included(self):
        text = self.run_ok(["--report", "--ipv6", "mixed-access.log"])
        self.assertIn(b"\nDistinct clients: 10 (IPv6 clients included)\n", text)
        self.assertIn(b"  1  2001:db8:1:3::7: request contains \"/wp-login\" at record 8\n", text)
        self.assertIn(b"dbip-country-lite-test.csv (2 ranges, 2 IPv6 ranges)\n", text)
        text = self.run_ok(["--report", "--ipv6-prefix=64", "mixed-access.log"])
        self.assertIn(b"\nDistinct clients: 7 (IPv6 clients included, one per /64 network)\n",
                      text)
        text = self.run_ok(["--report", "mixed-access.log"])
        self.assertIn(b"\nDistinct clients: 3\n", text)
        self.assertIn(b"  client is an IPv6 address: 14\n", text)

    def test_export_writes_canonical_addresses(self):
        for args, prefix64 in ((["--ipv6"], False), (["--ipv6-prefix=64"], True)):
            with self.subTest(args=args):
                model = self.model(True, prefix64)
                output = self.run_ok(["--export=csv"] + args + ["mixed-access.log"])
                rows = list(csv.reader(io.StringIO(output.decode("utf-8"), newline="")))
                self.assertEqual(len(rows) - 1, len(model.records))
                for row, (client, request, _) in zip(rows[1:], model.records):
                    self.assertEqual(row[0], client.text)
                    self.assertEqual(row[5], request.decode("utf-8"))
                    self.assertEqual(row[7], "Bot" if client.key in model.bots else "General")
                    self.assertEqual(row[8], client.country())
        output = self.run_ok(["--export=csv", "mixed-access.log"])
        rows = list(csv.reader(io.StringIO(output.decode("utf-8"), newline="")))
        self.assertEqual([row[0] for row in rows[1:]],
                         [c.text for c, _, _ in self.model(False).records])

    def test_filter_keeps_ipv6_clients_apart(self):
        """The filtered records keep their clients: a filter on the status gives the figures of
        those records."""
        model = self.model(True)
        failed = [r for r in model.records if r[1].startswith(b"GET /wp-login")
                  or r[1].startswith(b"GET /.env")]
        report = self.report(["--ipv6", "--filter", "status:404"])
        self.assertEqual(report["records"], len(failed))
        self.assertEqual(sorted(b["address"] for b in report["bots"]),
                         sorted(c.text for c, _, _ in failed))
        output = self.run_ok(["--export=csv", "--ipv6", "--filter", "status:404",
                              "mixed-access.log"])
        rows = list(csv.reader(io.StringIO(output.decode("utf-8"), newline="")))
        self.assertEqual([(row[0], row[7], row[8]) for row in rows[1:]],
                         [(c.text, "Bot", c.country()) for c, _, _ in failed])

    def test_crawler_facts_of_ipv6_clients(self):
        """With the shipped crawler data: an IPv6 Googlebot inside Google's published IPv6
        ranges is verified, one outside them spoofed, and an IPv6 scanner is found, in the report
        and the CSV."""
        crawl = os.path.join(self.tmp, "crawl6")
        os.makedirs(crawl)
        data = os.path.join(ARGS.source, "data")
        for name in ("CrawlerFamilies.txt", "ProbePaths.txt"):
            shutil.copy(os.path.join(data, name), crawl)
        shutil.copytree(os.path.join(data, "crawler-ranges"), os.path.join(crawl, "crawler-ranges"))
        for name in ("BotAgents.txt", "BotRequests.txt"):
            shutil.copy(os.path.join(self.work, name), crawl)
        googlebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
        lines = [("2001:4860:4801:10::1", "GET /robots.txt HTTP/1.1", 200, googlebot),
                 ("2001:db8::66", "GET / HTTP/1.1", 200, googlebot),
                 ("2001:db8:0:0::66", "GET /a HTTP/1.1", 200, googlebot),
                 ("2001:db8:5::9", "GET /.git/config HTTP/1.1", 404, "Mozilla/5.0"),
                 ("2001:db8:5::9", "GET /phpmyadmin/ HTTP/1.1", 404, "Mozilla/5.0"),
                 ("2001:db8:5::9", "POST /xmlrpc.php HTTP/1.1", 404, "Mozilla/5.0"),
                 ("2001:db8:5::9", "GET / HTTP/1.1", 200, "Mozilla/5.0"),
                 ("192.0.2.40", "GET / HTTP/1.1", 200, "Mozilla/5.0")]
        with open(os.path.join(crawl, "crawl.log"), "w") as f:
            for second, (ip, request, status, agent) in enumerate(lines):
                f.write('%s - - [10/Oct/2023:13:55:%02d +0000] "%s" %d 5 "-" "%s"\n'
                        % (ip, second, request, status, agent))
        result = run_program(self.with_countries, ["--report=json", "--ipv6", "crawl.log"], crawl)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout.decode("utf-8"))
        bots = {b["address"]: (b["records"], b["family"], b["verification"])
                for b in report["bots"]}
        self.assertEqual(bots, {"2001:4860:4801:10::1": (1, "Googlebot", "verified"),
                                "2001:db8::66": (2, "Googlebot", "spoofed")})
        self.assertEqual([(s["address"], s["probe_requests"], s["records"])
                          for s in report["scanners"]], [("2001:db8:5::9", 3, 4)])
        text = run_program(self.with_countries, ["--report", "--ipv6", "crawl.log"],
                           crawl).stdout
        self.assertIn(b"\nSpoofed crawlers:\n  2  2001:db8::66: Googlebot, not in the ranges "
                      b"Google publishes\n", text)
        result = run_program(self.with_countries, ["--export=csv", "--ipv6", "crawl.log"], crawl)
        rows = list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))
        self.assertEqual([(row[0], row[-1]) for row in rows[1:4]],
                         [("2001:4860:4801:10::1", "verified"), ("2001:db8::66", "spoofed"),
                          ("2001:db8::66", "spoofed")])

    def test_bad_prefix_is_bad_usage(self):
        for args in (["--ipv6-prefix=48"], ["--ipv6-prefix="], ["--ipv6-prefix=064"],
                     ["--ipv6-prefix", "128"], ["--ipv6-prefix=64x"]):
            for command in (["--report"], ["--export=csv"], []):
                with self.subTest(args=args, command=command):
                    result = run_program(self.with_countries, command + args +
                                         ["mixed-access.log"], self.work)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(b"sentrova: --ipv6-prefix "),
                                    result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
        result = run_program(self.with_countries, ["--report", "mixed-access.log",
                                                   "--ipv6-prefix"], self.work)
        self.assertEqual((result.returncode, result.stdout, result.stderr.count(b"\n")),
                         (2, b"", 1))


class StreamTest(ProgramTest):
    """Logs that are not regular files: "-", a pipe, a FIFO, /dev/stdin, <(zcat x.gz). They give
    the figures of the same log read from a file, and the writer is not killed."""

    def setUp(self):
        with open(os.path.join(self.work, "small-access.log"), "rb") as f:
            self.text = f.read()
        self.packed = os.path.join(self.work, "stream.log.gz")
        with gzip.open(self.packed, "wb") as f:
            f.write(self.text)

    def figures(self, output):
        report = json.loads(output.decode("utf-8"))
        del report["files"]
        return report

    def plain_figures(self):
        return self.figures(self.run_ok(["--report=json", "small-access.log"]))

    def test_piped_standard_input_gives_the_figures_of_the_file(self):
        for writer in (["gzip", "-dc", self.packed], ["cat", self.packed]):
            producer = subprocess.Popen(writer, stdout=subprocess.PIPE)
            result = run_program(self.with_countries, ["--report=json", "-"], self.work,
                                 stdin=producer.stdout)
            producer.stdout.close()
            self.assertEqual(producer.wait(timeout=60), 0, writer)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(json.loads(result.stdout.decode("utf-8"))["files"], ["-"])
            self.assertEqual(self.figures(result.stdout), self.plain_figures(), writer)
        result = run_program(self.with_countries, ["--export=csv", "-"], self.work,
                             input=self.text)
        self.assertEqual(result.stdout, self.run_ok(["--export=csv", "small-access.log"]))

    def test_dev_stdin_and_process_substitution(self):
        result = run_program(self.with_countries, ["--report=json", "/dev/stdin"], self.work,
                             input=self.text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.figures(result.stdout), self.plain_figures())
        script = '"$0" --report=json <(gzip -dc stream.log.gz)'
        result = subprocess.run(["bash", "-c", script, self.with_countries], cwd=self.work,
                                env=program_env(), capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.figures(result.stdout), self.plain_figures())

    def test_fifo_with_a_writer(self):
        """The writer may come before or after the program opens the FIFO."""
        fifo = os.path.join(self.tmp, "writer.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        for writer_first in (True, False):
            def write():
                with open(fifo, "wb") as f:
                    f.write(self.text)
            writer = threading.Thread(target=write)
            if writer_first:
                writer.start()
            program = subprocess.Popen([self.with_countries, "--report=json", fifo],
                                       cwd=self.work, env=program_env(), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if not writer_first:
                writer.start()
            output, errors = program.communicate(timeout=120)
            writer.join(timeout=60)
            self.assertEqual(program.returncode, 0, errors)
            self.assertEqual(self.figures(output), self.plain_figures(), writer_first)

    def test_progress_goes_to_a_terminal_only(self):
        """A load that takes a while tells on a terminal what it reads, on one line cleared at
        the end; standard output keeps the report alone."""
        import pty
        fifo = os.path.join(self.tmp, "slow.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        lines = self.text.splitlines(keepends=True)
        # Over one read block of text, written in pieces for about two seconds.
        copies = 6_000_000 // len(self.text) + 1
        big = b"".join(lines * copies)

        def write():
            with open(fifo, "wb") as f:
                for start in range(0, len(big), 512 * 1024):
                    f.write(big[start:start + 512 * 1024])
                    f.flush()
                    time.sleep(0.15)
        writer = threading.Thread(target=write)
        writer.start()
        main_end, terminal_end = pty.openpty()
        program = subprocess.Popen([self.with_countries, "--report=json", fifo], cwd=self.work,
                                   env=program_env(), stdout=subprocess.PIPE, stderr=terminal_end)
        os.close(terminal_end)
        seen = b""
        while True:
            try:
                chunk = os.read(main_end, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        output = program.stdout.read()
        program.wait(timeout=120)
        writer.join(timeout=60)
        os.close(main_end)
        self.assertEqual(program.returncode, 0, seen)
        self.assertIn(b"\rsentrova: Reading slow.fifo: ", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-80:])
        self.assertEqual(json.loads(output.decode("utf-8"))["records"],
                         copies * self.plain_figures()["records"])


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
