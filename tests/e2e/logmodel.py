"""What Sentrova should show for a log: a small independent reading of the combined log format.

Only well-formed lines are modelled (nine fields, dotted IPv4 client); the journeys use logs whose
other lines are plainly malformed (wrong field count, truncated), which the program drops too.
"""
import calendar
import re
import time

# A quote preceded by a backslash does not end a quoted field (the backslash stays).
QUOTED = rb'"((?:[^"]|(?<=\\)")*)"'
LINE = re.compile(
    rb'^(\S+) (\S+) (\S+) \[([^\]]*)\] ' + QUOTED + rb' (\S+) (\S+) ' + QUOTED + b' ' + QUOTED +
    rb'\r?$')
MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun", b"Jul", b"Aug", b"Sep", b"Oct",
          b"Nov", b"Dec"]


def ip_number(text):
    parts = text.split(b".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) < 256 for p in parts):
        return None
    value = 0
    for p in parts:
        value = value * 256 + int(p)
    return value


def ip_text(number):
    return ".".join(str((number >> shift) & 255) for shift in (24, 16, 8, 0))


def display_date(date_text):
    """The Date cell under TZ=UTC and the C locale ("%x %X"); the raw text when unparsable."""
    m = re.match(rb"^(\d\d)/([A-Za-z]{3})/(\d{4}):(\d\d):(\d\d):(\d\d)", date_text)
    if not m or m.group(2) not in MONTHS:
        return date_text.decode("latin-1")
    stamp = calendar.timegm((int(m.group(3)), MONTHS.index(m.group(2)) + 1, int(m.group(1)),
                             int(m.group(4)), int(m.group(5)), int(m.group(6)), 0, 0, 0))
    return time.strftime("%m/%d/%y %H:%M:%S", time.gmtime(stamp))


class Record:
    def __init__(self, fields):
        self.ip = ip_number(fields[0])
        self.date_text = fields[3]
        self.request = fields[4]
        self.status_text = fields[5]
        self.status = int(fields[5]) if fields[5].isdigit() else 0
        self.agent = fields[8]


def read_patterns(path):
    with open(path, "rb") as f:
        return [line.rstrip(b"\r\n") for line in f if line.rstrip(b"\r\n")]


class LogModel:
    def __init__(self, log_path, agents_path, requests_path):
        with open(log_path, "rb") as f:
            lines = f.read().split(b"\n")
        self.records = []
        for line in lines:
            m = LINE.match(line)
            if m and ip_number(m.group(1)) is not None:
                self.records.append(Record(m.groups()))
        agents = read_patterns(agents_path)
        requests = read_patterns(requests_path)
        self.bots = set()
        for r in self.records:
            if any(p in r.agent for p in agents) or any(p in r.request for p in requests):
                self.bots.add(r.ip)

    def category_labels(self):
        ips = {r.ip for r in self.records}
        general = len(ips - self.bots)
        return "General(%d)" % general, "Bot(%d)" % len(ips & self.bots)

    def groups(self, key, search, exclude_failed, exclude_bots):
        """Group key text -> record indexes, as the Requests / User Agents windows count them."""
        result = {}
        for index, r in enumerate(self.records):
            if exclude_failed and r.status != 200:
                continue
            if exclude_bots and r.ip in self.bots:
                continue
            text = getattr(r, key)
            if search.upper() not in text.decode("latin-1").upper():
                continue
            result.setdefault(text, []).append(index)
        return result
