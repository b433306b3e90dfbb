#!/usr/bin/env python3
"""Drives the built Sentrova as a person does: a real X server, real key presses and mouse clicks
(xdotool, through the XTEST extension), real logs, and the system clipboard read with xclip.

    run_e2e.py --program build/sentrova --source . --out build/e2e [--docs docs/screenshots]

It starts a virtual X server (Xvfb) of its own unless told to use DISPLAY. Every journey
runs with a temporary HOME, so the user's recent-files list is never touched, and leaves a
screenshot in the --out folder. The exit code is 0 only when every journey passed.

There is no window manager: keyboard input goes to the window under the pointer, so the pointer
is moved into the window that should receive keys before they are pressed.
"""
import argparse
import bz2
import calendar
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from logmodel import LogModel, display_date, ip_text  # noqa: E402

WINDOW_TIMEOUT = 60
CLIPBOARD_TIMEOUT = 20
SENTINEL = "sentrova-e2e-sentinel"

# Positions inside the windows at 96 DPI with the default GTK theme, in window pixels. The main
# window's filter bar lies between its menu bar and the notebook: 43 pixels on a screenshot, 40
# keeps the points well inside the rows of the tree.
FILTER_BAR_HEIGHT = 40
FILTER_FIELD = (200, 45)
TAB_TREE = (52, 43 + FILTER_BAR_HEIGHT)
TAB_LIST = (145, 43 + FILTER_BAR_HEIGHT)
MAIN_HEADER_Y = 75 + FILTER_BAR_HEIGHT
MAIN_ROW0_Y = 98 + FILTER_BAR_HEIGHT
TREE_ROW0_Y = 100 + FILTER_BAR_HEIGHT
LIST_COLUMN_WIDTHS = [120, 300, 120, 120, 70, 120]  # IP, Request, Country, Date, Status, Agent
GROUP_SEARCH = (300, 26)
GROUP_HEADER_Y = 66
GROUP_ROW0_Y = 89
GROUP_COUNT_HEADER_X = 10 + 300 + 60
SELECTION_PROBE_X = 5
# The Bots window: its "Show" choice and the middle of its list's first row.
BOTS_SHOW_CHOICE = (90, 24)
BOTS_CHOICE_ENTRY_HEIGHT = 29
BOTS_ROW0_Y = 84
# "Copy block list", from the window's right and bottom edges.
BOTS_COPY_BLOCK_LIST = (230, 26)
FILE_LIST_ROW0_Y = 83  # the first file of the GTK file chooser's list


class JourneyFailed(Exception):
    pass


def run(*cmd, check=True, timeout=30):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and result.returncode != 0:
        raise JourneyFailed("%s failed: %s" % (" ".join(cmd), result.stderr.decode(errors="replace")))
    return result


def wait_until(predicate, what, timeout=WINDOW_TIMEOUT, interval=0.15):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise JourneyFailed("timed out after %ds waiting for %s" % (timeout, what))
        time.sleep(interval)


def windows_titled(title):
    result = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title, check=False)
    return [int(w) for w in result.stdout.split()]


def visible_window_count():
    result = run("xdotool", "search", "--onlyvisible", "--name", "", check=False)
    return len(result.stdout.split())


def wait_window(title, timeout=WINDOW_TIMEOUT):
    return wait_until(lambda: windows_titled(title), 'a window titled "%s"' % title, timeout)[0]


def wait_window_gone(title, timeout=WINDOW_TIMEOUT):
    wait_until(lambda: not windows_titled(title), 'the window "%s" to close' % title, timeout)


def window_geometry(wid):
    out = run("xdotool", "getwindowgeometry", "--shell", str(wid)).stdout.decode()
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def point(wid, x, y):
    run("xdotool", "mousemove", "--window", str(wid), str(x), str(y))


def click(wid, x, y, button=1, repeat=1):
    point(wid, x, y)
    for _ in range(repeat):
        run("xdotool", "click", str(button))
        time.sleep(0.15)


def keys(wid, *names):
    """Presses keys with the pointer inside wid, so that they reach it."""
    x, y, width, height = window_geometry(wid)
    pointer = run("xdotool", "getmouselocation", "--shell").stdout.decode()
    px, py = (int(dict(l.split("=", 1) for l in pointer.split())[k]) for k in ("X", "Y"))
    if not (x <= px < x + width and y <= py < y + height):
        point(wid, width // 2, height // 2)
    if names:
        run("xdotool", "key", "--delay", "80", *names)


def type_text(wid, text):
    keys(wid)
    run("xdotool", "type", "--delay", "60", text)


def set_clipboard(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)


def read_clipboard():
    try:
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=5)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        return None
    return result.stdout.decode("utf-8", errors="surrogateescape")


def screenshot(wid, path):
    run("import", "-window", str(wid) if wid else "root", path, timeout=60)
    print("  screenshot %s" % path)


def visible_windows():
    result = run("xdotool", "search", "--onlyvisible", "--name", "", check=False)
    return set(int(w) for w in result.stdout.split())


def close_menu(is_open, what):
    """Closes a menu that is_open() says is still open with Escape, up to three times."""
    for _ in range(3):
        if not is_open():
            return
        run("xdotool", "key", "Escape")
        try:
            wait_until(lambda: not is_open(), what + " to close", timeout=4)
            return
        except JourneyFailed:
            pass


def pick_from_menu(open_action, downs, what, moves=None, picked=None):
    """Opens a menu, moves down downs entries with the keyboard (or makes the given moves) and
    picks that one, then waits until the menu is gone, or until picked() holds when the entry
    opens a modal box before its menu is gone. Under load a click or key can be lost (no menu),
    or the keys can come before the menu holds the keyboard (the menu stays open, nothing
    picked): both are tried again, the second after closing it with Escape."""
    if moves is None:
        moves = ["Down"] * downs
    for attempt in range(3):
        before = visible_windows()
        open_action()
        try:
            menu = wait_until(lambda: visible_windows() - before, what, timeout=10)
        except JourneyFailed:
            if attempt == 2:
                raise
            continue
        time.sleep(0.3)  # the menu takes the keyboard grab right after it is mapped
        # What came first may have been a passing window (a tooltip): the menu is whatever is
        # new by now too.
        menu |= visible_windows() - before
        run("xdotool", "key", "--delay", "80", *moves, "Return")
        closed = lambda: not (visible_windows() & menu)
        try:
            wait_until(picked or closed, what + " to close", timeout=8)
            return
        except JourneyFailed:
            if attempt == 2:
                raise
        close_menu(lambda: visible_windows() & menu, what)
        print("  (%s did not take the keys; tried again)" % what)


def view_menu(app, entry):
    """Picks the entry-th item (0-based) of the View menu, which opens with its first item
    chosen."""
    pick_from_menu(lambda: keys(app.window, "alt+v"), entry, "the View menu")


def popup_menu(open_action, entry, owner):
    """Opens a popup menu and picks its entry-th item (0-based); none is chosen when it opens."""
    pick_from_menu(open_action, entry + 1, "a popup menu")


def why_bot_menu(app, client_y):
    """Picks "Why is this a bot?", the last entry of the tree's popup menu on the client row at
    client_y. The box opens from inside the menu command, so it, not the menu's closing, is
    waited for (titles are matched as regular expressions)."""
    pick_from_menu(lambda: click(app.window, 60, client_y, button=3), 0, "a popup menu",
                   moves=["Up"], picked=lambda: windows_titled(r"Why is this a bot\?"))


def copy_cell(wid, x, y, column):
    """Right-clicks (x, y) in wid and picks "Copy <column>"; returns the clipboard text. Should
    nothing come to the clipboard (the pick was lost under load), any menu left open is closed
    and the copy is tried again."""
    for attempt in range(3):
        set_clipboard(SENTINEL)
        wait_until(lambda: read_clipboard() == SENTINEL, "the clipboard to hold the sentinel", 10)
        before = visible_windows()
        popup_menu(lambda: click(wid, x, y, button=3), column, wid)
        try:
            return wait_until(
                lambda: (lambda t: t if t not in (None, SENTINEL) else None)(read_clipboard()),
                "the copied cell on the clipboard", CLIPBOARD_TIMEOUT // 2)
        except JourneyFailed:
            if attempt == 2:
                raise
        # Only a menu still open is closed: Escape in the filter bar would clear the filter.
        close_menu(lambda: visible_windows() - before, "a popup menu")
        print("  (nothing was copied; tried again)")


def expect_equal(what, actual, expected):
    if actual != expected:
        raise JourneyFailed("%s: expected %r, got %r" % (what, expected, actual))
    print("  ok: %s = %r" % (what, actual))


def expect_soon(what, read, expected, timeout=20):
    """Like expect_equal for a value that follows work done aside (a filter runs on a thread of
    its own): read() is asked again until it gives expected or the time is up."""
    deadline = time.monotonic() + timeout
    actual = read()
    while actual != expected and time.monotonic() < deadline:
        time.sleep(0.3)
        actual = read()
    expect_equal(what, actual, expected)


def selection_rows(wid, x, top=0):
    """Vertical runs (start, end) of selected-row highlight in window column x below top."""
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        run("import", "-window", str(wid), shot.name, timeout=60)
        text = run("convert", shot.name, "-crop", "1x100000+%d+0" % x, "-depth", "8",
                   "txt:-").stdout.decode()
    runs, start = [], None
    for line in text.splitlines()[1:]:
        coords, rest = line.split(":", 1)
        y = int(coords.split(",")[1])
        rgb = rest.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        r, g, b = (float(v) for v in rgb)
        selected = y >= top and b > 150 and b - r > 40
        if selected and start is None:
            start = y
        if not selected and start is not None:
            runs.append((start, y - 1))
            start = None
    merged = []
    for s, e in runs:  # a stroke of text crossing the probe column splits a run
        if merged and s - merged[-1][1] <= 4:
            merged[-1] = (merged[-1][0], e)
        else:
            merged.append((s, e))
    return [(s, e) for s, e in merged if e - s >= 10]


class Sentrova:
    """One running program, started in the journey's working folder with its own HOME."""

    def __init__(self, env, args, stderr_path=None):
        self.env = env
        self.args = args
        self.process = None
        self.window = None
        # Standard error goes to a file of its own when given, else with the output.
        self.stderr_path = stderr_path

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, exc_type, *exc):
        if exc_type is not None:
            try:
                screenshot(None, self.env["E2E_FAILURE_SHOT"])
            except Exception:
                pass
        self.kill()

    def start(self):
        for wid in windows_titled("Sentrova"):
            raise JourneyFailed("a Sentrova window %d is still open from before" % wid)
        self.log = open(os.path.join(self.env["E2E_WORK"], "sentrova.out"), "ab")
        self.err = open(self.stderr_path, "wb") if self.stderr_path else None
        # A start can fail to connect to the X server while the machine is very busy; the
        # program then ends at once, and another start is tried.
        for attempt in range(3):
            if self.err:
                # What a failed start wrote is not the started program's.
                self.err.seek(0)
                self.err.truncate()
            self.process = subprocess.Popen([self.env["E2E_PROGRAM"]] + self.args,
                                            cwd=self.env["E2E_WORK"], env=self.env,
                                            stdout=self.log,
                                            stderr=self.err or subprocess.STDOUT)
            found = wait_until(
                lambda: "ended" if self.process.poll() is not None else windows_titled("Sentrova"),
                "the main window", WINDOW_TIMEOUT)
            if found != "ended":
                self.window = found[0]
                break
            print("  the program ended with %d before showing its window" % self.process.returncode)
        else:
            raise JourneyFailed("the program did not start")
        # The frame is mapped before its first paint: wait until it answers a screenshot.
        wait_until(lambda: window_geometry(self.window)[2] > 100, "the main window's size")

    def open_file_menu(self):
        """Opens the File menu with Alt+F (retried: a key can be lost while the window settles);
        returns the number of visible windows before it opened."""
        for attempt in range(3):
            before = visible_window_count()
            keys(self.window, "alt+f")
            try:
                wait_until(lambda: visible_window_count() > before, "the File menu", 10)
                break
            except JourneyFailed:
                if attempt == 2:
                    raise
        time.sleep(0.3)
        return before

    def exit_from_menu(self):
        """File > Exit with the keyboard; waits until the process has ended."""
        self.open_file_menu()
        run("xdotool", "key", "e")
        wait_until(lambda: self.process.poll() is not None, "the program to exit", 30)
        if self.process.returncode != 0:
            raise JourneyFailed("the program exited with %d" % self.process.returncode)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        if self.process:
            self.log.close()
            if self.err:
                self.err.close()


def list_header_x(column):
    return 2 + sum(LIST_COLUMN_WIDTHS[:column]) + LIST_COLUMN_WIDTHS[column] // 2


def show_list_page(app):
    click(app.window, *TAB_LIST)
    time.sleep(0.3)


def focus_list_row0(wid, row_y):
    """Gives the list the focus and moves it to the first row, scrolled to the top."""
    click(wid, 60, row_y)
    keys(wid, "Home")


# ---------------------------------------------------------------------------------------------
# Journeys


def journey_list_view(ctx):
    """Start with a log; the tree shows its categories; sort the List View; copy cells."""
    model = ctx.sample_model
    with Sentrova(ctx.env, [ctx.sample]) as app:
        general, bot = model.category_labels()
        expect_equal("tree row 1", copy_cell(app.window, 60, TREE_ROW0_Y, 0), general)
        expect_equal("tree row 2", copy_cell(app.window, 60, TREE_ROW0_Y + 23, 0), bot)
        show_list_page(app)
        first = model.records[0]
        expect_equal("List View row 1 IP", copy_cell(app.window, 60, MAIN_ROW0_Y, 0), ip_text(first.ip))
        status_x = list_header_x(4)
        statuses = [r.status_text.decode("latin-1") for r in model.records]
        click(app.window, status_x, MAIN_HEADER_Y)
        focus_list_row0(app.window, MAIN_ROW0_Y)
        expect_equal("Status descending, row 1 Status",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 4), max(statuses))
        click(app.window, status_x, MAIN_HEADER_Y)
        focus_list_row0(app.window, MAIN_ROW0_Y)
        lowest_status = min(statuses)
        expect_equal("Status ascending, row 1 Status",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 4), lowest_status)
        click(app.window, list_header_x(0), MAIN_HEADER_Y)
        focus_list_row0(app.window, MAIN_ROW0_Y)
        expect_equal("IP descending, row 1 IP", copy_cell(app.window, 60, MAIN_ROW0_Y, 0),
                     ip_text(max(r.ip for r in model.records)))
        screenshot(app.window, ctx.shot("list-view"))


def choose_in_file_dialog(path):
    dialog = wait_window("Choose log file")
    for attempt in range(3):
        time.sleep(0.5)  # the chooser fills its folder view after it is mapped
        # Pasting the path puts it in the location field in one piece; typed characters race
        # with the field's completion.
        set_clipboard(path)
        keys(dialog, "ctrl+l")
        time.sleep(0.3)
        keys(dialog, "ctrl+a", "ctrl+v")
        time.sleep(0.3)
        keys(dialog, "Return")
        try:
            wait_window_gone("Choose log file", 20)
            return
        except JourneyFailed:
            if attempt == 2:
                raise
            # A mistyped path raises an error box over the chooser; Return dismisses it.
            run("xdotool", "key", "Return")


def journey_open_and_recent(ctx):
    """File > Open log file... (Ctrl+O), quit from the menu, reopen from Recent Files."""
    model = ctx.gen_model
    expected_ip = ip_text(model.records[0].ip)
    general, _ = model.category_labels()
    config = os.path.join(ctx.env["HOME"], ".Sentrova")
    with Sentrova(ctx.env, []) as app:
        keys(app.window, "ctrl+o")
        choose_in_file_dialog(ctx.gen)
        expect_equal("tree row 1 after opening", copy_cell(app.window, 60, TREE_ROW0_Y, 0), general)
        show_list_page(app)
        expect_equal("List View row 1 IP after opening",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 0), expected_ip)
        screenshot(app.window, ctx.shot("opened"))
        app.exit_from_menu()
    with open(config, encoding="utf-8") as f:
        entries = dict(line.strip().split("=", 1) for line in f if "=" in line)
    expect_equal("first recent file in %s" % config, entries.get("file1"), ctx.gen)
    with Sentrova(ctx.env, []) as app:
        before = app.open_file_menu()
        # Recent Files is the third item, after "Open log file..." and "Open log files...".
        run("xdotool", "key", "--delay", "150", "Down", "Down", "Right")
        wait_until(lambda: visible_window_count() > before + 1, "the Recent Files submenu", 10)
        time.sleep(0.3)
        run("xdotool", "key", "Return")
        wait_until(lambda: visible_window_count() <= before, "the menus to close", 20)
        expect_equal("tree row 1 after reopening", copy_cell(app.window, 60, TREE_ROW0_Y, 0), general)
        show_list_page(app)
        expect_equal("List View row 1 IP after reopening",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 0), expected_ip)
        screenshot(app.window, ctx.shot("reopened"))
        app.exit_from_menu()


def group_window_journey(ctx, title, menu_entry, key, search, exclude_failed, docs_name):
    """View > Requests or User Agents: search, sort by Count, exclude bots, activate an IP."""
    model = ctx.sample_model
    groups = model.groups(key, search, exclude_failed, exclude_bots=True)
    ranked = sorted(groups.items(), key=lambda item: len(item[1]), reverse=True)
    if len(ranked) < 2 or len(ranked[0][1]) == len(ranked[1][1]):
        raise JourneyFailed("search %r must give one largest group" % search)
    top_text, top_indexes = ranked[0]
    records = [model.records[i] for i in top_indexes]
    lowest_ip = min(r.ip for r in records)
    first_of_ip = next(r for r in records if r.ip == lowest_ip)

    with Sentrova(ctx.env, [ctx.sample]) as app:
        view_menu(app, menu_entry)
        dialog = wait_window(title)
        click(dialog, *GROUP_SEARCH)
        type_text(dialog, search)
        width = window_geometry(dialog)[2]
        click(dialog, GROUP_COUNT_HEADER_X, GROUP_HEADER_Y)
        popup_menu(lambda: click(dialog, width - 55, GROUP_SEARCH[1]), 0, dialog)  # Exclude bots
        focus_list_row0(dialog, GROUP_ROW0_Y)
        expect_equal("%s row 1 Count" % title, copy_cell(dialog, 60, GROUP_ROW0_Y, 1),
                     str(len(top_indexes)))
        expect_equal("%s row 1 text" % title, copy_cell(dialog, 60, GROUP_ROW0_Y, 0),
                     top_text.decode("latin-1"))
        # The IP list below: Tab moves into it, Home focuses its first row.
        keys(dialog, "Tab", "Home")
        # The probe column lies in the blank right part of the "Count" column.
        rows = wait_until(lambda: (lambda r: r or None)(
            selection_rows(dialog, width - 25, GROUP_ROW0_Y + 23)), "the IP list's selected row",
            20)
        ip_row_y = (rows[-1][0] + rows[-1][1]) // 2
        expect_equal("IP list row 1 IP", copy_cell(dialog, 60, ip_row_y, 0), ip_text(lowest_ip))
        if docs_name:
            screenshot(dialog, ctx.shot(docs_name))
        screenshot(dialog, ctx.shot(title.lower().replace(" ", "-")))
        keys(dialog, "Return")  # activates the focused IP row: the tree selects its record
        keys(dialog, "Escape")
        wait_window_gone(title)
        rows = find_tree_selection(app.window)
        tree_y = (rows[0][0] + rows[0][1]) // 2
        expect_equal("selected tree record Name", copy_cell(app.window, 60, tree_y, 0),
                     first_of_ip.request.decode("latin-1"))
        expect_equal("selected tree record Date", copy_cell(app.window, 60, tree_y, 2),
                     display_date(first_of_ip.date_text))
        if docs_name:
            screenshot(app.window, ctx.shot("main-window"))


def find_tree_selection(wid):
    """The selected tree row's runs. The tree scrolls the selection into view before the rows
    it has just expanded are measured, so the row can end up just outside the visible area;
    then the wheel brings it in, as a user would scroll."""
    top = MAIN_HEADER_Y + 12
    probe = lambda: selection_rows(wid, SELECTION_PROBE_X, top)  # noqa: E731
    deadline = time.monotonic() + 5
    rows = probe()
    while not rows and time.monotonic() < deadline:
        time.sleep(0.2)
        rows = probe()
    for wheel in [5] * 6 + [4] * 12:
        if rows:
            return rows
        click(wid, 400, 300, button=wheel)
        time.sleep(0.3)
        rows = probe()
    if rows:
        return rows
    raise JourneyFailed("no selected record in the tree")


def journey_requests(ctx):
    group_window_journey(ctx, "Requests", 0, "request", "images", True, "requests-window")


def journey_user_agents(ctx):
    group_window_journey(ctx, "User Agents", 1, "agent", "android", False, None)


def journey_profiling(ctx):
    """--dev: Ctrl+P shows the "Profiling info" box, Enter closes it."""
    with Sentrova(ctx.env, ["--dev", ctx.sample]) as app:
        # The tree takes Ctrl+P for itself (cursor up), so the list page has the focus here.
        show_list_page(app)
        keys(app.window, "ctrl+p")
        box = wait_window("Profiling info")
        time.sleep(0.3)
        screenshot(box, ctx.shot("profiling-info"))
        keys(box, "Return")
        wait_window_gone("Profiling info")
        print("  ok: the Profiling info box opened and closed")


def journey_odd_bytes(ctx):
    """Fields with invalid UTF-8 and control characters still show as non-empty cells."""
    path = os.path.join(ctx.env["E2E_WORK"], "odd-bytes.log")
    fields = {
        0: b"10.1.2.3",
        1: b"GET /caf\xe9/\x01\x1b[31m\xff\xfe HTTP/1.1",
        3: b"10/Oct/2023:13:55:\xff\x01 +0000",
        4: b"2\xff0",
        5: b"Agent\xff\xfe\x07/1.0 \x80\x81",
    }
    line = b'%s - - [%s] "%s" %s 512 "-" "%s"\n' % (fields[0], fields[3], fields[1], fields[4],
                                                    fields[5])
    good = b'10.9.9.9 - - [10/Oct/2023:13:56:00 +0000] "GET / HTTP/1.1" 200 5 "-" "curl/8"\n'
    with open(path, "wb") as f:
        f.write(line + good)
    with Sentrova(ctx.env, [path]) as app:
        show_list_page(app)
        for column, raw in sorted(fields.items()):
            text = copy_cell(app.window, 60, MAIN_ROW0_Y, column)
            if not text:
                raise JourneyFailed("column %d copied as empty text" % column)
            expect_equal("odd row column %d" % column, text, raw.decode("latin-1"))
        screenshot(app.window, ctx.shot("odd-bytes"))


def choose_all_files(title):
    """In a multi-select file chooser showing the folder to choose from: clicks its first file,
    selects every file with Ctrl+A and accepts."""
    dialog = wait_window(title)
    time.sleep(1.0)  # the chooser fills its folder view after it is mapped
    click(dialog, 300, FILE_LIST_ROW0_Y)
    time.sleep(0.3)
    keys(dialog, "ctrl+a")
    time.sleep(0.3)
    keys(dialog, "Return")
    wait_window_gone(title, 20)


def record_time(date_text):
    """Seconds of a time stamp as UTC (the journeys run with TZ=UTC), 0 when unreadable."""
    shown = display_date(date_text)
    try:
        return calendar.timegm(time.strptime(shown, "%m/%d/%y %H:%M:%S"))
    except ValueError:
        return 0


def journey_rotated_set(ctx):
    """File > Open log files... (Ctrl+Shift+O): a rotated set, two of its files compressed, chosen
    together in the dialog, loads as one log, oldest file first."""
    with open(ctx.gen, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    third = len(lines) // 3
    oldest, middle, newest = lines[:third], lines[third:2 * third], lines[2 * third:]
    folder = os.path.join(ctx.env["E2E_WORK"], "rotated")
    os.makedirs(folder)
    with gzip.open(os.path.join(folder, "access.log.2.gz"), "wb") as f:
        f.writelines(oldest)
    with bz2.open(os.path.join(folder, "access.log.1.bz2"), "wb") as f:
        f.writelines(middle)
    with open(os.path.join(folder, "access.log"), "wb") as f:
        f.writelines(newest)
    oldest_path = os.path.join(ctx.env["E2E_WORK"], "oldest-part.log")
    with open(oldest_path, "wb") as f:
        f.writelines(oldest)
    work = ctx.env["E2E_WORK"]
    patterns = (os.path.join(work, "BotAgents.txt"), os.path.join(work, "BotRequests.txt"))
    first = LogModel(oldest_path, *patterns).records[0]
    # The record the Date column shows first when sorted newest first: the latest time stamp.
    newest_date = max(ctx.gen_model.records, key=lambda r: record_time(r.date_text))
    # Started in the folder of the set, the program's file chooser shows it first. Its output
    # file lands there too and is chosen with the set: text without log lines, it adds nothing.
    env = dict(ctx.env, E2E_WORK=folder)
    with Sentrova(env, []) as app:
        keys(app.window, "ctrl+shift+o")
        choose_all_files("Choose log files")
        show_list_page(app)
        expect_equal("List View row 1 IP (the oldest file's first record)",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 0), ip_text(first.ip))
        click(app.window, list_header_x(3), MAIN_HEADER_Y)  # Date, newest first
        focus_list_row0(app.window, MAIN_ROW0_Y)
        expect_equal("Date descending, row 1 Date (from the newest file)",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 3), display_date(newest_date.date_text))
        screenshot(app.window, ctx.shot("rotated-set"))


def journey_why_bot(ctx):
    """Tree View: "Why is this a bot?" on a bot client whose first record is not a bot record:
    the box opens and closes, and the tree then selects the client's first bot record."""
    path = os.path.join(ctx.env["E2E_WORK"], "why-bot.log")
    line = b'%s - - [10/Oct/2023:13:55:0%d +0000] "GET /%s HTTP/1.1" 200 5 "-" "%s"\n'
    with open(path, "wb") as f:
        f.write(line % (b"10.0.0.1", 0, b"home", b"Mozilla/5.0"))
        f.write(line % (b"10.0.0.2", 1, b"first", b"Mozilla/5.0"))
        f.write(line % (b"10.0.0.2", 2, b"second", b"examplebot/2.1"))
        f.write(line % (b"10.0.0.2", 3, b"third", b"examplebot/2.1"))
    with Sentrova(ctx.env, [path]) as app:
        expect_equal("tree row 4", copy_cell(app.window, 60, TREE_ROW0_Y + 23, 0), "Bot(1)")
        # View > Expand all: General, 10.0.0.1, its record, Bot, 10.0.0.2, its records.
        view_menu(app, 2)
        # Row heights differ between the native and the generic tree: probe every half row.
        client_y = next((y for y in range(TREE_ROW0_Y + 45, TREE_ROW0_Y + 140, 9)
                         if copy_cell(app.window, 60, y, 0) == "10.0.0.2(3)"), None)
        if client_y is None:
            raise JourneyFailed("no row 10.0.0.2(3) in the expanded tree")
        why_bot_menu(app, client_y)
        box = wait_window(r"Why is this a bot\?")
        time.sleep(0.3)
        screenshot(box, ctx.shot("why-bot"))
        keys(box, "Return")
        wait_window_gone(r"Why is this a bot\?")
        rows = find_tree_selection(app.window)
        tree_y = (rows[0][0] + rows[0][1]) // 2
        expect_equal("selected record Name", copy_cell(app.window, 60, tree_y, 0),
                     "GET /second HTTP/1.1")
        print("  ok: the reason box opened and the first bot record is selected")
def journey_bots_window(ctx):
    """View > "Bots...": with the shipped crawler data, "Spoofed crawlers" shows the one client
    that calls itself Googlebot from an address Google does not publish; a double-click selects
    its first record in the Tree View, and "Why is this a bot?" on its client opens."""
    work = os.path.join(ctx.env["E2E_WORK"], "bots")
    os.makedirs(work, exist_ok=True)
    data = os.path.join(ctx.source, "data")
    for name in ("BotAgents.txt", "BotRequests.txt", "CrawlerFamilies.txt", "ProbePaths.txt"):
        shutil.copy(os.path.join(data, name), work)
    if not os.path.isdir(os.path.join(work, "crawler-ranges")):
        shutil.copytree(os.path.join(data, "crawler-ranges"), os.path.join(work, "crawler-ranges"))
    googlebot = b"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
    line = b'%s - - [10/Oct/2023:13:55:0%d +0000] "GET /%s HTTP/1.1" 200 5 "-" "%s"\n'
    path = os.path.join(work, "bots.log")
    with open(path, "wb") as f:
        f.write(line % (b"10.0.0.1", 0, b"home", b"Mozilla/5.0"))
        f.write(line % (b"66.249.66.1", 1, b"robots.txt", googlebot))
        f.write(line % (b"203.0.113.7", 2, b"first", googlebot))
        f.write(line % (b"203.0.113.7", 3, b"second", googlebot))
    env = dict(ctx.env, E2E_WORK=work)
    with Sentrova(env, [path]) as app:
        # View > Requests, User Agents, Expand all, Timeline, Show all records, Bots...
        view_menu(app, 5)
        bots = wait_window("Bots")
        time.sleep(0.5)
        # The choice's list opens over it with the chosen entry, "Bots", under the pointer; a
        # popup menu of this window takes no keys without a window manager, so the mouse picks.
        click(bots, *BOTS_SHOW_CHOICE)
        time.sleep(0.8)
        click(bots, BOTS_SHOW_CHOICE[0], BOTS_SHOW_CHOICE[1] + BOTS_CHOICE_ENTRY_HEIGHT)
        time.sleep(0.5)
        # The block list of the clients shown: the spoofed one alone.
        set_clipboard(SENTINEL)
        wait_until(lambda: read_clipboard() == SENTINEL, "the clipboard to hold the sentinel", 10)
        width, height = window_geometry(bots)[2:]
        click(bots, width - BOTS_COPY_BLOCK_LIST[0], height - BOTS_COPY_BLOCK_LIST[1])
        expect_equal("block list of the spoofed crawlers",
                     wait_until(lambda: (lambda t: t if t not in (None, SENTINEL) else None)(
                         read_clipboard()), "the block list on the clipboard", CLIPBOARD_TIMEOUT),
                     "deny 203.0.113.7;\n")
        screenshot(bots, ctx.shot("bots-window"))
        click(bots, 40, BOTS_ROW0_Y, repeat=2)
        rows = wait_until(lambda: find_tree_selection(app.window), "the tree's selection")
        tree_y = (rows[0][0] + rows[0][1]) // 2
        expect_equal("selected record Name", copy_cell(app.window, 60, tree_y, 0),
                     "GET /first HTTP/1.1")
        # Its client is the row above the record.
        client_y = next((y for y in range(tree_y - 9, tree_y - 60, -9)
                         if copy_cell(app.window, 60, y, 0) == "203.0.113.7(2)"), None)
        if client_y is None:
            raise JourneyFailed("no row 203.0.113.7(2) above the selected record")
        why_bot_menu(app, client_y)
        box = wait_window(r"Why is this a bot\?")
        time.sleep(0.3)
        screenshot(box, ctx.shot("why-bot-spoofed"))
        keys(box, "Return")
        wait_window_gone(r"Why is this a bot\?")
        print("  ok: the spoofed crawler led to its record and its reason")


def relative_luminance(rgb):
    def linear(channel):
        value = channel / 255.0
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(first, second):
    a, b = relative_luminance(first), relative_luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def row_colours(wid, row_y, x_from, x_to):
    """The background of a list row (its most common colour) and the text colour that stands
    out most from it, read from a screenshot of the row's middle."""
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        run("import", "-window", str(wid), shot.name, timeout=60)
        text = run("convert", shot.name, "-crop",
                   "%dx13+%d+%d" % (x_to - x_from, x_from, row_y - 6), "-depth", "8",
                   "txt:-").stdout.decode()
    counts = {}
    for line in text.splitlines()[1:]:
        rgb = tuple(int(float(v)) for v in
                    line.split(":", 1)[1].split("(", 1)[1].split(")", 1)[0].split(",")[:3])
        counts[rgb] = counts.get(rgb, 0) + 1
    background = max(counts, key=counts.get)
    return background, max(counts, key=lambda rgb: contrast(rgb, background))


def journey_dark_theme(ctx):
    """The program under GTK's dark theme: the List View's status-200 rows are blue and as
    readable as the others."""
    env = dict(ctx.env, GTK_THEME="Adwaita:dark")
    rows = ctx.sample_model.records[:8]
    ok_row = next(i for i, r in enumerate(rows) if r.status_text == b"200")
    other_row = next(i for i, r in enumerate(rows) if r.status_text != b"200")
    with Sentrova(env, [ctx.sample]) as app:
        show_list_page(app)
        screenshot(app.window, ctx.shot("dark-theme"))
        x_to = LIST_COLUMN_WIDTHS[0] - 4
        background, ok_text = row_colours(app.window, MAIN_ROW0_Y + 23 * ok_row, 4, x_to)
        _, other_text = row_colours(app.window, MAIN_ROW0_Y + 23 * other_row, 4, x_to)
        print("  background %s, status 200 text %s, other text %s" % (background, ok_text,
                                                                      other_text))
        if relative_luminance(background) > 0.2:
            raise JourneyFailed("the list background %s is not dark" % (background,))
        if not (ok_text[2] > ok_text[0] + 40 and ok_text[2] > ok_text[1] + 20):
            raise JourneyFailed("the status 200 text %s is not blue" % (ok_text,))
        for what, colour in (("status 200", ok_text), ("other", other_text)):
            if contrast(colour, background) < 4.5:
                raise JourneyFailed("%s text %s on %s is hard to read (contrast %.1f)"
                                    % (what, colour, background, contrast(colour, background)))
        print("  ok: contrast %.1f (status 200) and %.1f (others)"
              % (contrast(ok_text, background), contrast(other_text, background)))


TIMELINE_BORDER = 10  # the dialog's border around the chart
TIMELINE_RIGHT = 16  # the chart's own margin right of the bars


def write_timeline_log(path):
    """Ten records, one in the middle of each minute from 13:00 to 13:09 UTC."""
    with open(path, "w") as log:
        for minute in range(10):
            log.write('10.0.0.%d - - [10/Oct/2023:13:%02d:30 +0000] "GET /minute-%d HTTP/1.1" '
                      '200 5 "-" "Mozilla/5.0"\n' % (minute + 1, minute, minute))


def shift_drag(wid, x1, x2, y):
    point(wid, x1, y)
    run("xdotool", "keydown", "shift")
    try:
        run("xdotool", "mousedown", "1")
        for step in range(1, 6):
            point(wid, x1 + (x2 - x1) * step // 5, y)
            time.sleep(0.1)
        run("xdotool", "mouseup", "1")
    finally:
        run("xdotool", "keyup", "shift")


def journey_timeline(ctx):
    """Ctrl+T on the sample log (the README picture); then on a log of ten minutes, Shift+drag
    across three bars: the List View holds just their three records."""
    with Sentrova(ctx.env, [ctx.sample]) as app:
        keys(app.window, "ctrl+t")
        dialog = wait_window("Timeline")
        time.sleep(1)
        screenshot(dialog, ctx.shot("timeline-window"))
        keys(dialog, "Escape")
        wait_window_gone("Timeline")

    log = os.path.join(ctx.env["E2E_WORK"], "ten-minutes.log")
    write_timeline_log(log)
    with Sentrova(ctx.env, [log]) as app:
        keys(app.window, "ctrl+t")
        dialog = wait_window("Timeline")
        time.sleep(1)
        width, height = window_geometry(dialog)[2:]
        # A log shorter than ten minutes is shown over ten from its first whole minute,
        # [13:00:00, 13:10:00); the count labels ("0", "1") take about 20 pixels left of it.
        left = TIMELINE_BORDER + 20
        right = width - TIMELINE_BORDER - TIMELINE_RIGHT
        span = 600.0

        def minute_x(minute):
            return int(left + (minute * 60 + 30) * (right - left) / span)

        shift_drag(dialog, minute_x(4), minute_x(6), height // 3)
        wait_window_gone("Timeline")

        def first_request():
            focus_list_row0(app.window, MAIN_ROW0_Y)
            return copy_cell(app.window, 60, MAIN_ROW0_Y, 1)

        expect_soon("range row 1 Request", first_request, "GET /minute-4 HTTP/1.1")
        expect_equal("range row 3 Request", copy_cell(app.window, 60, MAIN_ROW0_Y + 2 * 23, 1),
                     "GET /minute-6 HTTP/1.1")
        # End focuses the last row: the third one.
        keys(app.window, "End")
        rows = wait_until(lambda: (lambda r: r or None)(
            selection_rows(app.window, SELECTION_PROBE_X, MAIN_ROW0_Y - 12)),
            "the List View's selected row", 20)
        last_row = round(((rows[-1][0] + rows[-1][1]) / 2 - MAIN_ROW0_Y) / 23)
        expect_equal("rows in the range", last_row + 1, 3)
        screenshot(app.window, ctx.shot("timeline-range"))


def journey_filter_bar(ctx):
    """Ctrl+F, type a query, Enter: the tree and the list show the matching records only; a bad
    query changes nothing; Escape shows every record again."""
    model = ctx.sample_model
    query = "status:200 -is:bot"
    matches = [r for r in model.records if r.ip not in model.bots and r.status == 200]
    if not matches:
        raise JourneyFailed("the sample log has no record for %r" % query)
    general_all, bot_all = model.category_labels()
    with Sentrova(ctx.env, [ctx.sample]) as app:
        click(app.window, *TAB_TREE)
        keys(app.window, "ctrl+f")
        time.sleep(0.3)
        run("xdotool", "type", "--delay", "40", query)
        keys(app.window, "Return")
        time.sleep(1.0)
        general = "General(%d)" % len({r.ip for r in matches})
        wait_until(lambda: copy_cell(app.window, 60, TREE_ROW0_Y, 0) == general,
                   "the tree's filtered label %s" % general, timeout=20)
        expect_equal("filtered tree row 2", copy_cell(app.window, 60, TREE_ROW0_Y + 23, 0),
                     "Bot(0)")
        screenshot(app.window, ctx.shot("filter-bar"))
        show_list_page(app)
        focus_list_row0(app.window, MAIN_ROW0_Y)
        expect_equal("filtered List View row 1 IP", copy_cell(app.window, 60, MAIN_ROW0_Y, 0),
                     ip_text(matches[0].ip))
        if len(matches) > 1:
            expect_equal("filtered List View row 2 Request",
                         copy_cell(app.window, 60, MAIN_ROW0_Y + 23, 1),
                         matches[1].request.decode("latin-1"))
        # A query that cannot be read leaves the rows as they are.
        click(app.window, *FILTER_FIELD)
        keys(app.window, "End")
        run("xdotool", "type", "--delay", "40", " stat:4")
        keys(app.window, "Return")
        time.sleep(1.0)
        expect_equal("List View row 1 IP under a bad query",
                     copy_cell(app.window, 60, MAIN_ROW0_Y, 0), ip_text(matches[0].ip))
        # Escape in the field clears the filter.
        click(app.window, *FILTER_FIELD)
        keys(app.window, "Escape")
        time.sleep(1.0)
        click(app.window, *TAB_TREE)
        time.sleep(0.3)
        wait_until(lambda: copy_cell(app.window, 60, TREE_ROW0_Y, 0) == general_all,
                   "the tree's whole label %s" % general_all, timeout=20)
        expect_equal("tree row 2 without a filter",
                     copy_cell(app.window, 60, TREE_ROW0_Y + 23, 0), bot_all)


def read_filter_bar(app):
    """The filter bar's text, copied out of it."""
    set_clipboard(SENTINEL)
    wait_until(lambda: read_clipboard() == SENTINEL, "the clipboard to hold the sentinel", 10)
    click(app.window, *FILTER_FIELD)
    keys(app.window, "ctrl+a", "ctrl+c")
    return wait_until(lambda: (lambda t: t if t not in (None, SENTINEL) else None)(read_clipboard()),
                      "the filter bar's text on the clipboard", CLIPBOARD_TIMEOUT)


def find_tree_row(app, name, what):
    """The y of the tree row whose Name column is name, after View > Expand all."""
    view_menu(app, 2)
    # Row heights differ between the native and the generic tree: probe every half row.
    y = next((y for y in range(TREE_ROW0_Y, TREE_ROW0_Y + 160, 9)
              if copy_cell(app.window, 60, y, 0) == name), None)
    if y is None:
        raise JourneyFailed("no tree row %s (%s)" % (name, what))
    return y


def journey_context_filter(ctx):
    """Filters made by right-clicks: "Filter to this client" on a List View row, then "Exclude
    this status" on one of that client's records in the Tree View. The bar holds both terms and
    the views what they match."""
    path = os.path.join(ctx.env["E2E_WORK"], "context-filter.log")
    line = '%s - - [10/Oct/2023:13:55:0%d +0000] "GET /%s HTTP/1.1" %d 5 "-" "Mozilla/5.0"\n'
    with open(path, "w") as log:
        for second, (ip, page, status) in enumerate([
                ("10.0.0.1", "a", 200), ("10.0.0.2", "a", 404), ("10.0.0.1", "b", 404),
                ("10.0.0.3", "c", 200), ("10.0.0.1", "c", 200)]):
            log.write(line % (ip, second, page, status))
    with Sentrova(ctx.env, [path]) as app:
        expect_equal("tree row 1", copy_cell(app.window, 60, TREE_ROW0_Y, 0), "General(3)")
        show_list_page(app)
        focus_list_row0(app.window, MAIN_ROW0_Y)
        expect_equal("List View row 1 IP", copy_cell(app.window, 60, MAIN_ROW0_Y, 0), "10.0.0.1")
        # Six "Copy" entries, then "Filter to this client".
        popup_menu(lambda: click(app.window, 60, MAIN_ROW0_Y, button=3), 6, app.window)
        expect_soon("filter bar after the List View's menu", lambda: read_filter_bar(app),
                    "ip:10.0.0.1")

        def second_request():
            focus_list_row0(app.window, MAIN_ROW0_Y)
            return copy_cell(app.window, 60, MAIN_ROW0_Y + 23, 1)

        expect_soon("filtered List View row 2 Request", second_request, "GET /b HTTP/1.1")
        click(app.window, *TAB_TREE)
        time.sleep(0.3)
        wait_until(lambda: copy_cell(app.window, 60, TREE_ROW0_Y, 0) == "General(1)",
                   "the tree's filtered label General(1)", timeout=20)
        record_y = find_tree_row(app, "GET /b HTTP/1.1", "the client's failed record")
        # Five "Copy" entries, then the client's two entries, "Filter to this status" and
        # "Exclude this status".
        popup_menu(lambda: click(app.window, 60, record_y, button=3), 8, app.window)
        expect_soon("filter bar after the tree's menu", lambda: read_filter_bar(app),
                    "ip:10.0.0.1 -status:404")
        click(app.window, *TAB_TREE)
        time.sleep(0.3)
        # The tree is filled again when the filter's thread is done.
        for attempt in range(3):
            try:
                find_tree_row(app, "10.0.0.1(2)", "the client with two records left")
                break
            except JourneyFailed:
                if attempt == 2:
                    raise
                time.sleep(1.0)
        screenshot(app.window, ctx.shot("context-filter"))


def journey_quiet_start(ctx):
    """A start of the real program on the sample log and its exit print nothing on standard
    error: no toolkit warnings (the notebook's page once got less than the data view asked for,
    and GTK said so at every start)."""
    err_path = os.path.join(ctx.env["E2E_WORK"], "quiet-start.err")
    with Sentrova(ctx.env, [ctx.sample], stderr_path=err_path) as app:
        app.exit_from_menu()
    with open(err_path, "rb") as err:
        expect_equal("standard error of a start", err.read().decode(errors="replace"), "")


def journey_ipv6_clients(ctx):
    """View > "Include IPv6 clients" on a dual-stack log: the tree counts the IPv6 clients under
    General and Bot, the List View sorts every IPv4 address before the IPv6 ones, and the next
    start keeps the choice; the choice is turned off again at the end."""
    path = os.path.join(ctx.env["E2E_WORK"], "dual-stack.log")
    line = b'%s - - [10/Oct/2023:13:55:0%d +0000] "GET /%s HTTP/1.1" 200 5 "-" "%s"\n'
    with open(path, "wb") as f:
        f.write(line % (b"2001:DB8:0:0::1", 0, b"home", b"Mozilla/5.0"))
        f.write(line % (b"10.0.0.1", 1, b"home", b"Mozilla/5.0"))
        f.write(line % (b"2001:db8::1", 2, b"again", b"Mozilla/5.0"))
        f.write(line % (b"2001:db8::2", 3, b"crawl", b"examplebot/2.1"))

    def choose_include_ipv6(app):
        # View > Requests, User Agents, Expand all, Timeline, Show all records, Bots...,
        # Include IPv6 clients.
        view_menu(app, 6)

    def tree_row(app, row):
        return copy_cell(app.window, 60, TREE_ROW0_Y + 23 * row, 0)

    with Sentrova(ctx.env, [path]) as app:
        expect_equal("tree row 1 without IPv6 clients", tree_row(app, 0), "General(1)")
        choose_include_ipv6(app)
        wait_until(lambda: tree_row(app, 0) == "General(2)", "the tree to count IPv6 clients", 30)
        expect_equal("tree row 2 with IPv6 clients", tree_row(app, 1), "Bot(1)")
        show_list_page(app)
        # Sorted by IP one way and then the other, the first row is the lowest address (the
        # IPv4 one) and then the highest IPv6 one, in either order.
        firsts = []
        for _ in range(2):
            click(app.window, list_header_x(0), MAIN_HEADER_Y)
            focus_list_row0(app.window, MAIN_ROW0_Y)
            firsts.append(copy_cell(app.window, 60, MAIN_ROW0_Y, 0))
        expect_equal("first rows sorted by IP both ways", sorted(firsts),
                     ["10.0.0.1", "2001:db8::2"])
        screenshot(app.window, ctx.shot("ipv6-clients"))
        app.exit_from_menu()
    with Sentrova(ctx.env, [path]) as app:
        expect_equal("tree row 1 after a new start", tree_row(app, 0), "General(2)")
        choose_include_ipv6(app)
        wait_until(lambda: tree_row(app, 0) == "General(1)", "the tree to drop IPv6 clients", 30)
        app.exit_from_menu()


JOURNEYS = [
    ("quiet-start", journey_quiet_start),
    ("list-view", journey_list_view),
    ("open-and-recent", journey_open_and_recent),
    ("requests", journey_requests),
    ("user-agents", journey_user_agents),
    ("profiling", journey_profiling),
    ("odd-bytes", journey_odd_bytes),
    ("rotated-set", journey_rotated_set),
    ("why-bot", journey_why_bot),
    ("bots-window", journey_bots_window),
    ("timeline", journey_timeline),
    ("dark-theme", journey_dark_theme),
    ("filter-bar", journey_filter_bar),
    ("context-filter", journey_context_filter),
    ("ipv6-clients", journey_ipv6_clients),
]


class Context:
    def __init__(self, args, env):
        self.env = env
        self.out = args.out
        self.source = args.source
        self.sample = os.path.join(env["E2E_WORK"], "sample-access.log")
        self.gen = os.path.join(env["E2E_WORK"], "generated.log")
        work = env["E2E_WORK"]
        self.sample_model = LogModel(self.sample, os.path.join(work, "BotAgents.txt"),
                                     os.path.join(work, "BotRequests.txt"))
        self.gen_model = LogModel(self.gen, os.path.join(work, "BotAgents.txt"),
                                  os.path.join(work, "BotRequests.txt"))

    def shot(self, name):
        return os.path.join(self.out, "e2e-%s.png" % name)


def prepare(args):
    root = tempfile.mkdtemp(prefix="sentrova-e2e-")
    home = os.path.join(root, "home")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (home, work, runtime):
        os.makedirs(folder, mode=0o700)
    data = os.path.join(args.source, "data")
    for name in ("BotAgents.txt", "BotRequests.txt", "sample-access.log"):
        shutil.copy(os.path.join(data, name), work)
    subprocess.run([sys.executable, os.path.join(args.source, "scripts", "gen-log"), "--lines",
                    "400", "--seed", "11", "--odd", "0", "-o", os.path.join(work, "generated.log")],
                   check=True)
    env = dict(os.environ)
    env.update({
        "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": runtime,
        "TZ": "UTC", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none", "GSETTINGS_BACKEND": "memory", "GDK_BACKEND": "x11", "GDK_SCALE": "1", "GDK_DPI_SCALE": "1",
        "E2E_WORK": work, "E2E_PROGRAM": os.path.abspath(args.program),
    })
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SESSION_MANAGER", None)
    return root, env


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True, help="the source tree (for data/ and scripts/)")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--docs", help="also write the README screenshots into this folder")
    parser.add_argument("--only", action="append", help="run only the named journeys")
    parser.add_argument("--display", action="store_true",
                        help="use the X server in DISPLAY instead of a virtual one of its own")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    server = None if args.display else start_x_server()
    try:
        return run_journeys(args)
    finally:
        if server:
            server.terminate()
            server.wait(10)


def start_x_server():
    """Starts Xvfb on a display number that it picks itself (-displayfd), so that parallel test
    runs never race for one number the way `xvfb-run -a` can."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1600x1200x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        raise SystemExit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    os.environ.pop("XAUTHORITY", None)
    # On a loaded machine the first client has been seen to find no server yet: wait until the
    # server's socket takes a connection.
    import socket
    deadline = time.monotonic() + 20
    while True:
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect("/tmp/.X11-unix/X" + number)
            break
        except OSError:
            if time.monotonic() > deadline or server.poll() is not None:
                server.kill()
                raise SystemExit("Xvfb did not take connections")
            time.sleep(0.1)
        finally:
            probe.close()
    return server


def run_journeys(args):
    root, env = prepare(args)
    ctx = Context(args, env)
    passed, failed = 0, 0
    try:
        for name, journey in JOURNEYS:
            if args.only and name not in args.only:
                continue
            print("journey %s" % name, flush=True)
            env["E2E_FAILURE_SHOT"] = ctx.shot("%s-failed" % name)
            try:
                journey(ctx)
                passed += 1
                print("journey %s: passed" % name, flush=True)
            except Exception as error:  # a failed journey must not stop the others
                failed += 1
                print("journey %s: FAILED: %s" % (name, error), flush=True)
                if not isinstance(error, JourneyFailed):
                    traceback.print_exc()
        if args.docs and failed == 0:
            os.makedirs(args.docs, exist_ok=True)
            shutil.copy(ctx.shot("main-window"), os.path.join(args.docs, "main-window.png"))
            shutil.copy(ctx.shot("requests-window"), os.path.join(args.docs, "requests-window.png"))
            shutil.copy(ctx.shot("timeline-window"), os.path.join(args.docs, "timeline-window.png"))
    finally:
        log = os.path.join(env["E2E_WORK"], "sentrova.out")
        if os.path.exists(log):
            shutil.copy(log, os.path.join(args.out, "sentrova.out"))
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
